/*
 * Tests the settings menu and the code around it: menu items, ticks and callbacks, the knob style
 * switch, the preset listing written to a file, the About label and information text, and how
 * "Open Manual..." chooses between an installed file and a web address. The tests drive the menu
 * through handleResult with its item constants, as a chosen entry would. They read it back by
 * building the PopupMenu and walking its items. Settings live in a JSON file inside a temporary
 * settings folder. The manual test changes PATH and the data search variables for its own length
 * only.
 */
#include "editor/EditorFixture.h"
#include "editor/EditorProbe.h"

using editortest::EditorFixture;

namespace
{
    // Maps each item id to its tick state, searching submenus too because of the true argument;
    // items whose id is 0 are skipped, so only selectable items are counted.
    std::map<int, bool> ticks (const juce::PopupMenu& menu)
    {
        std::map<int, bool> result;
        for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
            if (i.getItem().itemID != 0)
                result[i.getItem().itemID] = i.getItem().isTicked;
        return result;
    }
} // namespace

TEST_F (EditorFixture, MenuItemsAndTicksFollowTheChoices)
{
    open();
    auto before = ticks (EditorProbe::menu (*editor).build());
    // Sixteen selectable items in all, and at the start exactly ids 1, 3 and 8 are ticked.
    ASSERT_EQ (before.size(), 16u);
    for (const auto& [id, ticked] : before)
        EXPECT_EQ (ticked, id == 1 || id == 3 || id == 8) << id;

    // These three choices move the ticks, so afterwards exactly ids 2, 4 and 11 are ticked, and
    // the desktop's global scale becomes 2, matching the "XXL (200%)" entry.
    EditorProbe::menu (*editor).handleResult (QVK::Menu::circular);
    EditorProbe::menu (*editor).handleResult (QVK::Menu::medium);
    EditorProbe::menu (*editor).handleResult (QVK::Menu::sizeXXL);
    auto after = ticks (EditorProbe::menu (*editor).build());
    for (const auto& [id, ticked] : after)
        EXPECT_EQ (ticked, id == 2 || id == 4 || id == 11) << id;
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 2.0f);

    // Names and layout of the top level.
    const auto menu = EditorProbe::menu (*editor).build();
    juce::StringArray top;
    // False here walks only the top level, writing each separator as "-" so the layout can be
    // compared as one string.
    for (juce::PopupMenu::MenuItemIterator i (menu, false); i.next();)
        top.add (i.getItem().isSeparator ? "-" : i.getItem().text);
    EXPECT_EQ (top.joinIntoString ("|"),
               "Knob Mode|Knob Sensitivity|GUI Size|-|Check for Updates...|Open Manual...|About...|-|Plugin/DAW Info...|Save Preset...");

    juce::StringArray sizes;
    // Size items are picked by id range, which takes sizeXS to sizeXXL to be consecutive ids in
    // display order.
    for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
        if (i.getItem().itemID >= QVK::Menu::sizeXS && i.getItem().itemID <= QVK::Menu::sizeXXL)
            sizes.add (i.getItem().text);
    EXPECT_EQ (sizes.joinIntoString ("|"), "XS (80%)|S (90%)|M (100%)|L (110%)|XL (150%)|XXL (200%)");
}

