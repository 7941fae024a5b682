// The footer's preset bar on an open editor: the programs and the user's
// presets, what it shows as the settings move, and the A/B slots.

#include "EditorFixture.h"

using editortest::EditorFixture;

namespace
{
    /** Counts what the host hears of a processor. */
    struct HostEars : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            programChanges += details.programChanged ? 1 : 0;
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

        int parameterChanges = 0, programChanges = 0, gestures = 0;
    };

    struct PresetBarFixture : EditorFixture
    {
        QVK::PresetBar& bar() { return EditorProbe::presetBar (*editor); }
        QVK::PresetBox& box() { return EditorProbe::presetBar (*editor).presetBox(); }

        /** What the bar shows once its timer has run. */
        juce::String shown()
        {
            runMessageLoop (250);
            return bar().shownText();
        }

        float value (int index) { return parameter (index).getValue(); }

        void processABlock()
        {
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.prepareToPlay (48000.0, 64);
            processor.processBlock (buffer, midi);
        }

        juce::File presetFolder() const { return settings.root.getChildFile (".config/Quenmark/Presets/Corvel"); }

        /** A preset file as the store writes it, with one parameter's text changed. */
        void writePresetFile (const juce::String& name, float gain)
        {
            QVK::PresetStore store (presetFolder(), "Corvel", "3.0.0",
                                    { "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" });
            auto values = processor.getValues();
            values["Gain"] = gain;
            juce::String message;
            ASSERT_EQ (store.save (name, values, true, message), QVK::PresetStore::Outcome::done) << message;
        }
    };
} // namespace

// The six programs, then the user's presets under a heading, then the files
// that could not be read, listed but not to be chosen.
TEST_F (PresetBarFixture, ListsTheProgramsThenYourPresets)
{
    writePresetFile ("Mine", 0.75f);
    ASSERT_TRUE (presetFolder().getChildFile ("broken.qvkpreset").replaceWithText ("{ not json"));
    open();

    EXPECT_EQ (box().getTextWhenNothingSelected(), "No preset Selected");
    const char* programs[] = { "Default", "Subtle", "Sweetness", "Dull", "All the way", "No rumble" };
    ASSERT_EQ (box().getNumItems(), 8);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (box().getItemText (i), programs[i]);
        EXPECT_EQ (box().getItemId (i), i + 1);
    }
    EXPECT_EQ (box().getItemText (6), "Mine");
    EXPECT_TRUE (box().isItemEnabled (box().getItemId (6)));
    EXPECT_EQ (box().getItemText (7), "broken (damaged)");
    EXPECT_FALSE (box().isItemEnabled (box().getItemId (7)));

    // Another instance adds one while this editor is open: the list is read
    // again when it opens.
    writePresetFile ("Theirs", 0.25f);
    bar().refresh();
    EXPECT_EQ (box().getNumItems(), 9);
}

// Choosing a program on the panel does what the host's program list does,
// even before any audio ran, and the host hears of the program and of each
// parameter, without gestures.
TEST_F (PresetBarFixture, AProgramChosenThereIsAProgramChange)
{
    open();
    HostEars host;
    processor.addListener (&host);

    box().setSelectedId (6, juce::sendNotificationSync); // "No rumble"
    processor.removeListener (&host);

    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (value (CorvelParameters::highPass), 1.0f);
    EXPECT_EQ (value (CorvelParameters::gain), processor.getPreset (5).values[CorvelParameters::gain]);
    EXPECT_EQ (host.programChanges, 1);
    EXPECT_GE (host.parameterChanges, 4) << "every parameter that moved";
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (shown(), "No rumble");
}

