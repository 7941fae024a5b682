// Corvel's LV2 in Debian's Audacity 3.2, driven as a user's macros drive it:
// through Audacity's scripting module (mod-script-pipe), under the test's X
// server, in a home of the test's own with the module enabled in a prepared
// audacity.cfg. Every export is compared with corvel-render's output for the
// same input and settings.
//
// What is Audacity's own, and what these tests hold it to:
// - Audacity 3.2 connects an LV2's latency port twice, the second time to a
//   scratch float it never reads, so it never learns the latency and does
//   not compensate it: its output is corvel-render's raw stream
//   (--keep-latency), 32 samples late, and the last 32 samples of a
//   selection are never heard.
// - It ignores settings written into a macro for any LV2 effect (they go
//   to a parameter list it keeps empty for LV2); a macro sets an LV2 effect
//   through a preset, factory or user, which these tests use.
// - It always adds its default folders, among them a relative "lv2" (the
//   working folder's, which crashes it when it holds a bundle), to LV2_PATH:
//   Audacity runs in an empty folder here.

#include <gtest/gtest.h>

// JUCE before the X11 headers, whose macros clash with its names.
#include <juce_core/juce_core.h>

#include "DesktopTools.h"
#include "FloatWav.h"

#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using hosttest::Channels;
    constexpr int rate = 48000;

    /** mod-script-pipe's two named pipes: one command, one reply, each
        reply ending with a "BatchCommand finished" line and a blank one.
    */
    class ScriptPipe
    {
    public:
        ~ScriptPipe() { close(); }

        bool open (int timeoutMs)
        {
            const auto uid = std::to_string (getuid());
            const auto toPath = "/tmp/audacity_script_pipe.to." + uid, fromPath = "/tmp/audacity_script_pipe.from." + uid;
            return hosttest::waitUntil (
                [&]
                {
                    // Read and write: a write-only open would wait for (or, not
                    // waiting, fail without) a reader, and Audacity's own open
                    // waits for a writer.
                    if (to < 0)
                        to = ::open (toPath.c_str(), O_RDWR | O_NONBLOCK);
                    if (to >= 0 && from < 0)
                        from = ::open (fromPath.c_str(), O_RDONLY | O_NONBLOCK);
                    return to >= 0 && from >= 0;
                },
                timeoutMs);
        }

        void close()
        {
            if (to >= 0)
                ::close (to);
            if (from >= 0)
                ::close (from);
            to = from = -1;
            pending.clear();
        }

        /** The reply's lines, its last the "BatchCommand finished" one; empty
            if none came in time.
        */
        juce::StringArray send (const juce::String& command, int timeoutMs)
        {
            const auto line = command.toStdString() + "\n";
            if (::write (to, line.data(), line.size()) != (ssize_t) line.size())
                return {};

            juce::StringArray reply;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (juce::Time::getMillisecondCounter() < deadline)
            {
                for (size_t end; (end = pending.find ('\n')) != std::string::npos;)
                {
                    const auto text = juce::String::fromUTF8 (pending.data(), (int) end);
                    pending.erase (0, end + 1);
                    if (text.isEmpty() && reply.size() > 0 && reply[reply.size() - 1].startsWith ("BatchCommand finished"))
                        return reply;
                    if (text.isNotEmpty())
                        reply.add (text);
                }

                pollfd p{ from, POLLIN, 0 };
                if (::poll (&p, 1, 100) > 0)
                {
                    char buffer[4096];
                    const auto n = ::read (from, buffer, sizeof buffer);
                    if (n > 0)
                        pending.append (buffer, (size_t) n);
                }
            }
            return {};
        }

    private:
        int to = -1, from = -1;
        std::string pending;
    };

    /** The scripting pipes are one per user: one Audacity at a time. */
    class MachineLock
    {
    public:
        MachineLock()
            : fd (::open ("/tmp/corvel-audacity-test.lock", O_CREAT | O_RDWR, 0666))
        {
            if (fd >= 0)
                ::flock (fd, LOCK_EX);
        }

        ~MachineLock()
        {
            if (fd >= 0)
                ::close (fd); // releases the lock
        }

    private:
        int fd;
    };

    /** Half a second of silence, then a second of two tones per channel at
        -12 and -6 dBFS, then a quarter second of silence.
    */
    Channels testSignal (int count)
    {
        const int lead = rate / 2, tones = rate, frames = lead + tones + rate / 4;
        Channels channels ((size_t) count, std::vector<float> ((size_t) frames, 0.0f));
        for (int ch = 0; ch < count; ++ch)
            for (int i = 0; i < tones; ++i)
            {
                const double level = std::pow (10.0, (i < tones / 2 ? -12.0 : -6.0) / 20.0);
                const double t = (double) i / rate, pi = juce::MathConstants<double>::pi;
                channels[(size_t) ch][(size_t) (lead + i)] =
                    (float) (level * 0.5 * (std::sin (2.0 * pi * (220.0 + 110.0 * ch) * t) + std::sin (2.0 * pi * 1375.0 * t)));
            }
        return channels;
    }

    class Audacity : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! desktop.isOpen())
                GTEST_SKIP() << "needs an X server";
            if (! juce::File ("/usr/bin/audacity").existsAsFile() || ! juce::File (scriptModule).existsAsFile())
                FAIL() << "Audacity and its scripting module are missing: scripts/setup installs Debian's audacity";

            for (const char* folder : { "home/.config/audacity", "tmp", "lv2", "work", "out" })
                ASSERT_TRUE (root.getChildFile (folder).createDirectory());
            ASSERT_TRUE (
                juce::File (CORVEL_LV2_FOLDER).getChildFile ("Corvel.lv2").createSymbolicLink (root.getChildFile ("lv2/Corvel.lv2"), true));
            ASSERT_TRUE (start()) << "Audacity did not open its scripting pipes";
        }

        void TearDown() override
        {
            stop();
            if (HasFailure())
                std::cout << "Audacity's files are kept in " << root.getFullPathName() << std::endl;
            else
                root.deleteRecursively();
            RecordProperty ("audacity_restarts", restarts);
        }

        /** The module enabled (with its file's time, or Audacity asks
            again), no welcome dialog, exports as 32-bit float WAV, a project
            folder of the test's own.
        */
        void writeConfiguration()
        {
            const auto moduleTime = juce::File (scriptModule).getLastModificationTime().formatted ("%Y-%m-%dT%H:%M:%S");
            const auto home = root.getChildFile ("home");
            home.getChildFile (".config/audacity/audacity.cfg")
                .replaceWithText ("PrefsVersion=1.1.1r1\n"
                                  "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
                                  "[GUI]\nShowSplashScreen=0\n"
                                  "[Directories]\nTempDir="
                                  + root.getChildFile ("tmp").getFullPathName()
                                  + "\n"
                                    "[Module]\nmod-script-pipe=1\n"
                                    "[ModulePath]\nmod-script-pipe="
                                  + juce::String (scriptModule)
                                  + "\n"
                                    "[ModuleDateTime]\nmod-script-pipe="
                                  + moduleTime
                                  + "\n"
                                    "[FileFormats]\nExportFormat_SF1=65542\n"
                                    "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"
                                    "[Warnings]\nMixStereo=0\nMixMono=0\nMixUnknownChannels=0\n");

            // A preset the user saved in Corvel's dialog, as Audacity keeps it.
            home.getChildFile (".config/audacity/pluginsettings.cfg")
                .replaceWithText ("[pluginsettings/base64\\:" + juce::Base64::toBase64 ("Effect_LV2_Quenmark_Corvel").replace ("=", "\\=")
                                  + "/private/UserPresets/Gain 63]\n"
                                    "Parameters=Enabled=\"1\" Free_Wheeling=\"0\" Gain=\"63\" High_pass=\"0\" High_Shelf_Gain=\"0\" "
                                    "Phase=\"0\" Power=\"1\" Trim_Gain=\"0\"\n");
        }

        /** Audacity's first start in a home scans the plug-ins in a process
            of its own, which loads the scripting module too and takes its
            pipes from the main one: the scan runs first, then Audacity is
            started again to be driven.
        */
        bool start()
        {
            if (! scanned)
            {
                if (! launch())
                    return false;
                stop();
                scanned = true;
            }
            return launch() && pipe.open (30000) && ! send ("Help: Command=Help").isEmpty();
        }

        /** Audacity started, its main window up: a command sent before is
            answered with a blank line only.
        */
        bool launch()
        {
            stop();

            // Audacity is always killed (an unsaved project would ask on a
            // clean exit): without its list of open projects and their files
            // it starts without offering to recover them.
            writeConfiguration();
            root.getChildFile ("tmp").deleteRecursively();
            root.getChildFile ("tmp").createDirectory();

            const auto home = root.getChildFile ("home").getFullPathName().toStdString();
            audacity = std::make_unique<hosttest::Process> (
                std::vector<std::string>{ "/bin/sh", "-c", "cd \"$0\" && exec audacity",
                                          root.getChildFile ("work").getFullPathName().toStdString() },
                std::vector<std::string>{ "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
                                          "XDG_CACHE_HOME=" + home + "/.cache",
                                          "LV2_PATH=" + root.getChildFile ("lv2").getFullPathName().toStdString() },
                root.getChildFile ("out/audacity.log").getFullPathName().toStdString());
            return audacity->started() && hosttest::waitUntil ([&] { return ! desktop.named ("Audacity").empty(); }, 60000)
                   && ! hosttest::waitUntil ([] { return false; }, 500);
        }

        void stop()
        {
            pipe.close();
            if (audacity != nullptr)
                audacity->stop (SIGKILL, 5000); // an unsaved project would ask on a clean exit
            audacity.reset();
        }

        /** A command's reply, which must say it worked. */
        juce::StringArray send (const juce::String& command, int timeoutMs = 60000)
        {
            auto reply = pipe.send (command, timeoutMs);
            EXPECT_TRUE (reply.size() > 0 && reply[reply.size() - 1] == "BatchCommand finished: OK")
                << command << ": " << reply.joinIntoString ("\n");
            return reply;
        }

        /** Runs a case, restarting Audacity and running it again (at most
            three times) when Audacity itself dies during it.
        */
        void runCase (const std::function<void()>& steps)
        {
            for (int attempt = 1; attempt <= 3; ++attempt)
            {
                steps();
                if (audacity != nullptr && audacity->running())
                    return;
                ++restarts;
                std::cout << "Audacity ended during the case, attempt " << attempt << std::endl;
                ASSERT_TRUE (start());
            }
            FAIL() << "Audacity died three times";
        }

        /** The input as a track, the whole of it selected. */
        void importAll (const juce::File& file)
        {
            send ("SelectAll:");
            send ("RemoveTracks:");
            send ("Import2: Filename=\"" + file.getFullPathName() + "\"");
            send ("SelectAll:");
        }

        Channels exportAll (const juce::String& name)
        {
            const auto file = root.getChildFile ("out").getChildFile (name + ".wav");
            send ("SelectAll:");
            send ("Export2: Filename=\"" + file.getFullPathName() + "\" NumChannels=" + juce::String (exportChannels));
            return hosttest::readFloatWav (file);
        }

        /** corvel-render's raw stream (the latency kept) for the input. */
        Channels rendered (const juce::File& input, const std::vector<std::string>& settings)
        {
            const auto out = root.getChildFile ("out").getChildFile ("reference.wav");
            std::vector<std::string> arguments = { CORVEL_RENDER_PATH,
                                                   input.getFullPathName().toStdString(),
                                                   out.getFullPathName().toStdString(),
                                                   "--bits",
                                                   "32",
                                                   "--keep-latency",
                                                   "--overwrite",
                                                   "--quiet" };
            arguments.insert (arguments.end(), settings.begin(), settings.end());
            hosttest::Process render (arguments);
            EXPECT_EQ (render.wait ({}, 60000), 0) << "corvel-render";
            return hosttest::readFloatWav (out);
        }

        /** Audacity's export against the renderer's raw stream: as long as
            the input, every sample within one float ulp.
        */
        static void expectMatches (const Channels& exported, const Channels& raw, size_t frames, const char* what)
        {
            SCOPED_TRACE (what);
            ASSERT_EQ (exported.size(), raw.size()) << "channels";
            for (size_t ch = 0; ch < exported.size(); ++ch)
            {
                ASSERT_EQ (exported[ch].size(), frames) << "Audacity keeps the selection's length";
                ASSERT_GE (raw[ch].size(), frames);
                float worst = 0.0f, peak = 0.0f;
                for (size_t i = 0; i < frames; ++i)
                {
                    worst = std::max (worst, std::abs (exported[ch][i] - raw[ch][i]));
                    peak = std::max (peak, std::abs (raw[ch][i]));
                }
                ASSERT_GT (peak, 0.01f) << "the reference sounds";
                std::cout << what << ", channel " << ch + 1 << ": largest difference " << worst << " at peak " << peak << std::endl;
                EXPECT_LE (worst, std::nextafter (peak, 2.0f * peak) - peak) << "channel " << ch + 1;
            }
        }

        static constexpr const char* scriptModule = "/usr/lib/audacity/modules/mod-script-pipe.so";

        MachineLock lock;
        hosttest::Desktop desktop;
        const juce::File root{ juce::File::createTempFile ("audacity") };
        std::unique_ptr<hosttest::Process> audacity;
        ScriptPipe pipe;
        int restarts = 0, exportChannels = 2;
        bool scanned = false;
    };
} // namespace

