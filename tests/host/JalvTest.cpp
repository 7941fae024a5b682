// Runs the built LV2 bundle in a real external host: jalv with its GTK
// interface, on a JACK server of the test's own with a dummy back end.

#include <gtest/gtest.h>

// JUCE before the X11 headers, whose macros clash with its names.
#include <juce_audio_processors/juce_audio_processors.h>

#include "DesktopTools.h"
#include "ScopedHome.h"

#include <map>
#include <optional>

namespace
{
    using hosttest::Process;

    /** A JACK server and a home folder of the test's own, and jalv run in them. */
    class Jalv : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! desktop.isOpen())
                GTEST_SKIP() << "needs an X server";

            jack = std::make_unique<Process> (
                std::vector<std::string>{ "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256" });
            ASSERT_TRUE (jack->started()) << "jackd";

            // A slow machine takes a while to bring the server up: ask it.
            const bool up = hosttest::waitUntil (
                [this]
                {
                    Process probe ({ "jack_lsp", "-s", server }, { "JACK_NO_START_SERVER=1" });
                    return jack->running() && probe.wait ({}, 5000) == 0;
                },
                20000);
            ASSERT_TRUE (up) << "jackd did not come up";
        }

        void TearDown() override
        {
            if (jalv != nullptr)
                EXPECT_EQ (jalv->stop (SIGTERM), 0) << "jalv exits cleanly";
            if (jack != nullptr)
                EXPECT_GE (jack->stop (SIGTERM), 0) << "jackd stops when asked";
        }

        /** jalv's console host with commands from a file, until it has read them all. */
        juce::StringArray runConsole (const std::vector<std::string>& options, const juce::String& commands)
        {
            const auto script = home.root.getChildFile ("commands.txt"), log = home.root.getChildFile ("console.log");
            script.replaceWithText (commands);
            std::vector<std::string> arguments{ "jalv" };
            arguments.insert (arguments.end(), options.begin(), options.end());
            arguments.push_back (CORVEL_LV2_URI);
            Process console (
                arguments, { "JACK_DEFAULT_SERVER=" + server, "LV2_PATH=" + lv2Path, "HOME=" + home.root.getFullPathName().toStdString() },
                log.getFullPathName().toStdString(), script.getFullPathName().toStdString());
            EXPECT_EQ (console.wait ({}, 30000), 0) << "jalv ends with its commands";
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            return lines;
        }

        void startJalv()
        {
            if (jalv != nullptr)
                EXPECT_EQ (jalv->stop (SIGTERM), 0) << "jalv exits cleanly";
            jalv = std::make_unique<Process> (std::vector<std::string>{ "jalv.gtk3", CORVEL_LV2_URI },
                                              std::vector<std::string>{ "JACK_DEFAULT_SERVER=" + server, "LV2_PATH=" + lv2Path,
                                                                        "HOME=" + home.root.getFullPathName().toStdString() });
            ASSERT_TRUE (jalv->started()) << "jalv.gtk3";
        }

        /** A preset saved from jalv's Presets menu (its first item), as the
            Turtle jalv writes: its control values and the plug-in's state.
        */
        juce::String saveJalvPreset (const juce::String& name)
        {
            auto settle = [] (int ms) { hosttest::waitUntil ([] { return false; }, ms); };
            const auto host = windows().host;
            if (! hosttest::clickAt (host.x + 70, host.y + 12))
                return "(cannot click jalv's Presets menu)";
            settle (500);
            hosttest::pressKeys ({ "Down", "Return" });
            if (! hosttest::waitUntil ([&] { return ! desktop.named ("Save Preset").empty(); }, 10000))
                return "(jalv's Save Preset dialog did not open)";
            settle (1000); // until GTK has laid the dialog out
            const auto dialog = desktop.named ("Save Preset").front();
            // There is no window manager to give the new window the keyboard,
            // which the plug-in's window may still hold.
            hosttest::xdotool ({ "windowfocus", std::to_string (dialog.id) });
            hosttest::clickAt (dialog.x + dialog.width / 2, dialog.y + 26); // its name field
            hosttest::xdotool ({ "type", "--delay", "30", name.toStdString() });
            settle (300);
            hosttest::pressKeys ({ "Return" });

            const auto saved = home.root.getChildFile ("Corvel_" + name + ".preset.lv2/" + name + ".ttl");
            if (! hosttest::waitUntil ([&] { return saved.existsAsFile() && saved.loadFileAsString().contains ("StateString"); }, 10000))
                return "(jalv wrote no " + saved.getFullPathName() + ")";
            return saved.loadFileAsString();
        }

        /** A control port's value in a preset's Turtle. */
        static std::optional<double> portValue (const juce::String& ttl, const juce::String& symbol)
        {
            const auto port = ttl.fromFirstOccurrenceOf ("lv2:symbol \"" + symbol + "\"", false, false);
            if (port.isEmpty())
                return {};
            return port.fromFirstOccurrenceOf ("pset:value", false, false).trimStart().getDoubleValue();
        }

        /** jalv's window and the plug-in's window inside it. */
        struct Windows
        {
            hosttest::Window host, plugin;
        };

        Windows windows() const
        {
            Windows w;
            for (const auto& top : desktop.named ("Corvel"))
            {
                // The plug-in's own window is the innermost one in jalv's.
                w.host = top;
                for (auto inner = desktop.largestChild (top.id); inner.id != 0; inner = desktop.largestChild (inner.id))
                    w.plugin = inner;
            }
            return w;
        }

        /** The plug-in window has the size, and jalv's window holds it with
            nothing cut off and no margin (jalv's menu bar sits above it).
        */
        ::testing::AssertionResult showsAt (int width, int height) const
        {
            const auto w = windows();
            const auto& p = w.plugin;
            const auto& h = w.host;
            if (p.width == width && p.height == height && p.x == h.x && p.x + p.width == h.x + h.width && p.y + p.height == h.y + h.height)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "plug-in window " << p.width << " x " << p.height << " at " << p.x << ", " << p.y
                                                 << "; jalv's window " << h.width << " x " << h.height << " at " << h.x << ", " << h.y;
        }

        bool waitForSize (int width, int height) const
        {
            return hosttest::waitUntil ([&] { return showsAt (width, height); }, 30000);
        }

        hosttest::Desktop desktop;
        const std::string server = "corvel-test-" + std::to_string (getpid());
        std::string lv2Path = CORVEL_LV2_FOLDER;
        ScopedHome home;
        std::unique_ptr<Process> jack, jalv;
    };
} // namespace

