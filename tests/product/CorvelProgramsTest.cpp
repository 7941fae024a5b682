#include <gtest/gtest.h>

#include "TestProcessors.h"

namespace
{
    std::vector<float> values (QVK::BaseProcessor& p)
    {
        std::vector<float> v;
        for (int i = 0; i < p.getNumParametersCreated(); ++i)
            v.push_back (parameter (p, i).getValue());
        return v;
    }
} // namespace

TEST (CorvelPrograms, FactoryTableByIndex)
{
    struct Expected
    {
        const char* name;
        std::vector<float> values; // Power, High pass, Phase, Gain, Trim, High Shelf
    };

    const Expected table[] = {
        { "Default", { 1, 0, 0, 0.5f, 0.5f, 0.5f } },         { "Subtle", { 1, 0, 0, 0.54f, 0.46f, 0.545f } },
        { "Sweetness", { 1, 0, 0, 0.565f, 0.425f, 0.615f } }, { "Dull", { 1, 0, 0, 0.45f, 0.565f, 0.425f } },
        { "All the way", { 1, 0, 0, 1.0f, 0.0f, 0.5f } },     { "No rumble", { 1, 1, 0, 0.595f, 0.405f, 0.52f } },
    };

    RecordingProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 6);
    processOneBlock (p);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (p.getProgramName (i), table[i].name);
        EXPECT_EQ (p.getPreset (i).index, i);
        EXPECT_EQ (p.getPreset (i).numValues, 6);

        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_EQ (values (p), table[i].values) << table[i].name;
    }
}

TEST (CorvelPrograms, TheFirstChangeBeforeAnyAudioIsIgnored)
{
    RecordingProcessor p;
    const auto defaults = values (p);

    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (values (p), defaults);

    processOneBlock (p);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.getParameters()[3]->getCurrentValueAsText(), "45.00 dB"); // "Dull"
}

TEST (CorvelPrograms, TheFirstPreparationArmsTheSuppressionAgain)
{
    RecordingProcessor p;
    p.setCurrentProgram (0);       // ignored, clears the flag
    p.prepareToPlay (48000.0, 64); // first preparation sets it again
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (parameter (p, CorvelParameters::gain).getValue(), 0.5f);

    p.setCurrentProgram (4); // one ignored call per arming
    EXPECT_EQ (parameter (p, CorvelParameters::gain).getValue(), 1.0f);

    p.prepareToPlay (44100.0, 64); // later preparations do not arm it
    processOneBlock (p);
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 4);
    EXPECT_EQ (parameter (p, CorvelParameters::gain).getValue(), 1.0f);
    EXPECT_EQ (parameter (p, CorvelParameters::trimGain).getValue(), 0.0f);
}

TEST (CorvelPrograms, IndicesAreClampedAndNamesToo)
{
    RecordingProcessor p;
    processOneBlock (p);

    p.setCurrentProgram (99);
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (parameter (p, CorvelParameters::highPass).getValue(), 1.0f);

    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (parameter (p, CorvelParameters::highPass).getValue(), 0.0f);

    EXPECT_EQ (p.getProgramName (2), "Sweetness");
    EXPECT_EQ (p.getProgramName (17), "No rumble");
    EXPECT_EQ (p.getProgramName (-3), "Default");

    p.changeProgramName (1, "Mine");
    EXPECT_EQ (p.getProgramName (1), "Subtle");
}

TEST (CorvelPrograms, LoadingSendsValuesWithoutGestures)
{
    RecordingProcessor p;
    processOneBlock (p);
    HostListener host (p);

    p.setCurrentProgram (1);

    EXPECT_EQ (host.gestureBegins, 0);
    EXPECT_EQ (host.gestureEnds, 0);
    // Every parameter of the preset is sent, moved or not.
    ASSERT_EQ (host.values.size(), 6u);
    for (int j = 0; j < 6; ++j)
    {
        EXPECT_EQ (host.values[(size_t) j].first, parameter (p, j).getParameterIndex());
        EXPECT_EQ (host.values[(size_t) j].second, p.getPreset (1).values[(size_t) j]);
    }
}

TEST (CorvelPrograms, AProcessorWithoutProgramsIgnoresProgramCalls)
{
    struct Bare : QVK::BaseProcessor
    {
        Bare()
        {
            setEngine (&engine);
            createParameters();
            createStateTree();
            createPresets();
        }
        void createParameters() override { createFloatParameter (0, "Level", 0.5f, nullptr, nullptr, false); }
        RecordingDsp engine;
    };

    Bare p;
    processOneBlock (p);
    p.setCurrentProgram (2);
    EXPECT_EQ (p.getNumPrograms(), 0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).get())
                   != nullptr,
               true);
}