// On its first start Audacity scans the LV2 and registers Corvel as a valid,
// enabled effect its scripts can call.
TEST_F (Audacity, RegistersCorvelAsAValidEffect)
{
    const auto registry = root.getChildFile ("home/.config/audacity/pluginregistry.cfg").loadFileAsString();
    const auto entry = registry.fromFirstOccurrenceOf ("Path=" CORVEL_LV2_URI "\n", false, false).upToFirstOccurrenceOf ("[", false, false);
    EXPECT_TRUE (entry.contains ("Valid=1")) << registry;
    EXPECT_TRUE (entry.contains ("Enabled=1")) << registry;

    const auto commands = send ("GetInfo: Type=Commands Format=Brief").joinIntoString ("\n");
    EXPECT_TRUE (commands.contains ("Corvel")) << commands;
}

// Default settings on a mono and a stereo track: what corvel-render renders,
// 32 samples late (Audacity's: see above).
TEST_F (Audacity, AppliesTheDefaultsToMonoAndStereoTracks)
{
    for (int count : { 1, 2 })
    {
        SCOPED_TRACE (count == 1 ? "mono" : "stereo");
        const auto input = testSignal (count);
        const auto file = root.getChildFile ("out").getChildFile ("in-" + juce::String (count) + ".wav");
        ASSERT_TRUE (hosttest::writeFloatWav (file, input, rate));
        exportChannels = count;
        runCase (
            [&]
            {
                importAll (file);
                send ("Corvel:");
            });
        expectMatches (exportAll ("defaults-" + juce::String (count)), rendered (file, {}), input[0].size(),
                       count == 1 ? "mono, defaults" : "stereo, defaults");
    }
}