TEST_F (Jalv, RunsTheLv2WithItsWindowAndExitsCleanly)
{
    startJalv();
    EXPECT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    EXPECT_TRUE (jalv->running());
}

#ifdef CORVEL_DEB
// The bundle as the Debian package installs it, unpacked into a folder.
TEST_F (Jalv, RunsTheLv2FromTheDebianPackage)
{
    const auto unpacked = home.root.getChildFile ("unpacked");
    ASSERT_EQ (Process ({ "dpkg-deb", "-x", CORVEL_DEB, unpacked.getFullPathName().toStdString() }).wait ({}, 60000), 0);
    lv2Path = unpacked.getChildFile ("usr/lib/lv2").getFullPathName().toStdString();
    ASSERT_TRUE (unpacked.getChildFile ("usr/lib/lv2/Corvel.lv2/manifest.ttl").existsAsFile());

    startJalv();
    EXPECT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    EXPECT_TRUE (jalv->running());
}
#endif

// The window jalv makes takes the GUI size from the settings file, and
// follows a size chosen in the plug-in's own menu, growing and shrinking.
TEST_F (Jalv, WindowFollowsTheGuiSize)
{
    home.writeGuiSize ("xs");
    startJalv();
    ASSERT_TRUE (waitForSize (640, 158)) << "opened at XS: " << showsAt (640, 158).message();

    ASSERT_EQ (hosttest::chooseGuiSize (
                   desktop, [&] { return windows().plugin; }, 0.8, 5),
               "")
        << "XL from the menu";
    EXPECT_TRUE (waitForSize (1200, 297)) << "XS, then XL: " << showsAt (1200, 297).message();

    ASSERT_EQ (hosttest::chooseGuiSize (
                   desktop, [&] { return windows().plugin; }, 1.5, 3),
               "")
        << "M from the menu";
    EXPECT_TRUE (waitForSize (800, 198)) << "XL, then M: " << showsAt (800, 198).message();

    home.writeGuiSize ("xxl");
    startJalv();
    EXPECT_TRUE (waitForSize (1600, 396)) << "opened at XXL: " << showsAt (1600, 396).message();
}

