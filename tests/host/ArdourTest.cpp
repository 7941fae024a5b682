// Corvel in Ardour itself, headless: Debian's Ardour 7 runs
// tests/host/ardour/corvel_session.lua in its Lua session tool. A session
// with a track holding a test signal, Corvel inserted as LV2 or VST3 with
// Ardour's strict I/O on or off, a factory preset chosen by name and a
// parameter set through Ardour; the track exported, the session saved,
// reloaded from disk and exported again. Each export must equal
// corvel-render's output for the same input and settings within one float
// ulp. And what Ardour's own controls show must be what the plug-in runs
// with, fresh, set, reloaded, and after what a user does through Ardour.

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

    // The settings, through Ardour and through the renderer. An LV2's
    // controls are in dB, a VST3's 0..1.
    const char* const preset = "Sweetness";
    const char* const renderedGain = "Gain=63 dB";
    std::string ardourParameters (const std::string& format) { return format == "lv2" ? "Gain=63" : "Gain=0.75"; }

    /** Ardour in a home of the test's own, one stage at a time. */
    class ArdourSession : public ::testing::Test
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
                ASSERT_GT (peak, 0.01f) << "the reference sounds";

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
            return rendered (folder, input, { "--program", preset, "--set", renderedGain });
        }

        static Channels rendered (const juce::File& folder, const Channels& input, std::vector<std::string> settings)
        {
            const int lead = 2 * rate;
            Channels padded (input);
            for (auto& channel : padded)
                channel.insert (channel.begin(), (size_t) lead, 0.0f);

            const auto in = folder.getChildFile ("reference-in.wav"), out = folder.getChildFile ("reference-out.wav");
            if (! writeFloatWav (in, padded))
                return {};
            std::vector<std::string> arguments = {
                CORVEL_RENDER_PATH, in.getFullPathName().toStdString(), out.getFullPathName().toStdString(), "--bits", "32", "--quiet",
                "--overwrite"
            };
            arguments.insert (arguments.end(), settings.begin(), settings.end());
            hosttest::Process render (arguments);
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

    class Ardour : public ArdourSession, public ::testing::WithParamInterface<Case>
    {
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
                                             std::string ("CORVEL_PRESET=") + preset, "CORVEL_PARAMS=" + ardourParameters (c.format),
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

//==============================================================================
namespace
{
    /** The six settings in their own units: dB and on (1) or off (0). */
    struct Settings
    {
        double power = 1, phase = 0, highPass = 0, gain = 48, highShelf = 0, trim = 0;

        /** As corvel-render takes them. */
        std::vector<std::string> renderArguments() const
        {
            auto number = [] (double v) { return juce::String (v, 9).toStdString(); };
            return { "--set", "Power=" + std::string (power > 0.5 ? "On" : "Off"),
                     "--set", "Phase=" + std::string (phase > 0.5 ? "On" : "Off"),
                     "--set", "High pass=" + std::string (highPass > 0.5 ? "On" : "Off"),
                     "--set", "Gain=" + number (gain),
                     "--set", "High Shelf Gain=" + number (highShelf),
                     "--set", "Trim Gain=" + number (trim) };
        }
    };

    /** A factory program's settings, as the renderer would name them. */
    Settings program (const char* name)
    {
        struct Row
        {
            const char* name;
            Settings settings;
        };
        static const Row rows[] = {
            { "Default", { 1, 0, 0, 48.0, 0.0, 0.0 } },       { "Subtle", { 1, 0, 0, 50.4, 1.35, -2.4 } },
            { "Sweetness", { 1, 0, 0, 51.9, 3.45, -4.5 } },   { "Dull", { 1, 0, 0, 45.0, -2.25, 3.9 } },
            { "All the way", { 1, 0, 0, 78.0, 0.0, -30.0 } }, { "No rumble", { 1, 0, 1, 53.7, 0.6, -5.7 } },
        };
        for (const auto& row : rows)
            if (juce::String (row.name) == name)
                return row.settings;
        ADD_FAILURE() << "no program " << name;
        return {};
    }

    /** One control as Ardour reported it. */
    struct Control
    {
        double lower = 0, upper = 0, normal = 0, value = 0;
        bool toggled = false;
    };

    using Controls = std::map<std::string, Control>;

    /** "RESULT control|tag|label|lower|upper|default|value|toggled" by tag. */
    std::map<std::string, Controls> controlsIn (const juce::StringArray& lines)
    {
        std::map<std::string, Controls> result;
        for (const auto& line : lines)
        {
            if (! line.startsWith ("RESULT control|"))
                continue;
            const auto f = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("|", false, false), "|", "");
            if (f.size() != 7)
                continue;
            result[f[0].toStdString()][f[1].toStdString()] = { f[2].getDoubleValue(), f[3].getDoubleValue(), f[4].getDoubleValue(),
                                                               f[5].getDoubleValue(), f[6] == "true" };
        }
        return result;
    }

    /** How a format's controls show a setting: an LV2's in its own units,
        a VST3's as the knob's position 0..1.
    */
    struct Units
    {
        bool plain;

        double gain (double dB) const { return plain ? dB : (dB - 18.0) / 60.0; }
        double trim (double dB) const { return plain ? dB : (dB + 30.0) / 60.0; }
        double highShelf (double dB) const { return plain ? dB : (dB + 15.0) / 30.0; }
        double gainDecibels (double shown) const { return plain ? shown : shown * 60.0 + 18.0; }

        Controls expected (const Settings& s) const
        {
            return { { "Power", { 0, 1, 1, s.power, true } },
                     { "Phase", { 0, 1, 0, s.phase, true } },
                     { "High pass", { 0, 1, 0, s.highPass, true } },
                     { "Gain", { gain (18), gain (78), gain (48), gain (s.gain), false } },
                     { "High Shelf Gain", { highShelf (-15), highShelf (15), highShelf (0), highShelf (s.highShelf), false } },
                     { "Trim Gain", { trim (-30), trim (30), trim (0), trim (s.trim), false } } };
        }
    };

    class ArdourControls : public ArdourSession, public ::testing::WithParamInterface<const char*>
    {
    protected:
        /** Ardour's six controls against the settings: range, default and
            value, each within what a float holds of it.
        */
        void expectShows (const std::map<std::string, Controls>& reported, const std::string& tag, const Settings& settings)
        {
            SCOPED_TRACE ("controls at \"" + tag + "\"");
            const auto found = reported.find (tag);
            ASSERT_NE (found, reported.end()) << "Ardour reported no controls";
            for (const auto& [label, want] : units.expected (settings))
            {
                const auto shown = found->second.find (label);
                ASSERT_NE (shown, found->second.end()) << label << " is not among Ardour's controls";
                const auto& got = shown->second;
                const double tolerance = 1.0e-5 * std::max (1.0, std::abs (want.upper - want.lower));
                EXPECT_NEAR (got.lower, want.lower, tolerance) << label << ": lowest";
                EXPECT_NEAR (got.upper, want.upper, tolerance) << label << ": highest";
                EXPECT_NEAR (got.normal, want.normal, tolerance) << label << ": default";
                EXPECT_NEAR (got.value, want.value, tolerance) << label << ": value";
                if (want.toggled)
                    EXPECT_TRUE (got.toggled) << label << " is a switch";
            }
        }

        /** The export of a step against the renderer's output for its settings. */
        void expectSounds (const std::string& file, const Settings& settings)
        {
            const auto arguments = settings.renderArguments();
            std::string key;
            for (const auto& a : arguments)
                key += a + "\n";
            auto& reference = references[key];
            if (reference.empty())
                reference = rendered (root.getChildFile ("out"), input, arguments);
            ASSERT_FALSE (reference.empty()) << "corvel-render";
            expectMatches (root.getChildFile ("out/exports").getChildFile (file + ".wav"), reference, file.c_str());
        }

        const std::string format = GetParam();
        const Units units{ format == "lv2" };
        const Channels input = testSignal (2);
        std::map<std::string, Channels> references;
    };
} // namespace

// What Ardour's controls show is what the plug-in runs with: on a fresh
// insert, after a value set through them, after the session is saved and
// loaded again, and after what a user does through Ardour: a lane in Touch
// or Latch mode while the transport rolls, a nudge of a control, resetting
// to defaults, an Ardour preset saved and loaded, each factory preset, and
// the track duplicated. Every step is exported and compared with
// corvel-render of the settings the controls show.
TEST_P (ArdourControls, ShowWhatThePluginRunsWith)
{
    const auto inputFile = root.getChildFile ("in.wav");
    ASSERT_TRUE (writeFloatWav (inputFile, input));
    const auto session = root.getChildFile ("sessions/corvel");
    const auto exports = "CORVEL_EXPORT_DIR=" + root.getChildFile ("out/exports").getFullPathName().toStdString();

    ASSERT_TRUE (runStage ("session", { "CORVEL_INPUT=" + inputFile.getFullPathName().toStdString() }, session).contains ("RESULT done"));

    Settings defaults, set;
    set.gain = 63.0;
    const auto first = runStage ("controls", { "CORVEL_PLUGIN=" + format, "CORVEL_PARAMS=" + ardourParameters (format), exports }, session);
    ASSERT_TRUE (first.contains ("RESULT done"));
    const auto live = controlsIn (first);
    expectShows (live, "fresh", defaults);
    expectShows (live, "set", set);
    expectSounds ("set", set);

    /** One step in an Ardour of its own, from the session saved above. */
    auto step = [&] (const std::string& name, const Settings& expected)
    {
        SCOPED_TRACE (name);
        const auto lines = runStage ("agree", { "CORVEL_STEP=" + name, exports }, session);
        if (! lines.contains ("RESULT done"))
            return Controls{};
        const auto shown = controlsIn (lines);
        expectShows (shown, name, expected);
        expectSounds (juce::String (name).replaceCharacters ("= ", "__").toStdString(), expected);
        return shown.count (name) != 0 ? shown.at (name) : Controls{};
    };

    for (const char* name : { "reload", "touch", "touch-play", "latch", "latch-play" })
        step (name, set);

    // A hundredth of the range up, as Ardour's knobs step: what it shows
    // then is what is rendered.
    auto nudged = set;
    nudged.gain = 63.6;
    const auto afterNudge = step ("nudge", nudged);
    if (afterNudge.count ("Gain") != 0)
        EXPECT_NEAR (units.gainDecibels (afterNudge.at ("Gain").value), 63.6, 1.0e-4) << "the nudge starts from what runs";

    // Ardour's VST3 host (7.3) waits for its own GUI thread when a JUCE
    // VST3 reloads its values after a user preset's state, which the
    // headless session tool never runs: the step would hang there.
    if (format == "lv2")
        step ("ardour-preset", set);

    step ("reset", defaults);

    // A VST3's programs are one parameter, and JUCE's wrapper ignores a
    // host setting it to the program already chosen: after a reload (the
    // first program) choosing "Default" changes nothing there.
    for (const char* p : { "Default", "Subtle", "Sweetness", "Dull", "All the way", "No rumble" })
        if (format == "lv2" || juce::String (p) != "Default")
            step (std::string ("program=") + p, program (p));
    step ("duplicate", set);

    RecordProperty ("ardour_crashes_retried", crashes);
}

// A session saved before the LV2 had control ports holds no values for
// them: it loads with the settings its state holds, and the plug-in's
// controls then show their defaults until the user moves them (or opens
// Corvel's editor, which tells the host what runs).
TEST_F (ArdourSession, SessionFromBeforeTheControlPortsLoadsWithItsSettings)
{
    const auto input = testSignal (2);
    const auto inputFile = root.getChildFile ("in.wav");
    ASSERT_TRUE (writeFloatWav (inputFile, input));
    const auto session = root.getChildFile ("sessions/corvel");
    const auto exports = "CORVEL_EXPORT_DIR=" + root.getChildFile ("out/exports").getFullPathName().toStdString();
    ASSERT_TRUE (runStage ("session", { "CORVEL_INPUT=" + inputFile.getFullPathName().toStdString() }, session).contains ("RESULT done"));
    ASSERT_TRUE (runStage ("controls", { "CORVEL_PLUGIN=lv2", "CORVEL_PARAMS=Gain=63", exports }, session).contains ("RESULT done"));
    ASSERT_TRUE (runStage ("agree", { "CORVEL_STEP=old-session", exports }, session).contains ("RESULT done"));

    const auto reference = rendered (root.getChildFile ("out"), input, { "--set", "Gain=63" });
    ASSERT_FALSE (reference.empty()) << "corvel-render";
    expectMatches (root.getChildFile ("out/exports/old-session.wav"), reference, "old session");
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourControls, ::testing::Values ("lv2", "vst3"),
                          [] (const auto& info) { return juce::String (info.param).toUpperCase().toStdString(); });