// A 1000-sample selection in the middle of a tone: the audio around it is
// untouched, and inside it is the renderer's raw stream of the selection.
// Its first 32 samples are the plug-in's latency, silence where the tone
// was: the step at the selection's start is Audacity's, not the signal's.
TEST_F (Audacity, ProcessesASelectionAndLeavesTheRestAlone)
{
    const auto input = testSignal (2);
    const auto file = root.getChildFile ("out/in.wav"), excerpt = root.getChildFile ("out/excerpt.wav");
    ASSERT_TRUE (hosttest::writeFloatWav (file, input, rate));
    const int first = rate, length = 1000;
    Channels part (2);
    for (size_t ch = 0; ch < 2; ++ch)
        part[ch].assign (input[ch].begin() + first, input[ch].begin() + first + length);
    ASSERT_TRUE (hosttest::writeFloatWav (excerpt, part, rate));

    runCase (
        [&]
        {
            importAll (file);
            send ("Select: Start=" + juce::String ((double) first / rate, 12)
                  + " End=" + juce::String ((double) (first + length) / rate, 12) + " Mode=Set");
            send ("Corvel:");
        });
    const auto output = exportAll ("selection");
    ASSERT_EQ (output.size(), 2u);
    ASSERT_EQ (output[0].size(), input[0].size());

    const auto raw = rendered (excerpt, {});
    ASSERT_EQ (raw.size(), 2u);
    float signalStep = 0.0f;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (size_t i = 0; i < input[ch].size(); ++i)
        {
            const bool inside = (int) i >= first && (int) i < first + length;
            if (! inside)
                ASSERT_EQ (output[ch][i], input[ch][i]) << "outside the selection, channel " << ch + 1 << ", sample " << i;
            else
                ASSERT_LE (std::abs (output[ch][i] - raw[ch][i - (size_t) first]), 1.0e-6f)
                    << "inside the selection, channel " << ch + 1 << ", sample " << i;
            if (i > 0)
                signalStep = std::max (signalStep, std::abs (input[ch][i] - input[ch][i - 1]));
        }
    }
    const float startStep = std::abs (output[0][(size_t) first] - output[0][(size_t) first - 1]);
    std::cout << "step into the selection " << startStep << ", the signal's largest " << signalStep << std::endl;
    RecordProperty ("selection_start_step", juce::String (startStep).toStdString());
}

