// Every input the fuzzers ever flagged (tests/fuzz/regressions), checked the
// way the fuzz targets check them.

#include "TestProcessors.h"
#include "qvk_gui_menu.h"

#include <gtest/gtest.h>

namespace
{
    juce::Array<juce::File> findings (const juce::String& prefix)
    {
        return juce::File (CORVEL_SOURCE_DIR)
            .getChildFile ("tests/fuzz/regressions")
            .findChildFiles (juce::File::findFiles, false, prefix + "*");
    }

    juce::MemoryBlock restoreAndSave (const void* data, size_t size)
    {
        CorvelProcessor processor;
        processor.setStateInformation (data, (int) size);
        for (auto* p : processor.getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f) << p->getName (100);

        processor.setPlayConfigDetails (2, 2, 48000.0, 64);
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)));

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return saved;
    }
} // namespace

TEST (FuzzRegressions, SavedStates)
{
    const auto files = findings ("state-");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        const auto saved = restoreAndSave (input.getData(), input.getSize());
        const auto again = restoreAndSave (saved.getData(), saved.getSize());
        EXPECT_EQ (again, saved) << "restores deterministically:\n"
                                 << juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 8) << "\n"
                                 << juce::String::fromUTF8 ((const char*) again.getData() + 8, (int) again.getSize() - 8);
    }
}

TEST (FuzzRegressions, SettingsFiles)
{
    for (const auto& file : findings ("settings-"))
    {
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        const auto choices = QVK::readSettingsText (juce::String::createStringFromData (input.getData(), (int) input.getSize()));
        EXPECT_TRUE (choices.knobMode == 1 || choices.knobMode == 2) << file.getFileName();
        EXPECT_TRUE (choices.knobSensitivity >= 3 && choices.knobSensitivity <= 5) << file.getFileName();
        EXPECT_TRUE (choices.uiSize >= 6 && choices.uiSize <= 11) << file.getFileName();
    }
}