TEST_F (EditorFixture, CircularLeavesLinearVerticalSlidersAlone)
{
    open();
    // A vertical fader added by hand and bound to no parameter; both knob-mode choices must leave
    // its style as it is while every other knob changes.
    auto* fader = new QVK::Knob (CorvelPanel::picture ("NoPicture_png"), { 0, 0, 20, 80 });
    fader->setSliderStyle (juce::Slider::LinearVertical);
    editor->addKnob (fader, 40); // no parameter behind index 40: shown, not bound
    EXPECT_EQ (editor->getControlParameterIndex (*fader), -1);

    EditorProbe::menu (*editor).handleResult (QVK::Menu::circular);
    EXPECT_EQ (fader->getSliderStyle(), juce::Slider::LinearVertical);
    for (auto* k : EditorProbe::knobs (*editor))
    {
        if (k != fader)
        {
            EXPECT_EQ (k->getSliderStyle(), juce::Slider::Rotary);
        }
    }

    EditorProbe::menu (*editor).handleResult (QVK::Menu::linear);
    EXPECT_EQ (fader->getSliderStyle(), juce::Slider::LinearVertical);
    // Linear mode gives knobs RotaryHorizontalVerticalDrag, a rotary style with straight-line
    // dragging, not a linear slider style.
    EXPECT_EQ (EditorProbe::knobs (*editor)[0]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
}

// The listing reads the processor's parameters: no editor needed.
TEST_F (EditorFixture, PresetFileListsKnobsAndSwitches)
{
    // Nine lines of old text first, so the check shows the file is replaced whole rather than
    // overwritten line by line.
    const auto file = settings.root.getChildFile ("My preset.h");
    file.replaceWithText (
        "old text that must not survive\nline two\nline three\nline four\nline five\nline six\nline seven\nline eight\nnine\n");

    QVK::writePresetFile (file, processor);
    // Lines end in CR LF; the three knobs are listed before the switches, and each switch shows
    // its number followed by its On or Off text.
    EXPECT_EQ (file.loadFileAsString(), "Preset for Corvel\r\n\r\nGain: 0.5\r\nHigh Shelf Gain: 0.5\r\nTrim Gain: 0.5\r\n"
                                        "High pass: 0 Off\r\nPhase: 0 Off\r\nPower: 1 On\r\n");

    // Worked: 0.123456789 prints as 0.123457, six significant digits, while exactly 0 and 1 print
    // bare with no decimal point.
    parameter (3).setValueNotifyingHost (0.123456789f);
    parameter (4).setValueNotifyingHost (1.0f);
    parameter (5).setValueNotifyingHost (0.0f);
    parameter (1).setValueNotifyingHost (1.0f);
    parameter (0).setValueNotifyingHost (0.0f);
    QVK::writePresetFile (file, processor);
    EXPECT_EQ (file.loadFileAsString(), "Preset for Corvel\r\n\r\nGain: 0.123457\r\nHigh Shelf Gain: 0\r\nTrim Gain: 1\r\n"
                                        "High pass: 1 On\r\nPhase: 0 Off\r\nPower: 0 Off\r\n");
    EXPECT_EQ (settings.root.findChildFiles (juce::File::findFiles, false, "*.h").size(), 1)
        << "exactly the chosen file, no extension added";
    EXPECT_TRUE (file.existsAsFile());
}

// The menu alone, without an editor: it reads the settings file, raises a
// callback for each choice and command, and writes the file.
TEST (Menu, RaisesACallbackForEachChoiceAndWritesTheFile)
{
    editortest::ScopedSettingsFolder settings;
    const auto file = settings.root.getChildFile ("settings.json");
    // Compact stored settings; restore must fire one callback per setting and leave this text
    // unchanged byte for byte.
    file.replaceWithText (R"({"knob_mode": "circular", "knob_sensitivity": "medium", "gui_size": "l"})");

    QVK::Menu menu (file, "Corvel");
    juce::StringArray heard;
    menu.onKnobStyle = [&] (juce::Slider::SliderStyle style) { heard.add (style == juce::Slider::Rotary ? "circular" : "linear"); };
    menu.onKnobSensitivity = [&] (int pixels) { heard.add (juce::String (pixels)); };
    menu.onGuiScale = [&] (float scale) { heard.add (juce::String (scale)); };
    menu.onShowAbout = [&] { heard.add ("about"); };
    menu.onShowInfo = [&] { heard.add ("info"); };

    menu.restore();
    // Worked: circular reports Rotary, medium sensitivity gives 290 pixels, and gui_size l gives
    // scale 1.1, fired in that order.
    EXPECT_EQ (heard.joinIntoString (" "), "circular 290 1.1");
    EXPECT_EQ (file.loadFileAsString(), R"({"knob_mode": "circular", "knob_sensitivity": "medium", "gui_size": "l"})")
        << "restoring writes nothing";

    heard.clear();
    // Three choices and two commands, each firing its own callback in order: low gives 370 pixels
    // and XXL scale 2. The file is then rewritten as indented JSON with CR LF line ends.
    for (int item : { QVK::Menu::linear, QVK::Menu::low, QVK::Menu::sizeXXL, QVK::Menu::showAbout, QVK::Menu::showInfo })
        menu.handleResult (item);
    EXPECT_EQ (heard.joinIntoString (" "), "linear 370 2 about info");
    EXPECT_EQ (file.loadFileAsString(),
               "{\r\n  \"knob_mode\": \"linear\",\r\n  \"knob_sensitivity\": \"low\",\r\n  \"gui_size\": \"xxl\"\r\n}");
}

TEST_F (EditorFixture, AboutLabelAndInformationText)
{
    open();
    auto& label = EditorProbe::about (*editor).versionLabel;
    const juce::String version = QVK_PRODUCT_VERSION, build = QVK_BUILD_NUMBER;
    EXPECT_EQ (label.getText(), "VERSION " + version + " BUILD " + build);
    // The label is 14 pixels high with a font of height 14, yet its width must lie within one
    // pixel of the text's width measured at height 16.
    EXPECT_EQ (label.getFont().getHeight(), 14.0f);
    EXPECT_EQ (label.getFont().getTypefaceName(), "Source Sans Pro");
    EXPECT_EQ (label.getHeight(), 14);
    const auto measured = juce::Font (label.getFont().getTypefacePtr()).withHeight (16.0f).getStringWidthFloat (label.getText());
    EXPECT_NEAR (label.getWidth(), std::ceil (measured), 1.0);
    EXPECT_GT (label.getWidth(), 100);

    // Before any preparation every figure is 0.
    const auto before = QVK::informationText (processor);
    // Before prepareToPlay the format reads Undefined and the channel, block size and rate figures
    // are all 0.
    EXPECT_TRUE (before.startsWith ("Plugin: Corvel\nVersion: " + version + " BUILD " + build + "\nFormat: Undefined\n\nOS: Linux "))
        << before;
    const auto system = before.fromFirstOccurrenceOf ("OS: Linux ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The kernel release that follows "OS: Linux " must begin with a digit.
    EXPECT_TRUE (juce::CharacterFunctions::isDigit (system[0])) << "kernel release: " << system;
    EXPECT_TRUE (before.contains ("\n\nHost: ")) << before;
    EXPECT_TRUE (before.endsWith (
        "\n\nChannel Config: 0-0\nBlocksize: 0 Samples\nSamplerate: 0 Hz\n\nLicence: GNU General Public License, version 3"))
        << before;

    // Worked: a rate of 44100.9 is shown as 44100 Hz, so the fraction is dropped rather than
    // rounded.
    processor.setPlayConfigDetails (2, 2, 44100.9, 480);
    processor.prepareToPlay (44100.9, 480);
    EXPECT_TRUE (QVK::informationText (processor).contains ("\n\nChannel Config: 2-2\nBlocksize: 480 Samples\nSamplerate: 44100 Hz\n\n"));
}

// "Open Manual..." opens the first installed manual it finds, through the
// system's opener (a stand-in here that writes down what it was given), and
// the web address only when none is installed. A folder's name reaches the
// opener as it is, never a shell.
TEST (Menu, OpensTheInstalledManualOrElseTheWebAddress)
{
    const juce::File root (juce::File::createTempFile ("manual"));
    const auto log = root.getChildFile ("opened.txt"), bin = root.getChildFile ("bin");
    bin.createDirectory();
    const auto opener = bin.getChildFile ("xdg-open");
    // The opener is placed first on PATH and appends each argument it receives, one per line, to
    // the log, so the test reads exactly what the menu passed.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);

    struct ScopedVariable
    {
        ScopedVariable (const char* n, const juce::String& value)
            : name (n)
            , old (juce::SystemStats::getEnvironmentVariable (n, {}))
        {
            setenv (n, value.toRawUTF8(), 1);
        }
        // Puts the variable back at scope end; an empty earlier value is treated as unset.
        ~ScopedVariable() { old.isEmpty() ? unsetenv (name) : setenv (name, old.toRawUTF8(), 1); }
        const char* name;
        juce::String old;
    };
    // The system folder's name carries shell syntax; if that name were ever run through a shell, a
    // file named pwned would appear, which the checks after the second lookup look for.
    const auto user = root.getChildFile ("user"), system = root.getChildFile ("system $(touch pwned)"), other = root.getChildFile ("other");
    ScopedVariable path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    ScopedVariable dataHome ("XDG_DATA_HOME", user.getFullPathName());
    ScopedVariable dataDirs ("XDG_DATA_DIRS", other.getFullPathName() + ":" + system.getFullPathName());

    // Four places in this order: one fixed path, then XDG_DATA_HOME, then each XDG_DATA_DIRS entry
    // in the order it is listed.
    const auto places = QVK::manualLocations ("Corvel");
    ASSERT_EQ (places.size(), 4);
    EXPECT_EQ (places[0].getFullPathName(), "/usr/Quenmark/Manuals/Corvel.pdf");
    EXPECT_EQ (places[1], user.getChildFile ("Quenmark/Manuals/Corvel.pdf"));
    EXPECT_EQ (places[2], other.getChildFile ("Quenmark/Manuals/Corvel.pdf"));
    EXPECT_EQ (places[3], system.getChildFile ("Quenmark/Manuals/Corvel.pdf"));

    editortest::ScopedSettingsFolder settings;
    QVK::Menu menu (settings.root.getChildFile ("settings.json"), "Corvel");
    // Clears the log, asks for the manual, then polls for up to 200 × 10 ms = 2 s for the opener
    // to write, plus 50 ms more so its write can finish.
    auto openedFor = [&]
    {
        log.deleteFile();
        menu.handleResult (QVK::Menu::openManual);
        for (int i = 0; i < 200 && ! log.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::Thread::sleep (50);
        return log.loadFileAsString().trim();
    };

    EXPECT_EQ (openedFor(), "https://quenmark.audio/downloads/manuals/Corvel.pdf") << "nothing installed";

    // Only the system copy exists, so it is chosen over the web address.
    places[3].create();
    EXPECT_EQ (openedFor(), places[3].getFullPathName()) << "the system's copy";
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists()) << "no shell ran the folder's name";
    EXPECT_FALSE (root.getChildFile ("pwned").exists());

    // With the user's copy also present it wins, because it comes earlier in the list than the
    // system copy.
    places[1].create();
    EXPECT_EQ (openedFor(), places[1].getFullPathName()) << "the user's copy first";

    // Removes the temporary tree; the three ScopedVariable destructors restore the environment
    // when the test returns.
    root.deleteRecursively();
}