// In jalv's window the panel takes the pointer and the keyboard as anywhere:
// a knob's value shows under the pointer; Tab reaches Gain, End turns it up.
TEST_F (Jalv, PanelTakesThePointerAndTheKeyboard)
{
    startJalv();
    ASSERT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    const auto window = windows().plugin;
    auto settle = [] (int ms) { hosttest::waitUntil ([] { return false; }, ms); };

    // The readout's place under Gain; the knob's upper half, clear of it.
    const juce::Rectangle<int> readoutArea (150, 128, 104, 30), gainKnob (128, 11, 148, 100);
    const auto before = desktop.pixels (window.id, readoutArea);
    hosttest::moveMouse (window.x + 202, window.y + 85);
    settle (400);
    EXPECT_NE (desktop.pixels (window.id, readoutArea), before) << "the readout shows under the pointer";

    ASSERT_TRUE (hosttest::clickAt (window.x + 40, window.y + 150));
    settle (1500); // until the readout has gone
    ASSERT_TRUE (hosttest::pressKeys ({ "Tab" }));
    settle (300);
    const auto knobBefore = desktop.pixels (window.id, gainKnob); // with its focus mark
    ASSERT_TRUE (hosttest::pressKeys ({ "End" }));
    settle (400);
    EXPECT_NE (desktop.pixels (window.id, gainKnob), knobBefore) << "the knob turned";
}

namespace
{
    /** The control values of each "controls" listing jalv printed, in order:
        "symbol = value" lines, a listing ended by jalv's prompt.
    */
    std::vector<std::map<std::string, double>> listings (const juce::StringArray& lines)
    {
        std::vector<std::map<std::string, double>> result (1);
        for (auto line : lines)
        {
            while (line.startsWith ("> "))
            {
                if (! result.back().empty())
                    result.emplace_back();
                line = line.substring (2);
            }
            if (line.matchesWildcard ("* = *", false))
                result.back()[line.upToFirstOccurrenceOf (" = ", false, false).toStdString()] =
                    line.fromFirstOccurrenceOf (" = ", false, false).getDoubleValue();
        }
        if (result.back().empty())
            result.pop_back();
        return result;
    }
} // namespace

// jalv shows Corvel's controls in their own units from the start, and a
// factory preset chosen in jalv sets them: dB for the knobs, 0 or 1 for the
// switches.
TEST_F (Jalv, ShowsTheControlsInTheirOwnUnits)
{
    const auto lines = runConsole ({ "-c", "gain=63" }, juce::String ("controls\npreset ") + CORVEL_LV2_URI + ":preset6\ncontrols\n");
    const auto shown = listings (lines);
    ASSERT_GE (shown.size(), 2u) << lines.joinIntoString ("\n");

    const std::map<std::string, double> set = { { "power", 1.0 }, { "phase", 0.0 },           { "high_pass", 0.0 },
                                                { "gain", 63.0 }, { "high_shelf_gain", 0.0 }, { "trim_gain", 0.0 } };
    const std::map<std::string, double> noRumble = { { "power", 1.0 }, { "phase", 0.0 },           { "high_pass", 1.0 },
                                                     { "gain", 53.7 }, { "high_shelf_gain", 0.6 }, { "trim_gain", -5.7 } };
    for (const auto& [symbol, value] : set)
        EXPECT_NEAR (shown.front().count (symbol) != 0 ? shown.front().at (symbol) : -999.0, value, 1.0e-4) << "at the start: " << symbol;
    for (const auto& [symbol, value] : noRumble)
        EXPECT_NEAR (shown.back().count (symbol) != 0 ? shown.back().at (symbol) : -999.0, value, 1.0e-4) << "No rumble: " << symbol;
}

