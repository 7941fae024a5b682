/*
 * Tests how the editor's settings file is read and written. `readSettingsFile` is given many
 * texts, valid and broken, and each key must come back as its choice or its default. An editor
 * opened through `EditorFixture` must then apply the saved choices at start and leave the file
 * untouched while only reading. Each menu choice must write the whole file, and a failed write
 * must keep the previous file. The folder comes from `ScopedSettingsFolder` or the fixture's
 * `settings`, both used through `write` and `settingsFile`.
 */
#include "editor/EditorFixture.h"
#include "editor/EditorProbe.h"

#include <sys/resource.h>

#include <csignal>

using editortest::EditorFixture;
using editortest::ScopedSettingsFolder;

TEST (SettingsFile, ReadsEachKeyOrItsDefault)
{
    // Expected choices as integers; the rows that fail to parse show the defaults: knob mode 1,
    // sensitivity 3, size 8.
    struct Case
    {
        const char* text;
        int knobMode, sensitivity, size;
    };
    // Each key falls back on its own, so one bad key leaves the others applied. In row two,
    // "Circular" in the wrong case gives 1, while "medium" and "xxl" still give 4 and 11.
    // Non-objects, empty text and truncated JSON give all defaults.
    const Case cases[] = {
        { R"({"knob_mode": "circular", "knob_sensitivity": "low", "gui_size": "xl"})", 2, 5, 10 },
        { R"({"knob_mode": "Circular", "knob_sensitivity": "medium", "gui_size": "xxl"})", 1, 4, 11 },
        { R"({"gui_size": "huge"})", 1, 3, 8 },
        { R"({"gui_size": 5, "knob_mode": ["circular"]})", 1, 3, 8 },
        { R"({"gui_size": "xs", "extra": 1})", 1, 3, 6 },
        { R"({"gui_size": "s"})", 1, 3, 7 },
        { R"({"gui_size": "l", "knob_sensitivity": "Low"})", 1, 3, 9 },
        { R"(["circular", "low", "xl"])", 1, 3, 8 },
        { "knob_mode = circular", 1, 3, 8 },
        { "", 1, 3, 8 },
        { R"({"knob_mode": "circular", )", 1, 3, 8 },
        // Found by fuzzing: JUCE's JSON parser overflows on very long numbers.
        { R"({"n": 44444444444444444444444444, "gui_size": "xl", "knob_mode": "circular"})", 2, 3, 10 },
        { R"({"gui_size": 123456789012345678901234567890})", 1, 3, 8 },
        { R"({"gui_size": "xl", "note": "run 1234567890123 of 2"})", 1, 3, 10 },
    };

    // One folder serves every case; each write replaces the file before it is read.
    ScopedSettingsFolder folder;
    for (const auto& k : cases)
    {
        folder.write (k.text);
        const auto choices = QVK::readSettingsFile (folder.settingsFile());
        EXPECT_EQ (choices.knobMode, k.knobMode) << k.text;
        EXPECT_EQ (choices.knobSensitivity, k.sensitivity) << k.text;
        EXPECT_EQ (choices.uiSize, k.size) << k.text;
    }

    // A directory put where the settings file should be.
    folder.settingsFile().deleteFile();
    folder.settingsFile().createDirectory();
    EXPECT_EQ (QVK::readSettingsFile (folder.settingsFile()).uiSize, 8) << "a folder in its place reads as no file";
    // A `File` with no path reads as all defaults too.
    EXPECT_EQ (QVK::readSettingsFile (juce::File()).knobMode, 1);
}

