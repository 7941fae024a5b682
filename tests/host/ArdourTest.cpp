// Corvel in Ardour itself, headless: Debian's Ardour 7 runs
// tests/host/ardour/corvel_session.lua in its Lua session tool. A session
// with a track holding a test signal, Corvel inserted as LV2 or VST3 with
// Ardour's strict I/O on or off, a factory preset chosen by name and a
// parameter set through Ardour; the track exported, the session saved,
// reloaded from disk and exported again. Each export must equal
// corvel-render's output for the same input and settings within one float
// ulp.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "DesktopTools.h"
#include "FloatWav.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
    const char* const luaSession = "/usr/lib/ardour7/luasession";
    const char* const ardourData = "/usr/share/ardour7";
    constexpr int rate = 48000;

    using hosttest::Channels;
    using hosttest::readFloatWav;

    bool writeFloatWav (const juce::File& file, const Channels& channels) { return hosttest::writeFloatWav (file, channels, rate); }

    /** Two seconds of silence, three of two tones per channel stepping
        through -12, -24 and -6 dBFS, half a second of silence.
    */
    Channels testSignal (int count)
    {
        const int lead = 2 * rate, tones = 3 * rate, frames = lead + tones + rate / 2;
        const double frequencies[2][2] = { { 220.0, 1375.0 }, { 330.0, 2750.0 } };
        Channels channels ((size_t) count, std::vector<float> ((size_t) frames, 0.0f));
        for (int ch = 0; ch < count; ++ch)
        {
            for (int i = 0; i < tones; ++i)
            {
                const double level = std::pow (10.0, (i < rate ? -12.0 : i < 2 * rate ? -24.0 : -6.0) / 20.0);
                const double t = (double) i / rate;
                const double x = 0.5
                                 * (std::sin (2.0 * juce::MathConstants<double>::pi * frequencies[ch][0] * t)
                                    + std::sin (2.0 * juce::MathConstants<double>::pi * frequencies[ch][1] * t));
                channels[(size_t) ch][(size_t) (lead + i)] = (float) (level * x);
            }
        }
        return channels;
    }

    /** How far apart two floats are, in units in the last place. */
    juce::int64 ulpsApart (float a, float b)
    {
        auto ordered = [] (float x)
        {
            juce::int32 i;
            std::memcpy (&i, &x, 4);
            return i < 0 ? (juce::int64) std::numeric_limits<juce::int32>::min() - i : (juce::int64) i;
        };
        return std::abs (ordered (a) - ordered (b));
    }

    //==========================================================================
    struct Case
    {
        const char* format; // "lv2" or "vst3"
        int channels;
        bool strictIO;
    };

    std::string caseName (const Case& c)
    {
        return std::string (juce::String (c.format).toUpperCase().toRawUTF8()) + (c.channels == 1 ? "_MonoTrack" : "_StereoTrack")
               + (c.strictIO ? "_StrictIO" : "_FlexibleIO");
    }

    void PrintTo (const Case& c, std::ostream* os) { *os << caseName (c); }

    const Case cases[] = {
        { "lv2", 1, true },  { "lv2", 1, false },  { "lv2", 2, true },  { "lv2", 2, false },
        { "vst3", 1, true }, { "vst3", 1, false }, { "vst3", 2, true }, { "vst3", 2, false },
    };

    // The settings, through Ardour and through the renderer.
    const char* const preset = "Sweetness";
    const char* const ardourParameters = "Gain=0.75";
    const char* const renderedGain = "Gain=63 dB";

    class Ardour : public ::testing::TestWithParam<Case>
    {
    protected:
        void SetUp() override
        {
            if (! juce::File (luaSession).existsAsFile())
                FAIL() << luaSession << " is missing: scripts/setup installs Debian's ardour";

            ASSERT_TRUE (root.createDirectory());
            for (const char* folder : { "home/.lv2", "home/.vst3", "config", "cache", "data/export", "sessions", "out" })
                ASSERT_TRUE (root.getChildFile (folder).createDirectory());

            // Ardour finds plug-ins in the user's folders only.
            ASSERT_TRUE (juce::File (CORVEL_LV2_FOLDER)
                             .getChildFile ("Corvel.lv2")
                             .createSymbolicLink (root.getChildFile ("home/.lv2/Corvel.lv2"), true));
            ASSERT_TRUE (juce::File (CORVEL_VST3_PATH).createSymbolicLink (root.getChildFile ("home/.vst3/Corvel.vst3"), true));

            // Ardour's data without its export formats: the MP3 ones, for which
            // it has no encoder, make its exporter crash far more often.
            for (const auto& entry : juce::File (ardourData).findChildFiles (juce::File::findFilesAndDirectories, false))
                if (entry.getFileName() != "export")
                    ASSERT_TRUE (entry.createSymbolicLink (root.getChildFile ("data").getChildFile (entry.getFileName()), true));
        }

        void TearDown() override
        {
            if (HasFailure())
                std::cout << "Ardour's files are kept in " << root.getFullPathName() << std::endl;
            else
                root.deleteRecursively();
        }

        /** One stage of the script in a process of its own. Ardour 7.3 now and
            then corrupts its heap and dies while exporting: a stage that did
            not report it was done is run again (at most three times), and
            counted. A stage that reports an error fails at once.
        */
        juce::StringArray runStage (const std::string& stage, std::vector<std::string> environment, const juce::File& sessionFolder)
        {
            const auto r = root.getFullPathName().toStdString();
            environment.insert (environment.end(),
                                { "CORVEL_STAGE=" + stage, "CORVEL_SESSION=" + sessionFolder.getFullPathName().toStdString(),
                                  "HOME=" + r + "/home", "XDG_CONFIG_HOME=" + r + "/config", "XDG_CACHE_HOME=" + r + "/cache",
                                  "ARDOUR_DATA_PATH=" + r + "/data", "ARDOUR_CONFIG_PATH=/etc/ardour7", "ARDOUR_DLL_PATH=/usr/lib/ardour7",
                                  "VAMP_PATH=/usr/lib/ardour7/vamp", "LD_LIBRARY_PATH=/usr/lib/ardour7",
                                  // JUCE inside the plug-in would open the test's X server, and
                                  // Ardour dies with it: a display that does not exist.
                                  "DISPLAY=:4242" });

            for (int attempt = 1; attempt <= 3; ++attempt)
            {
                if (stage == "session")
                    sessionFolder.deleteRecursively();

                const auto log = root.getChildFile ("out").getChildFile (stage + "-" + std::to_string (attempt) + ".log");
                hosttest::Process ardour ({ luaSession, CORVEL_ARDOUR_SCRIPT }, environment, log.getFullPathName().toStdString());
                const int status = ardour.wait ({}, 90000);

                juce::StringArray lines;
                lines.addLines (log.loadFileAsString());
                if (lines.contains ("RESULT done"))
                    return lines;

                for (const auto& line : lines)
                    if (line.startsWith ("RESULT error="))
                    {
                        ADD_FAILURE() << stage << ": " << line << " (" << log.getFullPathName() << ")";
                        return {};
                    }

                ++crashes;
                std::cout << "Ardour ended the " << stage << " stage without finishing (status " << status << "), attempt " << attempt
                          << std::endl;
            }
            ADD_FAILURE() << stage << " did not finish in three attempts";
            return {};
        }

        /** The export against the renderer's output: every sample within one
            ulp of the reference's peak, and the audible ones within one ulp of
            their own value.
        */
        void expectMatches (const juce::File& exported, const Channels& reference, const char* what)
        {
            SCOPED_TRACE (what);
            const auto output = readFloatWav (exported);
            ASSERT_FALSE (output.empty()) << "no float WAV at " << exported.getFullPathName();
            ASSERT_EQ (output[0].size(), reference[0].size()) << "frames";

            for (size_t ch = 0; ch < output.size(); ++ch)
            {
                // A mono track reaches both sides of the master.
                const auto& expected = reference[std::min (ch, reference.size() - 1)];
                float peak = 0.0f;
                for (auto x : expected)
                    peak = std::max (peak, std::abs (x));
                ASSERT_GT (peak, 0.1f) << "the reference sounds";

                const float ulpAtPeak = std::nextafter (peak, 2.0f * peak) - peak;
                float worst = 0.0f;
                juce::int64 worstUlps = 0;
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    worst = std::max (worst, std::abs (output[ch][i] - expected[i]));
                    if (std::abs (expected[i]) >= 1.0e-3f * peak)
                        worstUlps = std::max (worstUlps, ulpsApart (output[ch][i], expected[i]));
                }
                std::cout << what << ", channel " << ch + 1 << ": largest difference " << worst << " (" << worst / ulpAtPeak
                          << " ulp of the peak " << peak << "), audible samples within " << worstUlps << " ulp" << std::endl;
                EXPECT_LE (worst, ulpAtPeak) << "channel " << ch + 1;
                EXPECT_LE (worstUlps, 1) << "channel " << ch + 1;
            }
        }

        /** corvel-render's output for the input, after as much silence again
            in front (in a host the plug-in has run on silence for a while: its
            filters have settled), that lead-in taken off again.
        */
        static Channels rendered (const juce::File& folder, const Channels& input)
        {
            const int lead = 2 * rate;
            Channels padded (input);
            for (auto& channel : padded)
                channel.insert (channel.begin(), (size_t) lead, 0.0f);

            const auto in = folder.getChildFile ("reference-in.wav"), out = folder.getChildFile ("reference-out.wav");
            if (! writeFloatWav (in, padded))
                return {};
            hosttest::Process render ({ CORVEL_RENDER_PATH, in.getFullPathName().toStdString(), out.getFullPathName().toStdString(),
                                        "--program", preset, "--set", renderedGain, "--bits", "32", "--quiet" });
            if (render.wait ({}, 60000) != 0)
                return {};

            auto output = readFloatWav (out);
            for (auto& channel : output)
                channel.erase (channel.begin(), channel.begin() + std::min ((size_t) lead, channel.size()));
            return output;
        }

        const juce::File root{ juce::File::createTempFile ("ardour") };
        int crashes = 0;
    };
} // namespace

