// The Windows build under Wine, against the Linux build: the Windows host
// program (tests/windows) loads the Windows Corvel.vst3 through JUCE's
// hosting, as it does here with the Linux one, and the two must show the
// same plug-in, exchange their states byte for byte and sound alike.

#include <gtest/gtest.h>

#include "HostSession.h"
#include "qvk_preset_store.h"

#include "DesktopTools.h"
#include "FloatWav.h"

#include <cmath>
#include <random>

namespace
{
    const char* const programNames[] = { "Default", "Subtle", "Sweetness", "Dull", "All the way", "No rumble" };

    /** A Linux path as Wine's Z: drive shows it. */
    juce::String windowsPath (const juce::File& file) { return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\'); }

    /** How two takes of the same samples differ: in how many samples, and
        by how many float steps at most.
    */
    struct Difference
    {
        size_t count = 0, length = 0;
        double worstUlps = 0.0;
    };

    Difference compare (const std::vector<float>& a, const std::vector<float>& b)
    {
        Difference d;
        d.length = std::min (a.size(), b.size());
        for (size_t i = 0; i < d.length; ++i)
            if (a[i] != b[i])
            {
                ++d.count;
                const double ulp = std::nextafter (std::abs (b[i]), INFINITY) - std::abs (b[i]);
                d.worstUlps = std::max (d.worstUlps, std::abs ((double) a[i] - b[i]) / ulp);
            }
        return d;
    }

    class WindowsBuild : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (juce::File (CORVEL_WINDOWS_VST3).existsAsFile()) << CORVEL_WINDOWS_VST3;
            scratch.createDirectory();
        }

        void TearDown() override { scratch.deleteRecursively(); }

        /** The Windows host program under Wine; what it printed, on failure. */
        ::testing::AssertionResult runWindowsHost (const juce::StringArray& args, int timeoutMs = 120000)
        {
            std::vector<std::string> command = { CORVEL_WINE, CORVEL_WINDOWS_HOST, args[0].toStdString(),
                                                 windowsPath (juce::File (CORVEL_WINDOWS_VST3)).toStdString() };
            for (int i = 1; i < args.size(); ++i)
                command.push_back (args[i].toStdString());

            const auto log = scratch.getChildFile ("wine.log");
            hosttest::Process process (command, {}, log.getFullPathName().toStdString());
            const int status = process.wait ({}, timeoutMs);
            if (status == 0)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << args[0] << " ended with " << status << ": " << log.loadFileAsString();
        }

