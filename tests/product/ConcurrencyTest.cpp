// The audio thread and the message thread at the same time, as in a host:
// run under the thread sanitizer (scripts/test --sanitize thread) this shows
// the processor shares nothing unsafely.

#include "editor/EditorFixture.h"

#include <atomic>
#include <random>
#include <thread>

TEST (Concurrency, AudioAndMessageThreadsTogether)
{
    editortest::ScopedSettingsFolder settings;
    CorvelProcessor processor;
    // Fixes two inputs and two outputs at 48 kHz with 256-sample blocks before preparing, matching
    // the 2-by-256 buffer that the audio thread fills.
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // These are shared by both threads, so they are atomic: stop ends the audio loop, clean drops
    // to false on any non-finite sample, and blocks counts the processed blocks.
    std::atomic<bool> stop{ false }, clean{ true };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            // Fixed seeds, 1 here and 2 on the message thread, keep each thread's random sequence
            // the same from run to run.
            std::mt19937 generator (1);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
            while (! stop)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, noise (generator));
                // Runs on this thread alone while the message thread below edits parameters,
                // switches programs and restores state.
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            clean = false;
                // Read at the end: more than 100 blocks shows the audio thread really overlapped
                // the three seconds of edits.
                ++blocks;
            }
        });

    std::mt19937 generator (2);
    std::uniform_real_distribution<double> value (0.0, 1.0);
    std::map<juce::String, float> lastSet;
    const auto until = juce::Time::getMillisecondCounter() + 3000;

    for (int round = 0; juce::Time::getMillisecondCounter() < until; ++round)
    {
        // A new editor each round builds and tears down its attachments while audio is running.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* corvel = dynamic_cast<CorvelEditor*> (editor.get());
        ASSERT_NE (corvel, nullptr);

        for (int step = 0; step < 20; ++step)
        {
            // Through the attachments, as a user's mouse would.
            auto* knob = EditorProbe::knobs (*corvel)[(int) (generator() % 3)];
            // Synchronous notification makes the attachment write the parameter before setValue
            // returns, so the value read back next is the one the parameter received.
            knob->setValue (value (generator), juce::sendNotificationSync);
            lastSet[knob->getComponentID()] = (float) knob->getValue();

            auto* toggle = EditorProbe::toggles (*corvel)[(int) (generator() % 3)];
            toggle->setToggleState (generator() % 2 == 0, juce::sendNotificationSync);
            lastSet[toggle->getComponentID()] = toggle->getToggleState() ? 1.0f : 0.0f;

            // Called directly instead of waiting for the editor's timer, so the meter is read on
            // every step.
            corvel->timerCallback(); // polls the meter
            EXPECT_TRUE (std::isfinite (processor.getMeterValue (0)));
        }

        // round % 6 walks through the six programs in turn; the state is then saved and loaded
        // back, all while blocks are being processed.
        processor.setCurrentProgram (round % 6);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        lastSet.clear(); // the program decided; what follows is set anew

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // The last values set, one per parameter, must be what the parameters hold.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* corvel = dynamic_cast<CorvelEditor*> (editor.get());
    for (auto* knob : EditorProbe::knobs (*corvel))
    {
        knob->setValue (value (generator), juce::sendNotificationSync);
        lastSet[knob->getComponentID()] = (float) knob->getValue();
    }
    for (auto* toggle : EditorProbe::toggles (*corvel))
    {
        toggle->setToggleState (generator() % 2 == 0, juce::sendNotificationSync);
        lastSet[toggle->getComponentID()] = toggle->getToggleState() ? 1.0f : 0.0f;
    }
    // Gives the audio thread about 50 ms of blocks with the final settings before it is stopped
    // and joined.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;
    audio.join();
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    EXPECT_TRUE (clean.load()) << "no non-finite output";
    EXPECT_GT (blocks.load(), 100);
    // lastSet keeps one entry per component ID, holding the last value given; convertFrom0to1
    // turns each stored normalised value back into the units the control showed.
    for (const auto& [id, v] : lastSet)
        EXPECT_NEAR (processor.findParameter (id)->convertFrom0to1 (processor.findParameter (id)->getValue()), v, 1e-6) << id;
}