TEST_F (EditorFixture, OpensWithDefaultsAndWritesNothingWithoutAFile)
{
    open();
    for (auto* k : EditorProbe::knobs (*editor))
    {
        EXPECT_EQ (k->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        // 215 is the drag sensitivity of the default "medium" setting; the low setting gives 370
        // below.
        EXPECT_EQ (k->getMouseDragSensitivity(), 215);
    }
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_FALSE (settings.settingsFile().exists());
    // The menu writes to the same path the fixture reads from.
    EXPECT_EQ (EditorProbe::menu (*editor).getSettingsFile(), settings.settingsFile());
}

TEST_F (EditorFixture, AppliesEverySavedChoiceAtStart)
{
    settings.write (R"({"knob_mode": "circular", "knob_sensitivity": "low", "gui_size": "xl"})");
    open();
    for (auto* k : EditorProbe::knobs (*editor))
    {
        EXPECT_EQ (k->getSliderStyle(), juce::Slider::Rotary);
        EXPECT_EQ (k->getMouseDragSensitivity(), 370);
    }
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
    EXPECT_EQ (EditorProbe::menu (*editor).getChoices().knobMode, QVK::Menu::circular);
    EXPECT_EQ (EditorProbe::menu (*editor).getChoices().knobSensitivity, QVK::Menu::low);
    EXPECT_EQ (EditorProbe::menu (*editor).getChoices().uiSize, QVK::Menu::sizeXL);
    // The file stays in the compact one-line form the test wrote; a rewrite would produce the
    // indented form shown further down.
    EXPECT_EQ (settings.settingsFile().loadFileAsString(), R"({"knob_mode": "circular", "knob_sensitivity": "low", "gui_size": "xl"})")
        << "reading never rewrites";
}

TEST_F (EditorFixture, ChoosingAPreferenceWritesTheWholeFile)
{
    // The parent folder is absent beforehand, so the first write must create it.
    ASSERT_FALSE (settings.settingsFile().getParentDirectory().exists());
    open();
    // `handleResult` takes a menu item id. The written file carries all three keys, with the
    // untouched ones at their defaults "linear" and "m", in CRLF lines with two-space indents.
    EditorProbe::menu (*editor).handleResult (QVK::Menu::low);

    // The Quenmark folder is created on the first write.
    EXPECT_EQ (settings.settingsFile().loadFileAsString(),
               "{\r\n  \"knob_mode\": \"linear\",\r\n  \"knob_sensitivity\": \"low\",\r\n  \"gui_size\": \"m\"\r\n}");

    EditorProbe::menu (*editor).handleResult (QVK::Menu::sizeXL);
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
    EXPECT_EQ (settings.settingsFile().loadFileAsString(),
               "{\r\n  \"knob_mode\": \"linear\",\r\n  \"knob_sensitivity\": \"low\",\r\n  \"gui_size\": \"xl\"\r\n}");

    settings.settingsFile().deleteFile();
    // Result 0 writes nothing, even though the file was just deleted.
    EditorProbe::menu (*editor).handleResult (0); // dismissed
    EXPECT_FALSE (settings.settingsFile().exists());
}

TEST_F (EditorFixture, AFailedWriteKeepsThePreviousFile)
{
    const juce::String previous = R"({"knob_mode": "circular", "knob_sensitivity": "medium", "gui_size": "s"})";
    settings.write (previous);
    open();

    // A file-size limit makes the write come up short, whoever runs the test.
    rlimit old{};
    getrlimit (RLIMIT_FSIZE, &old);
    // Ignoring `SIGXFSZ` makes an oversized write fail with an error instead of ending the test
    // process.
    auto* oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // 16 bytes is far shorter than the whole file, so the write cannot complete.
    tight.rlim_cur = 16;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);

    EditorProbe::menu (*editor).handleResult (QVK::Menu::low);

    // The limit and handler are restored before the checks, so later file writes in this process
    // are not cut short.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (settings.settingsFile().loadFileAsString(), previous);
    EXPECT_EQ (EditorProbe::menu (*editor).getChoices().knobSensitivity, QVK::Menu::low) << "the choice still applies to the open editor";
    // Exactly one file in the folder: the settings file itself.
    EXPECT_EQ (settings.settingsFile()
                   .getParentDirectory()
                   .findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no)
                   .size(),
               1)
        << "no temporary file left behind";
}