// A knob turned in Corvel's own window reaches jalv as a write to its
// control port: a preset jalv saves then holds the value the plug-in runs
// with (its state), not the default.
TEST_F (Jalv, EditorMovesReachTheHostsControls)
{
    startJalv();
    ASSERT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    auto settle = [] (int ms) { hosttest::waitUntil ([] { return false; }, ms); };

    // The mouse wheel over Gain, as a user turns it.
    const auto plugin = windows().plugin;
    ASSERT_TRUE (hosttest::moveMouse (plugin.x + 202, plugin.y + 61));
    settle (300);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (hosttest::xdotool ({ "click", "4" }));
    settle (500);

    const auto ttl = saveJalvPreset ("turned");
    ASSERT_TRUE (ttl.contains ("StateString")) << ttl;

    // The host's control value, and the plug-in's own from its state.
    const auto hostGain = portValue (ttl, "gain");
    ASSERT_TRUE (hostGain.has_value()) << "no gain port in jalv's preset:\n" << ttl;

    juce::MemoryBlock state;
    ASSERT_TRUE (
        state.fromBase64Encoding (ttl.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false)));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr) << "the plug-in's state in jalv's preset";
    double position = -1.0;
    for (auto* param : xml->getChildIterator())
        if (param->getStringAttribute ("id") == "Gain")
            position = param->getDoubleAttribute ("value");

    EXPECT_GT (position, 0.5) << "the wheel turned Gain up";
    EXPECT_NEAR (*hostGain, (float) position * 60.0 + 18.0, 1.0e-4) << "jalv holds what the plug-in runs with";
}

// A program chosen in Corvel's own preset bar (with the keyboard: the list is
// reached with Tab, an arrow chooses) reaches every one of jalv's controls.
TEST_F (Jalv, AProgramChosenOnThePanelSetsEveryControl)
{
    startJalv();
    ASSERT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    auto settle = [] (int ms) { hosttest::waitUntil ([] { return false; }, ms); };

    const auto plugin = windows().plugin;
    ASSERT_TRUE (hosttest::clickAt (plugin.x + 40, plugin.y + 150)); // the panel takes the keyboard
    settle (300);
    for (int i = 0; i < 9; ++i) // the six controls, the about hotspot, the banner, the list
    {
        ASSERT_TRUE (hosttest::pressKeys ({ "Tab" }));
        settle (100);
    }
    for (int i = 0; i < 5; ++i) // Default, then down to No rumble
    {
        ASSERT_TRUE (hosttest::pressKeys ({ "Down" }));
        settle (150);
    }
    settle (500);

    const auto ttl = saveJalvPreset ("chosen");
    const std::pair<const char*, double> noRumble[] = { { "power", 1.0 }, { "phase", 0.0 },           { "high_pass", 1.0 },
                                                        { "gain", 53.7 }, { "high_shelf_gain", 0.6 }, { "trim_gain", -5.7 } };
    for (const auto& [symbol, value] : noRumble)
    {
        const auto shown = portValue (ttl, symbol);
        ASSERT_TRUE (shown.has_value()) << symbol << " in\n" << ttl;
        EXPECT_NEAR (*shown, value, 1.0e-4) << symbol;
    }
}