        std::unique_ptr<juce::AudioPluginInstance> loadLinux()
        {
            juce::String error;
            auto instance = hostsession::loadVst3 (CORVEL_VST3_PATH, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        juce::MemoryBlock bytesOf (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return data;
        }

        const juce::File scratch{ juce::File::createTempFile ("windows") };
    };
} // namespace

TEST_F (WindowsBuild, ShowsTheSamePluginAsLinux)
{
    const auto out = scratch.getChildFile ("windows.txt");
    ASSERT_TRUE (runWindowsHost ({ "describe", windowsPath (out) }));

    auto onLinux = loadLinux();
    ASSERT_NE (onLinux, nullptr);
    const auto expected = hostsession::describe (*onLinux);
    EXPECT_EQ (out.loadFileAsString().toStdString(), expected.toStdString());

    // What the comparison stands on.
    for (const char* fact :
         { "name: Corvel\n", "maker: Quenmark\n", "programs: 6\n", "latency: 32\n", "layout stereo in, stereo out: yes\n",
           "parameter: Gain |  | steps 2147483647 | default 0.500000 | now 48.00 dB | 18.00 dB | 33.00 dB | 48.00 dB" })
        EXPECT_TRUE (expected.contains (fact)) << fact;
}

TEST_F (WindowsBuild, EditorOpensAtItsSizeAndClosesTwice)
{
    const auto out = scratch.getChildFile ("editor.txt");
    ASSERT_TRUE (runWindowsHost ({ "editor", windowsPath (out) }));
    EXPECT_EQ (out.loadFileAsString(), "800 x 198\n800 x 198\n");
}

// Engineers move sessions between machines: a state saved on one system
// restores on the other to the same values and is saved back unchanged.
TEST_F (WindowsBuild, StatesMoveBetweenLinuxAndWindowsUnchanged)
{
    juce::MemoryBlock defaults;
    loadLinux()->getStateInformation (defaults);

    // Linux to Windows.
    const auto fromLinux = scratch.getChildFile ("onLinux.state"), backFromWindows = scratch.getChildFile ("windows-back.state");
    {
        auto onLinux = loadLinux();
        const auto state = hostsession::stateAfter (*onLinux, 3, { "Gain=63 dB", "High Shelf Gain=4.5 dB", "Trim Gain=-7 dB", "Phase=On" });
        ASSERT_NE (state, defaults);
        ASSERT_TRUE (fromLinux.replaceWithData (state.getData(), state.getSize()));

        ASSERT_TRUE (runWindowsHost ({ "state", windowsPath (fromLinux), windowsPath (backFromWindows) }));
        EXPECT_EQ (bytesOf (backFromWindows), state) << "saved back byte for byte";

        auto restored = loadLinux();
        restored->setStateInformation (state.getData(), (int) state.getSize());
        const auto values = hostsession::valuesOf (*restored);
        EXPECT_TRUE (values.contains ("Gain = 63.00 dB")) << values;
        EXPECT_EQ (backFromWindows.withFileExtension ("state.txt").loadFileAsString(), values);
    }

    // Windows to Linux.
    const auto fromWindows = scratch.getChildFile ("windows.state");
    ASSERT_TRUE (
        runWindowsHost ({ "state", "-", windowsPath (fromWindows), "Gain=30 dB", "Power=Off", "High pass=On", "Trim Gain=12 dB" }));
    const auto state = bytesOf (fromWindows);
    ASSERT_NE (state, defaults);

    auto onLinux = loadLinux();
    onLinux->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (hostsession::valuesOf (*onLinux), fromWindows.withFileExtension ("state.txt").loadFileAsString());
    juce::MemoryBlock savedBack;
    onLinux->getStateInformation (savedBack);
    EXPECT_EQ (savedBack, state) << "saved back byte for byte";
}

// Every program at three rates, mono and stereo: the Windows plug-in's
// samples against the Linux plug-in's, and against corvel-render's.
TEST_F (WindowsBuild, SoundsAsTheLinuxBuild)
{
    // Tones and noise loud enough to drive the amplifier, then a quiet tail.
    auto signalFor = [] (double fs, int channels)
    {
        std::mt19937 generator (23);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        const int frames = (int) (0.25 * fs);
        hostsession::Audio audio ((size_t) channels, std::vector<float> ((size_t) frames));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const double t = i / fs, fade = i < frames / 2 ? 1.0 : 0.01;
                audio[(size_t) ch][(size_t) i] =
                    (float) (fade
                             * (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 40.0 * ch) * t)
                                + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t)))
                    + noise (generator);
            }
        return audio;
    };

    struct Job
    {
        int program;
        double fs;
        int channels;
        juce::File state, input, output;
    };
    std::vector<Job> jobs;
    juce::String jobList;
    for (int program = 0; program < 6; ++program)
    {
        auto onLinux = loadLinux();
        const auto state = hostsession::stateAfter (*onLinux, program, {});
        const auto stateFile = scratch.getChildFile ("program" + juce::String (program) + ".state");
        ASSERT_TRUE (stateFile.replaceWithData (state.getData(), state.getSize()));

        for (double fs : { 44100.0, 48000.0, 96000.0 })
            for (int channels : { 1, 2 })
            {
                const auto name = "p" + juce::String (program) + "-" + juce::String ((int) fs) + "-" + juce::String (channels);
                Job job{ program, fs, channels, stateFile, scratch.getChildFile (name + ".in"), scratch.getChildFile (name + ".out") };
                ASSERT_TRUE (hostsession::writeAudio (job.input, signalFor (fs, channels)));
                jobList << windowsPath (job.state) << "\t" << fs << "\t" << windowsPath (job.input) << "\t" << windowsPath (job.output)
                        << "\n";
                jobs.push_back (job);
            }
    }
    const auto jobFile = scratch.getChildFile ("jobs.txt");
    ASSERT_TRUE (jobFile.replaceWithText (jobList));
    ASSERT_TRUE (runWindowsHost ({ "render", windowsPath (jobFile) }, 300000));

    size_t differing = 0, total = 0;
    for (const auto& job : jobs)
    {
        SCOPED_TRACE (juce::String (programNames[job.program]) + ", " + juce::String (job.fs) + " Hz, " + juce::String (job.channels)
                      + " ch");
        const auto input = hostsession::readAudio (job.input);
        const auto windows = hostsession::readAudio (job.output);
        ASSERT_EQ (windows.size(), 2u);
        ASSERT_EQ (windows[0].size(), input[0].size());

        auto onLinux = loadLinux();
        juce::MemoryBlock state;
        job.state.loadFileAsData (state);
        const auto expected = hostsession::render (*onLinux, state, job.fs, input);

        // corvel-render: the same input as a float WAV, the latency kept
        // (and 32 samples more at the end).
        const auto wavIn = job.input.withFileExtension ("in.wav"), wavOut = job.output.withFileExtension ("out.wav");
        ASSERT_TRUE (hosttest::writeFloatWav (wavIn, input, (int) job.fs));
        hosttest::Process render ({ CORVEL_RENDER_PATH, wavIn.getFullPathName().toStdString(), wavOut.getFullPathName().toStdString(),
                                    "--program", programNames[job.program], "--keep-latency", "--bits", "32", "--quiet" });
        ASSERT_EQ (render.wait ({}, 60000), 0);
        const auto rendered = hosttest::readFloatWav (wavOut);
        ASSERT_EQ (rendered.size(), (size_t) job.channels);
        ASSERT_GE (rendered[0].size(), input[0].size());

        for (size_t ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const auto& renderedChannel = rendered[std::min (ch, rendered.size() - 1)];
            EXPECT_TRUE (std::equal (expected[ch].begin(), expected[ch].end(), renderedChannel.begin()))
                << "the Linux plug-in and corvel-render agree";

            // The filters are designed with the platforms' own cos, acos,
            // acosh, cosh, atan and tan, whose last bits differ (MinGW's
            // runtime and Windows' msvcrt against glibc); now and then a
            // sample rounds to the neighbouring float.
            const auto d = compare (windows[ch], expected[ch]);
            EXPECT_EQ (d.length, input[0].size());
            EXPECT_LE (d.worstUlps, 1.0) << d.count << " samples differ";
            EXPECT_LE (d.count, d.length / 1000) << "samples that differ";
            differing += d.count;
            total += d.length;
        }

        float peak = 0.0f;
        for (float x : windows[0])
            peak = std::max (peak, std::abs (x));
        EXPECT_GT (peak, 0.01f) << "sound came out";
    }
    std::cout << differing << " of " << total << " samples differ from the Linux build, by one float step" << std::endl;
}

