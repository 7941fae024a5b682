// Every input the fuzzers ever flagged (tests/fuzz/regressions), checked the
// way the fuzz targets check them.

#include "TestProcessors.h"
#include "fuzz/SettingsCheck.h"
#include "fuzz/StateCheck.h"
#include "qvk_gui_menu.h"

#include <gtest/gtest.h>

namespace
{
    // Lists only the files directly inside tests/fuzz/regressions whose names start with the
    // prefix. The search does not go into sub-folders, and the order is whatever the file system
    // gives.
    juce::Array<juce::File> findings (const juce::String& prefix)
    {
        // The folder is found from CORVEL_SOURCE_DIR rather than the working directory, so the
        // test finds the same files wherever it is run from.
        return juce::File (CORVEL_SOURCE_DIR)
            .getChildFile ("tests/fuzz/regressions")
            .findChildFiles (juce::File::findFiles, false, prefix + "*");
    }
} // namespace

TEST (FuzzRegressions, SavedStates)
{
    const auto files = findings ("state-");
    // Without this check, a renamed prefix or an empty folder would pass with zero iterations.
    ASSERT_FALSE (files.isEmpty());
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        // An empty string from statecheck::check means the input passed; any other text it returns
        // appears in the failure message.
        EXPECT_EQ (statecheck::check (input.getData(), input.getSize()), juce::String());
    }
}

TEST (FuzzRegressions, SettingsFiles)
{
    // Unlike SavedStates, there is no check that files exist, so with no settings- files this loop
    // runs zero times and the test passes.
    for (const auto& file : findings ("settings-"))
    {
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        // Each finding is read as text and parsed the way the plug-in reads its settings, and the
        // parsed choices must fall within what settingscheck allows.
        const auto choices = QVK::readSettingsText (juce::String::createStringFromData (input.getData(), (int) input.getSize()));
        EXPECT_TRUE (settingscheck::allowed (choices))
            << file.getFileName() << ": " << choices.knobMode << " " << choices.knobSensitivity << " " << choices.uiSize;
    }
}