TEST_P (Ardour, ExportsWhatTheRendererRendersLiveAndReloaded)
{
    const auto& c = GetParam();
    const auto input = testSignal (c.channels);
    const auto inputFile = root.getChildFile ("in.wav");
    ASSERT_TRUE (writeFloatWav (inputFile, input));

    const auto reference = rendered (root.getChildFile ("out"), input);
    ASSERT_FALSE (reference.empty()) << "corvel-render";
    ASSERT_EQ (reference.size(), (size_t) c.channels);

    const auto session = root.getChildFile ("sessions/corvel");
    const auto exports = root.getChildFile ("out/exports");

    const auto created = runStage ("session", { "CORVEL_INPUT=" + inputFile.getFullPathName().toStdString() }, session);
    ASSERT_TRUE (created.contains ("RESULT done"));

    const std::vector<std::string> setup = { std::string ("CORVEL_PLUGIN=") + c.format,
                                             std::string ("CORVEL_STRICT_IO=") + (c.strictIO ? "1" : "0"),
                                             std::string ("CORVEL_PRESET=") + preset, std::string ("CORVEL_PARAMS=") + ardourParameters,
                                             "CORVEL_EXPORT_DIR=" + exports.getFullPathName().toStdString() };
    const auto live = runStage ("setup", setup, session);
    ASSERT_TRUE (live.contains ("RESULT done"));

    // What Ardour made of it: one instance of Corvel, its latency known.
    juce::String report;
    for (const auto& line : live)
        if (line.startsWith ("RESULT stage=setup plugin="))
            report = line;
    EXPECT_TRUE (report.contains ("plugin=Corvel type=" + juce::String (c.format) + " instances=1")) << report;
    EXPECT_TRUE (report.contains ("latency=32")) << report;
    EXPECT_TRUE (report.contains ("preset=" + juce::String (preset))) << report;
    std::cout << report << std::endl;

    expectMatches (exports.getChildFile ("setup.wav"), reference, "live");

    const auto reloaded = runStage ("reload", { "CORVEL_EXPORT_DIR=" + exports.getFullPathName().toStdString() }, session);
    ASSERT_TRUE (reloaded.contains ("RESULT done"));
    expectMatches (exports.getChildFile ("reload.wav"), reference, "reloaded from disk");

    RecordProperty ("ardour_crashes_retried", crashes);
}

INSTANTIATE_TEST_SUITE_P (Tracks, Ardour, ::testing::ValuesIn (cases), [] (const auto& info) { return caseName (info.param); });