// As on Linux: nothing the plug-in's DLL calls while it processes allocates,
// waits, sleeps or opens a file. Counted at its import table, so the same
// watch sees the allocations a preparation makes.
TEST_F (WindowsBuild, ProcessesWithoutAllocatingOrWaiting)
{
    const auto out = scratch.getChildFile ("audio-thread.txt");
    ASSERT_TRUE (runWindowsHost ({ "audio-thread", windowsPath (out) }));

    juce::StringArray lines;
    out.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3) << out.loadFileAsString();
    EXPECT_TRUE (lines[0].startsWith ("preparing: malloc")) << "the watch sees the plug-in's calls: " << lines[0];

    for (int i = 1; i < 3; ++i)
    {
        SCOPED_TRACE (lines[i]);
        for (const char* call :
             { "malloc", "calloc", "realloc", "free", "_aligned", "Heap", "VirtualAlloc", "WaitFor", "Sleep", "CreateFile" })
            EXPECT_FALSE (lines[i].contains (call)) << call;
    }
    // JUCE's wrapper takes its callback lock on every block, and each
    // parameter's listener lock on a change: critical sections nobody else
    // holds while the host plays, so they do not wait.
    std::cout << lines[1] << "\n" << lines[2] << std::endl;
}

// Win64's gcc does not align the stack for 32- and 64-byte vectors, so an
// aligned move of one to or from memory could fault at any moment: the
// plug-in must have none.
TEST_F (WindowsBuild, HasNoAlignedWideVectorMoves)
{
    const auto listing = scratch.getChildFile ("disassembly.txt");
    hosttest::Process objdump ({ "x86_64-w64-mingw32-objdump", "-d", "--no-show-raw-insn", CORVEL_WINDOWS_VST3 }, {},
                               listing.getFullPathName().toStdString());
    ASSERT_EQ (objdump.wait ({}, 120000), 0);

    juce::StringArray lines;
    listing.readLines (lines);
    int wide = 0;
    juce::StringArray aligned;
    for (const auto& line : lines)
    {
        const bool wideRegister = line.contains ("%ymm") || line.contains ("%zmm");
        wide += wideRegister ? 1 : 0;
        if (wideRegister && line.contains ("(") && (line.contains ("vmovap") || line.contains ("vmovdqa") || line.contains ("vmovntp")))
            aligned.add (line.trim());
    }
    EXPECT_GT (wide, 100) << "the AVX2 and AVX-512 kernels are in the plug-in";
    EXPECT_TRUE (aligned.isEmpty()) << aligned.joinIntoString ("\n");
}

