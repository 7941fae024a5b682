// The preset bar where users meet it: the Linux Standalone and jalv driven
// by the keyboard and the mouse under the test's X server, and the VST3 in
// JUCE's hosting following the host's programs. Settings are compared as
// parameter values: the same values sound the same (the Ardour and
// Audacity tests compare the plug-in's sound with corvel-render's for given
// settings).

#include <gtest/gtest.h>

// JUCE before the X11 headers, whose macros clash with its names.
#include <juce_audio_processors/juce_audio_processors.h>

#include "DesktopTools.h"
#include "ScopedHome.h"

#include <map>

namespace
{
    using hosttest::Process;
    using Values = std::map<juce::String, double>;

    void settle (int ms)
    {
        hosttest::waitUntil ([] { return false; }, ms);
    }

    /** A factory program's normalised values, as its preset holds them. */
    Values program (const char* name)
    {
        auto knob = [] (double dB, double lowest, double span) { return (double) (float) ((dB - lowest) / span); };
        auto corvel = [&] (bool highPass, double gain, double trim, double shelf) -> Values
        {
            return { { "Power", 1.0 },
                     { "Phase", 0.0 },
                     { "High pass", highPass ? 1.0 : 0.0 },
                     { "Gain", knob (gain, 18.0, 60.0) },
                     { "Trim Gain", knob (trim, -30.0, 60.0) },
                     { "High Shelf Gain", knob (shelf, -15.0, 30.0) } };
        };
        const std::map<std::string, Values> programs = { { "Subtle", corvel (false, 50.4, -2.4, 1.35) },
                                                         { "Sweetness", corvel (false, 51.9, -4.5, 3.45) } };
        return programs.at (name);
    }

    /** The values of a preset file the bar saved. */
    Values presetValues (const juce::File& file)
    {
        Values values;
        const auto json = juce::JSON::parse (file.loadFileAsString());
        if (auto* object = json["parameters"].getDynamicObject())
            for (const auto& p : object->getProperties())
                values[p.name.toString()] = (double) p.value;
        return values;
    }

    ::testing::AssertionResult sameValues (const Values& got, const Values& want)
    {
        for (const auto& [id, value] : want)
        {
            const auto found = got.find (id);
            if (found == got.end())
                return ::testing::AssertionFailure() << "no " << id;
            if ((float) found->second != (float) value)
                return ::testing::AssertionFailure() << id << " is " << found->second << ", not " << value;
        }
        return ::testing::AssertionSuccess();
    }

    /** Keys as a user presses them, a little apart. */
    void press (std::initializer_list<const char*> keys)
    {
        for (const auto* key : keys)
        {
            hosttest::pressKeys ({ key });
            settle (150);
        }
    }

    /** The preset bar's "Save as new preset..." from its button, the name typed. */
    void saveAs (const hosttest::Desktop& desktop, const char* name)
    {
        press ({ "space" }); // on the bar's button: its menu
        settle (300);
        press ({ "Down", "Return" });
        ASSERT_TRUE (hosttest::waitUntil ([&] { return ! desktop.named ("Save Preset").empty(); }, 10000)) << "the name dialog";
        settle (300);
        ASSERT_TRUE (hosttest::xdotool ({ "type", "--delay", "40", name }));
        press ({ "Return" });
        ASSERT_TRUE (hosttest::waitUntil ([&] { return desktop.named ("Save Preset").empty(); }, 10000));
        settle (300);
    }

    // The keyboard's way to the bar's controls from the panel: after the six
    // controls, the about hotspot and the banner.
    constexpr int tabsToList = 9;
} // namespace

// In the Standalone, with the keyboard alone: a program chosen from the
// list, saved as the user's preset; B chosen, another program there and
// saved; A again, saved once more. Each file holds the settings chosen.
TEST (PresetBarStandalone, ChooseSaveAndCompareWithTheKeyboard)
{
    hosttest::Desktop desktop;
    if (! desktop.isOpen())
        GTEST_SKIP() << "needs an X server";

    ScopedHome home;
    const auto presets = home.root.getChildFile (".config/Quenmark/Presets/Corvel");
    Process app ({ CORVEL_STANDALONE_PATH }, { "HOME=" + home.root.getFullPathName().toStdString() });
    hosttest::Window window;
    ASSERT_TRUE (hosttest::waitUntil (
        [&]
        {
            auto found = desktop.named ("Corvel");
            window = found.empty() ? hosttest::Window{} : found.front();
            return window.id != 0 && window.height > 198;
        },
        30000))
        << "the Standalone's window";
    settle (1500);

    // The panel sits at the bottom of the window: a click on its background
    // gives it the keyboard, and Tab walks to the list from there.
    const int panelTop = window.y + window.height - 198 - 1;
    auto toTheList = [&]
    {
        ASSERT_TRUE (hosttest::clickAt (window.x + 40, panelTop + 150));
        settle (300);
        for (int i = 0; i < tabsToList; ++i)
            press ({ "Tab" });
    };

    toTheList();
    press ({ "Down" }); // from Default to Subtle
    press ({ "Tab" });  // the bar's button
    saveAs (desktop, "First");

    toTheList();
    press ({ "Tab", "Tab", "Tab", "space" });                  // B
    press ({ "shift+Tab", "shift+Tab", "shift+Tab", "Down" }); // the list: Sweetness
    press ({ "Tab" });
    saveAs (desktop, "On B");

    toTheList();
    press ({ "Tab", "Tab", "space" }); // A
    press ({ "shift+Tab" });
    saveAs (desktop, "Back on A");
    app.stop (SIGTERM);

    const auto first = presets.getChildFile ("First.qvkpreset"), onB = presets.getChildFile ("On B.qvkpreset"),
               backOnA = presets.getChildFile ("Back on A.qvkpreset");
    for (const auto& f : { first, onB, backOnA })
        ASSERT_TRUE (f.existsAsFile()) << f.getFullPathName();
    EXPECT_TRUE (sameValues (presetValues (first), program ("Subtle")));
    EXPECT_TRUE (sameValues (presetValues (onB), program ("Sweetness")));
    EXPECT_TRUE (sameValues (presetValues (backOnA), program ("Subtle"))) << "A kept its settings while B was tried";
}