// The bar follows whatever moves the settings: a program from the host's
// list, a value that leaves the program (marked), a restored state that
// equals a program or no preset at all.
TEST_F (PresetBarFixture, FollowsTheHost)
{
    open();
    processABlock(); // hosts' program changes count once audio has run
    processor.setCurrentProgram (2);
    EXPECT_EQ (shown(), "Sweetness");

    parameter (CorvelParameters::gain).setValueNotifyingHost (0.9f);
    EXPECT_EQ (shown(), "Sweetness *") << "a setting differs from the preset";

    juce::MemoryBlock custom;
    processor.getStateInformation (custom);
    processor.setCurrentProgram (3);
    juce::MemoryBlock dull;
    processor.getStateInformation (dull);

    processor.setStateInformation (custom.getData(), (int) custom.getSize());
    EXPECT_EQ (shown(), "") << "no preset holds these settings: the bar says \"No preset Selected\"";
    processor.setStateInformation (dull.getData(), (int) dull.getSize());
    EXPECT_EQ (shown(), "Dull") << "a restored state that equals a program";
}

// A user preset chosen from the list sets every parameter; saved from the
// bar it appears in the list, and the bar shows it.
TEST_F (PresetBarFixture, YourPresetsSaveAndLoad)
{
    writePresetFile ("Loud", 0.875f);
    open();
    box().setSelectedId (QVK::PresetBar::firstUserItem, juce::sendNotificationSync);
    EXPECT_EQ (value (CorvelParameters::gain), 0.875f);
    EXPECT_EQ (shown(), "Loud");

    parameter (CorvelParameters::trimGain).setValueNotifyingHost (0.25f);
    EXPECT_EQ (shown(), "Loud *");
    bar().perform (QVK::PresetBar::saveOver);
    EXPECT_EQ (shown(), "Loud");

    QVK::PresetStore store (presetFolder(), "Corvel", "3.0.0", { "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" });
    const auto listing = store.scan();
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].values.at ("Trim Gain"), 0.25f) << "saved over";
}

// A and B hold two sets of settings: switching changes every parameter as a
// program does and switching back undoes it; the slots go with the state.
TEST_F (PresetBarFixture, ABSlotsSwitchAndGoWithTheState)
{
    open();
    parameter (CorvelParameters::gain).setValueNotifyingHost (0.6f);
    processor.switchToSlot (QVK::BaseProcessor::slotB);
    EXPECT_EQ (value (CorvelParameters::gain), 0.6f) << "B starts as a copy";

    parameter (CorvelParameters::gain).setValueNotifyingHost (0.9f);
    parameter (CorvelParameters::power).setValueNotifyingHost (0.0f);
    processor.switchToSlot (QVK::BaseProcessor::slotA);
    EXPECT_EQ (value (CorvelParameters::gain), 0.6f);
    EXPECT_EQ (value (CorvelParameters::power), 1.0f);
    processor.switchToSlot (QVK::BaseProcessor::slotB);
    EXPECT_EQ (value (CorvelParameters::gain), 0.9f);
    EXPECT_EQ (value (CorvelParameters::power), 0.0f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    CorvelProcessor reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reopened.getActiveSlot(), QVK::BaseProcessor::slotB);
    EXPECT_EQ (reopened.getValues(), processor.getValues());
    reopened.switchToSlot (QVK::BaseProcessor::slotA);
    EXPECT_EQ (reopened.findParameter ("Gain")->getValue(), 0.6f) << "A came back with the session";

    juce::MemoryBlock again;
    reopened.switchToSlot (QVK::BaseProcessor::slotB);
    reopened.getStateInformation (again);
    EXPECT_EQ (again, state) << "saved as it was restored";

    processor.copyActiveSlotToOther();
    processor.switchToSlot (QVK::BaseProcessor::slotA);
    EXPECT_EQ (value (CorvelParameters::gain), 0.9f) << "B copied to A";

    // Without A/B used, the state is the parameters alone.
    CorvelProcessor fresh;
    juce::MemoryBlock plain;
    fresh.getStateInformation (plain);
    EXPECT_EQ (std::string (static_cast<const char*> (plain.getData()), plain.getSize()).find ("SLOTS"), std::string::npos);
}