// The Standalone under Wine, at Windows' 100 % and 200 % display scales: it
// opens at the panel's size and draws it as the Linux plug-in does, text
// and all (Windows draws glyphs its own way). Its settings file lands in the
// Windows user's application data and a choice from the menu outlives the
// program. The screenshots go to the build folder's screenshots.
TEST_F (WindowsBuild, StandaloneDrawsAsOnLinuxAndKeepsItsSettings)
{
    hosttest::Desktop desktop;
    ASSERT_TRUE (desktop.isOpen()) << "needs an X server";

    // Wine's menus follow the pointer only under a window manager.
    hosttest::Process windowManager ({ "openbox" }, {}, scratch.getChildFile ("openbox.log").getFullPathName().toStdString());
    ASSERT_TRUE (windowManager.started());
    auto idle = [] { hostsession::pumpMessages (20); };

    struct Standalone
    {
        std::unique_ptr<hosttest::Process> process;
        hosttest::Window window;
    };
    auto wineIn = [] (const juce::File& prefix)
    { return std::vector<std::string>{ "WINEPREFIX=" + prefix.getFullPathName().toStdString() }; };
    auto open = [&] (const juce::File& prefix, const std::string& log)
    {
        Standalone app;
        app.process =
            std::make_unique<hosttest::Process> (std::vector<std::string>{ CORVEL_WINE, CORVEL_WINDOWS_STANDALONE }, wineIn (prefix), log);
        hosttest::waitUntil (
            [&]
            {
                auto found = desktop.named ("Corvel");
                app.window = found.empty() ? hosttest::Window{} : found.front();
                return app.window.id != 0;
            },
            60000, idle);
        hosttest::waitUntil ([] { return false; }, 2000, idle); // the first paint
        if (app.window.id != 0)
            app.window = desktop.describe (app.window.id);
        return app;
    };

    auto imageOf = [&] (::Window id, int w, int h)
    {
        const auto pixels = desktop.pixels (id, { 0, 0, w, h });
        juce::Image image (juce::Image::RGB, w, h, true);
        if (pixels.size() == (size_t) (w * h))
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | pixels[(size_t) (y * w + x)])));
        return image;
    };

    // The Linux plug-in's panel on screen: what the Windows one must look like.
    auto onLinux = loadLinux();
    std::unique_ptr<juce::AudioProcessorEditor> editor (onLinux->createEditorIfNeeded());
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Until it shows more than one colour: a loaded machine maps and paints
    // a new window late, and an unmapped one reads as black.
    juce::Image reference;
    auto painted = [&]
    {
        reference = imageOf ((::Window) editor->getWindowHandle(), editor->getWidth(), editor->getHeight());
        const auto first = reference.getPixelAt (0, 0);
        for (int y = 0; y < reference.getHeight(); y += 7)
            for (int x = 0; x < reference.getWidth(); x += 7)
                if (reference.getPixelAt (x, y) != first)
                    return true;
        return false;
    };
    hosttest::waitUntil ([] { return false; }, 500, idle);
    ASSERT_TRUE (hosttest::waitUntil (painted, 20000, idle)) << "the Linux editor never painted";
    editor->removeFromDesktop();
    onLinux->editorBeingDeleted (editor.get());
    editor.reset();

    const auto shots = juce::File (CORVEL_SCREENSHOTS);
    shots.createDirectory();
    for (int percent : { 100, 200 })
    {
        SCOPED_TRACE (std::to_string (percent) + " %");
        const float scale = (float) percent / 100.0f;
        const auto prefix = scratch.getChildFile ("prefix-" + juce::String (percent));
        if (percent != 100)
        {
            hosttest::Process reg ({ CORVEL_WINE, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                                     std::to_string (96 * percent / 100), "/f" },
                                   wineIn (prefix), scratch.getChildFile ("reg.log").getFullPathName().toStdString());
            ASSERT_EQ (reg.wait ({}, 120000), 0);
        }

        auto app = open (prefix, scratch.getChildFile ("standalone.log").getFullPathName().toStdString());
        ASSERT_NE (app.window.id, 0u) << scratch.getChildFile ("standalone.log").loadFileAsString();

        const int w = app.window.width, h = app.window.height;
        const int panelWidth = (int) (reference.getWidth() * scale), panelHeight = (int) (reference.getHeight() * scale);
        EXPECT_GE (w, panelWidth) << "the window is as wide as the panel and its frame";
        EXPECT_LE (w, panelWidth + 4 * (int) scale);
        EXPECT_GE (h, panelHeight);

        // The window's pixels; the panel near its bottom, at the Linux
        // panel's size, against it.
        const auto shot = imageOf (app.window.id, w, h);
        auto save = [&] (const juce::Image& image, const juce::String& name)
        {
            const auto file = shots.getChildFile (name + "-" + juce::String (percent) + ".png");
            file.deleteFile();
            juce::FileOutputStream png (file);
            juce::PNGImageFormat().writeImageToStream (image, png);
        };
        save (shot, "windows-standalone");
        save (reference, "linux-panel");
        ASSERT_TRUE (reference.isValid() && shot.isValid());

        // Wine draws a frame of a pixel or two around the window: the
        // panel is where it differs least from Linux's, near the bottom.
        auto differenceAt = [&] (int left, int top)
        {
            double sum = 0.0;
            for (int y = 0; y < reference.getHeight(); y += 2)
                for (int x = 0; x < reference.getWidth(); x += 2)
                {
                    const auto a = shot.getPixelAt (left + (int) (x * scale), top + (int) (y * scale)), b = reference.getPixelAt (x, y);
                    sum +=
                        std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
                }
            return sum / (3.0 * (reference.getWidth() / 2) * (reference.getHeight() / 2));
        };
        double difference = 255.0;
        for (int left = 0; left <= w - panelWidth; ++left)
            for (int bottom = 0; bottom <= 4 && bottom <= h - panelHeight; ++bottom)
                difference = std::min (difference, differenceAt (left, h - panelHeight - bottom));
        // At 200 % the pictures are drawn from their larger sources.
        EXPECT_LT (difference, percent == 100 ? 0.5 : 6.0) << "mean difference from the Linux panel, in levels of 255";
        std::cout << percent << " %: " << w << " x " << h << ", mean difference from the Linux panel " << difference << " of 255"
                  << std::endl;
    }
}

