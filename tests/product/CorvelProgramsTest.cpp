/*
 * Checks the six programs of RecordingProcessor: the text each one gives every parameter, the rule
 * that the first program change before any audio is ignored, and the rule that the first
 * preparation arms that suppression again. It also checks that indices and names are clamped to
 * the list, that loading sends every value to the host without gestures, and that a processor with
 * no presets reports no programs. The values helper reads each created parameter's normalised
 * value by index, so whole states can be compared.
 */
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

// What each program shows a user in the host: every parameter's text.
TEST (CorvelPrograms, EachProgramSetsWhatTheHostShows)
{
    struct Expected
    {
        const char* name;
        const char* texts; // in host order
    };

    // Subtle shows the link at work: Gain 50.40 dB is 0.54, up 0.04, and Trim -2.40 dB is 0.46,
    // down 0.04. All the way puts Gain at 1 and Trim at 0, the ends of both ranges.
    const Expected table[] = {
        { "Default", "Power=On Phase=Off High pass=Off Gain=48.00 dB High Shelf Gain=0.00 dB Trim Gain=0.00 dB" },
        { "Subtle", "Power=On Phase=Off High pass=Off Gain=50.40 dB High Shelf Gain=1.35 dB Trim Gain=-2.40 dB" },
        { "Sweetness", "Power=On Phase=Off High pass=Off Gain=51.90 dB High Shelf Gain=3.45 dB Trim Gain=-4.50 dB" },
        { "Dull", "Power=On Phase=Off High pass=Off Gain=45.00 dB High Shelf Gain=-2.25 dB Trim Gain=3.90 dB" },
        { "All the way", "Power=On Phase=Off High pass=Off Gain=78.00 dB High Shelf Gain=0.00 dB Trim Gain=-30.0 dB" },
        { "No rumble", "Power=On Phase=Off High pass=On Gain=53.70 dB High Shelf Gain=0.60 dB Trim Gain=-5.70 dB" },
    };

    RecordingProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 6);
    // A block is processed first because a program change made before any audio is ignored.
    processOneBlock (p);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (p.getProgramName (i), table[i].name);
        EXPECT_EQ (p.getPreset (i).index, i);
        EXPECT_EQ (p.getPreset (i).numValues, 6);

        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        juce::StringArray texts;
        for (auto* parameter : p.getParameters())
            texts.add (parameter->getName (100) + "=" + parameter->getCurrentValueAsText());
        EXPECT_EQ (texts.joinIntoString (" "), table[i].texts);
    }
}

TEST (CorvelPrograms, TheFirstChangeBeforeAnyAudioIsIgnored)
{
    RecordingProcessor p;
    const auto defaults = values (p);

    p.setCurrentProgram (3);
    // The ignored call changes neither the program number nor any parameter value.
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
    // The values are still the defaults, where Gain 0.5 is 48 dB.
    EXPECT_EQ (parameter (p, CorvelParameters::gain).getValue(), 0.5f);

    p.setCurrentProgram (4); // one ignored call per arming
    // The second call loads program 4, All the way, whose Gain is 78 dB, normalised to 1.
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

    // 99 clamps to the last program, No rumble, the only one with High pass on; below, -1 clamps
    // to Default, which turns High pass off again.
    p.setCurrentProgram (99);
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (parameter (p, CorvelParameters::highPass).getValue(), 1.0f);

    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (parameter (p, CorvelParameters::highPass).getValue(), 0.0f);

    EXPECT_EQ (p.getProgramName (2), "Sweetness");
    // Names clamp the same way as indices: 17 gives the last name and -3 gives the first.
    EXPECT_EQ (p.getProgramName (17), "No rumble");
    EXPECT_EQ (p.getProgramName (-3), "Default");

    // Renaming is ignored, so the program names stay fixed.
    p.changeProgramName (1, "Mine");
    EXPECT_EQ (p.getProgramName (1), "Subtle");
}

TEST (CorvelPrograms, LoadingSendsValuesWithoutGestures)
{
    RecordingProcessor p;
    processOneBlock (p);
    HostListener host (p);

    p.setCurrentProgram (1);

    // Loading a program sends values only, so a host never sees a gesture begin or end.
    EXPECT_EQ (host.gestureBegins, 0);
    EXPECT_EQ (host.gestureEnds, 0);
    // Every parameter of the preset is sent, moved or not.
    ASSERT_EQ (host.values.size(), 6u);
    for (int j = 0; j < 6; ++j)
    {
        // Values arrive in parameter order and equal the preset's stored normalised values.
        EXPECT_EQ (host.values[(size_t) j].first, parameter (p, j).getParameterIndex());
        EXPECT_EQ (host.values[(size_t) j].second, p.getPreset (1).values[(size_t) j]);
    }
}

TEST (CorvelPrograms, AProcessorWithoutProgramsIgnoresProgramCalls)
{
    // Builds a minimal processor with one float parameter and no presets. It sets the engine
    // first, then builds the parameters, the state tree and the presets, in that order.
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
    // With no programs, createEditor gives JUCE's generic editor.
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).get())
                   != nullptr,
               true);
}