// A macro sets Corvel through a preset: a factory program, or one the user
// saved in Corvel's dialog. Each equals corvel-render with those settings.
TEST_F (Audacity, MacrosSetCorvelThroughItsPresets)
{
    const auto input = testSignal (2);
    const auto file = root.getChildFile ("out/in.wav");
    ASSERT_TRUE (hosttest::writeFloatWav (file, input, rate));

    struct Case
    {
        const char* macro;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        { "Corvel: Use_Preset=\"Factory Preset:No rumble\"", { "--program", "No rumble" } },
        { "Corvel: Use_Preset=\"Factory Preset:All the way\"", { "--program", "All the way" } },
        { "Corvel: Use_Preset=\"User Preset:Gain 63\"", { "--set", "Gain=63" } },
    };
    for (const auto& c : cases)
    {
        runCase (
            [&]
            {
                importAll (file);
                send (c.macro);
            });
        expectMatches (exportAll ("macro"), rendered (file, c.settings), input[0].size(), c.macro);
    }
}

// The effect's dialog from Audacity's Effect menu (Corvel is its last item):
// Audacity's own panel of Corvel's controls in their units (Audacity offers
// no idle calls, which Corvel's editor needs). Apply processes with them.
TEST_F (Audacity, ItsDialogShowsCorvelsControls)
{
    const auto input = testSignal (2);
    const auto file = root.getChildFile ("out/in.wav");
    ASSERT_TRUE (hosttest::writeFloatWav (file, input, rate));
    importAll (file);

    auto main = desktop.named ("in");
    ASSERT_FALSE (main.empty()) << "Audacity's window";
    auto menuBefore = desktop.named ("audacity");
    ASSERT_TRUE (hosttest::clickAt (main.front().x + 419, main.front().y + 12)); // "Effect" on the menu bar
    hosttest::Window menu;
    ASSERT_TRUE (hosttest::waitUntil (
        [&]
        {
            for (const auto& w : desktop.named ("audacity"))
                if (w.height > 100 && std::find (menuBefore.begin(), menuBefore.end(), w) == menuBefore.end())
                    menu = w;
            return menu.id != 0;
        },
        10000))
        << "the Effect menu did not open";
    ASSERT_TRUE (hosttest::moveMouse (menu.x + 100, menu.y + menu.height - 14));
    hosttest::waitUntil ([] { return false; }, 300);
    ASSERT_TRUE (hosttest::xdotool ({ "click", "1" }));

    ASSERT_TRUE (hosttest::waitUntil ([&] { return ! desktop.named ("Corvel").empty(); }, 20000)) << "Corvel's dialog did not open";
    const auto dialog = desktop.named ("Corvel").front();
    EXPECT_GT (dialog.height, 250) << "the dialog lists the controls";
    hosttest::waitUntil ([] { return false; }, 500);

    const auto shot = juce::File (CORVEL_SCREENSHOTS).getChildFile ("audacity-dialog.png");
    shot.getParentDirectory().createDirectory();
    hosttest::Process capture ({ CORVEL_SCREENSHOT_TOOL, "Corvel", shot.getFullPathName().toStdString() });
    EXPECT_EQ (capture.wait ({}, 20000), 0) << "screenshot";

    ASSERT_TRUE (hosttest::clickAt (dialog.x + dialog.width - 46, dialog.y + 21)); // Apply
    ASSERT_TRUE (hosttest::waitUntil ([&] { return desktop.named ("Corvel").empty(); }, 20000)) << "Apply closes the dialog";
    expectMatches (exportAll ("dialog"), rendered (file, {}), input[0].size(), "applied from the dialog");
}