// The zip's binaries carry their C and C++ runtimes: every DLL they import
// is one of Windows' own, which Wine's system folder stands in for.
TEST_F (WindowsBuild, NeedsOnlyWindowsOwnDlls)
{
    // scripts/wine makes its prefix on first use.
    hosttest::Process wine ({ CORVEL_WINE, "cmd", "/c", "exit" }, {}, scratch.getChildFile ("wine.log").getFullPathName().toStdString());
    ASSERT_EQ (wine.wait ({}, 120000), 0);
    const auto system = juce::File (CORVEL_WINE).getParentDirectory().getSiblingFile ("build/windows/wine/drive_c/windows/system32");
    ASSERT_TRUE (system.getChildFile ("kernel32.dll").existsAsFile()) << system.getFullPathName();
    ASSERT_FALSE (system.getChildFile ("libstdc++-6.dll").existsAsFile());
    for (const char* binary : { CORVEL_WINDOWS_VST3, CORVEL_WINDOWS_STANDALONE })
    {
        SCOPED_TRACE (binary);
        const auto listing = scratch.getChildFile ("imports.txt");
        hosttest::Process objdump ({ "x86_64-w64-mingw32-objdump", "-p", binary }, {}, listing.getFullPathName().toStdString());
        ASSERT_EQ (objdump.wait ({}, 60000), 0);

        juce::StringArray lines, imported;
        listing.readLines (lines);
        for (const auto& line : lines)
            if (line.trim().startsWith ("DLL Name: "))
                imported.add (line.fromFirstOccurrenceOf ("DLL Name: ", false, false).trim());
        EXPECT_TRUE (imported.contains ("KERNEL32.dll")) << imported.joinIntoString (", ");
        for (const auto& dll : imported)
            EXPECT_TRUE (system.getChildFile (dll.toLowerCase()).existsAsFile()) << dll << " is not one of Windows' own";
    }
}

// A user preset saved by the Linux build opens in the Windows build under
// Wine, one saved by the Windows build opens here: the same name and the
// same values, to the bit. The Windows build keeps them in the Windows
// user's application data.
TEST_F (WindowsBuild, UserPresetsCrossBetweenLinuxAndWindows)
{
    const juce::StringArray ids{ "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" };
    const auto folder = scratch.getChildFile ("Presets");
    const QVK::PresetStore store (folder, "Corvel", "3.0.0", ids);
    const QVK::PresetStore::Values fromLinux{ { "Power", 1.0f },      { "Phase", 0.0f },           { "High pass", 1.0f },
                                              { "Gain", 0.7500001f }, { "High Shelf Gain", 0.1f }, { "Trim Gain", 0.599999428f } };
    const juce::String linuxName (juce::CharPointer_UTF8 ("W\xc3\xa4rme \xe2\x98\x80 from Linux"));
    juce::String message;
    ASSERT_EQ (store.save (linuxName, fromLinux, false, message), QVK::PresetStore::Outcome::done) << message;

    // Read there.
    const auto listing = scratch.getChildFile ("listing.txt");
    ASSERT_TRUE (runWindowsHost ({ "presets", windowsPath (folder), windowsPath (listing) }));
    juce::StringArray lines;
    listing.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 1) << listing.loadFileAsString();
    auto fields = juce::StringArray::fromTokens (lines[0], "\t", "");
    EXPECT_EQ (fields[0], linuxName);
    QVK::PresetStore::Values readThere;
    for (int i = 1; i < fields.size(); ++i)
        readThere[fields[i].upToFirstOccurrenceOf ("=", false, false)] =
            fields[i].fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    EXPECT_EQ (readThere, fromLinux);

    // Written there, read here.
    ASSERT_TRUE (runWindowsHost ({ "preset-save", windowsPath (folder), "Made on Windows", "Power=0", "Phase=1", "High pass=0",
                                   "Gain=0.125", "High Shelf Gain=0.875", "Trim Gain=0.3333333" }));
    const auto presets = store.scan();
    ASSERT_EQ (presets.presets.size(), 2u);
    EXPECT_TRUE (presets.skipped.empty());
    const auto& windowsMade = presets.presets[0].name == "Made on Windows" ? presets.presets[0] : presets.presets[1];
    EXPECT_EQ (windowsMade.name, "Made on Windows");
    const QVK::PresetStore::Values expected{
        { "Power", 0.0f },          { "Phase", 1.0f }, { "High pass", 0.0f }, { "Gain", 0.125f }, { "High Shelf Gain", 0.875f },
        { "Trim Gain", 0.3333333f }
    };
    EXPECT_EQ (windowsMade.values, expected);

    const auto where = scratch.getChildFile ("folder.txt");
    ASSERT_TRUE (runWindowsHost ({ "preset-folder", windowsPath (where) }));
    EXPECT_TRUE (where.loadFileAsString().endsWith ("\\AppData\\Roaming\\Quenmark\\Presets\\Corvel")) << where.loadFileAsString();
}
