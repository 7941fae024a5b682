/*
 * Tests the shared processor base through `RecordingProcessor`, whose `recorder` logs what reaches
 * the engine. It records prepare calls and their rate, block size and channel counts, parameter
 * changes as (index, value) pairs, process and bypass calls, and buffer pointers. `HostListener`
 * counts what the host is told: latency changes, gestures and values. Parameter changes are
 * checked only after `processOneBlock`, since they are checked as they reach the engine during
 * processing. The tests cover the bus layouts accepted, latency reporting, when values are
 * forwarded, in-place processing, bypass and `setParameterValue`.
 */
#include <gtest/gtest.h>

#include "TestProcessors.h"

#include <cmath>

using juce::AudioChannelSet;

namespace
{
    // One input bus and one output bus with the given channel sets.
    juce::AudioProcessor::BusesLayout layout (const AudioChannelSet& in, const AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }

    // Keeps only the parameter indices, so tests can compare the order of changes without their
    // values.
    std::vector<int> indices (const std::vector<std::pair<int, float>>& changes)
    {
        std::vector<int> result;
        for (auto& c : changes)
            result.push_back (c.first);
        return result;
    }
} // namespace

TEST (BaseProcessor, AcceptsMonoAndStereoOnEitherSide)
{
    RecordingProcessor p;

    struct Case
    {
        const char* name;
        AudioChannelSet in, out;
        bool accepted;
    };

    // Only mono and stereo are accepted, in any mix on the two sides. Two discrete channels are
    // refused although their count equals stereo, so the kind of set matters, not just the count.
    const Case cases[] = {
        { "mono to mono", AudioChannelSet::mono(), AudioChannelSet::mono(), true },
        { "stereo to stereo", AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { "mono to stereo", AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { "stereo to mono", AudioChannelSet::stereo(), AudioChannelSet::mono(), true },
        { "two discrete to mono", AudioChannelSet::discreteChannels (2), AudioChannelSet::mono(), false },
        { "mono to LCR", AudioChannelSet::mono(), AudioChannelSet::createLCR(), false },
        { "disabled input", AudioChannelSet::disabled(), AudioChannelSet::stereo(), false },
        { "disabled output", AudioChannelSet::stereo(), AudioChannelSet::disabled(), false },
        { "LCR", AudioChannelSet::createLCR(), AudioChannelSet::createLCR(), false },
        { "5.1", AudioChannelSet::create5point1(), AudioChannelSet::create5point1(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted) << c.name;

    // A layout with no input bus at all is also refused.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (AudioChannelSet::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInputBus));
}

// A VST3 host may keep sending the channel counts it first saw, whatever it
// asks for later: as a VST3, only stereo to stereo.
TEST (BaseProcessor, AsVst3AcceptsOnlyStereo)
{
    // As JUCE's VST3 wrapper creates its processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    const RecordingProcessor p;
    // Reset at once so processors made later in this process are not created as VST3.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (p.wrapperType, juce::AudioProcessor::wrapperType_VST3);

    const auto mono = AudioChannelSet::mono(), stereo = AudioChannelSet::stereo();
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    // The layouts the plain processor accepted with mono on either side are refused here.
    for (const auto& [in, out] : { std::pair{ mono, mono }, std::pair{ stereo, mono }, std::pair{ mono, stereo } })
        EXPECT_FALSE (p.checkBusesLayoutSupported (layout (in, out))) << in.getDescription() << " to " << out.getDescription();
}

TEST (BaseProcessor, FirstPreparationReportsTheLatencyOnceAndASecondIdenticalOneNothing)
{
    RecordingProcessor p;
    HostListener host (p);
    EXPECT_EQ (p.getLatencySamples(), 0) << "nothing before the first preparation";

    // Latency of 32 samples is reported on the first prepare. The default layout reaches the
    // engine as 2 in, 2 out.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 32);
    EXPECT_EQ (host.latencyChanges, 1);
    EXPECT_EQ (p.recorder->sampleRate, 48000.0);
    EXPECT_EQ (p.recorder->blockSize, 512);
    EXPECT_EQ (p.recorder->inputs, 2);
    EXPECT_EQ (p.recorder->outputs, 2);

    // An identical second prepare sends no new latency notice, yet the engine is still prepared
    // again.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (host.latencyChanges, 1);
    EXPECT_EQ (p.recorder->prepareCalls, 2); // the engine is prepared every time
    processOneBlock (p);
    EXPECT_TRUE (p.recorder->changes.empty()) << "an unchanged configuration sends nothing again";
}

TEST (BaseProcessor, ConfigurationChangeForwardsEveryParameterInIndexOrder)
{
    struct Case
    {
        const char* name;
        double rate;
        int block;
        bool mono;
        bool changed;
    };

    // Rates within a relative 2^-52 are equal: one ulp above 48000 is, two are not.
    const double oneUlpUp = std::nextafter (48000.0, 1e9);
    const double twoUlpsUp = std::nextafter (oneUlpUp, 1e9);

    const Case cases[] = {
        { "same settings", 48000.0, 512, false, false },        { "48000 plus one ulp", oneUlpUp, 512, false, false },
        { "48000 plus two ulps", twoUlpsUp, 512, false, true }, { "new sample rate", 44100.0, 512, false, true },
        { "new block size", 48000.0, 256, false, true },        { "new channel count", 48000.0, 512, true, true },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case; its first prepare and block must leave the recorder
        // empty, so only the second prepare can cause forwarding.
        RecordingProcessor p;
        p.prepareToPlay (48000.0, 512);
        processOneBlock (p);
        ASSERT_TRUE (p.recorder->changes.empty()) << "nothing moved yet";

        if (c.mono)
        {
            ASSERT_TRUE (p.setBusesLayout (layout (AudioChannelSet::mono(), AudioChannelSet::mono())));
        }

        p.prepareToPlay (c.rate, c.block);
        processOneBlock (p);
        // A changed configuration forwards all six parameters, indices 0 to 5, on the next block.
        const auto expected = c.changed ? std::vector<int>{ 0, 1, 2, 3, 4, 5 } : std::vector<int>{};
        EXPECT_EQ (indices (p.recorder->changes), expected) << c.name;

        // Cleared and run again: the full forwarding happens once, not on every block.
        p.recorder->changes.clear();
        processOneBlock (p);
        EXPECT_TRUE (p.recorder->changes.empty()) << c.name << ": sent once";
    }
}

TEST (BaseProcessor, ForwardsOnlyChangesOfAtLeastOneTenThousandth)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto& gain = parameter (p, CorvelParameters::gain);

    // About 0.00005 from the starting value, under the 0.0001 threshold, so nothing is sent.
    gain.setValueNotifyingHost (0.50005f);
    processOneBlock (p);
    EXPECT_TRUE (p.recorder->changes.empty());

    // 0.00011 away, so this change is sent with its exact value.
    gain.setValueNotifyingHost (0.50011f);
    processOneBlock (p);
    ASSERT_EQ (p.recorder->changes.size(), 1u);
    EXPECT_EQ (p.recorder->changes[0].first, CorvelParameters::gain);
    EXPECT_FLOAT_EQ (p.recorder->changes[0].second, 0.50011f);

    // The threshold counts from the value last sent, not the last seen.
    gain.setValueNotifyingHost (0.50015f);
    processOneBlock (p);
    EXPECT_EQ (p.recorder->changes.size(), 1u);
}

TEST (BaseProcessor, ChoicesReachTheEngineAsTheirIndex)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 64);

    // Flipping the phase switch on and off; the engine sees 1.0 and then 0.0, in that order.
    parameter (p, CorvelParameters::phase).setValueNotifyingHost (1.0f);
    processOneBlock (p);
    parameter (p, CorvelParameters::phase).setValueNotifyingHost (0.0f);
    processOneBlock (p);

    const std::vector<std::pair<int, float>> expected{ { CorvelParameters::phase, 1.0f }, { CorvelParameters::phase, 0.0f } };
    EXPECT_EQ (p.recorder->changes, expected);
}

TEST (BaseProcessor, ProcessesTheHostBufferInPlaceAndLeavesMidiAlone)
{
    RecordingProcessor p;
    p.prepareToPlay (44100.0, 16);

    // A double-precision buffer; sample i of channel ch holds 0.01·(i+1)·(ch+1).
    juce::AudioBuffer<double> buffer (2, 16);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 16; ++i)
            buffer.setSample (ch, i, 0.01 * (i + 1) * (ch + 1));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    p.processBlock (buffer, midi);

    // The engine's input and output pointers are both the host buffer's own channel array, so no
    // copy is made.
    EXPECT_EQ (p.recorder->lastInputs, (const void*) buffer.getArrayOfWritePointers());
    EXPECT_EQ (p.recorder->lastOutputs, p.recorder->lastInputs);
    // The last sample of channel 1 went in as 0.32 and comes back as 0.64, so the engine's output
    // landed in the host buffer.
    EXPECT_EQ (buffer.getSample (1, 15), 2 * 0.01 * 16 * 2);
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).getMessage().getNoteNumber(), 60);
}

TEST (BaseProcessor, HostBypassDelaysTheDrySignalByTheLatency)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    // Impulses at 5 and 7; with the 32-sample latency seen above, they must appear at 37 and 39.
    buffer.setSample (0, 5, 1.0f);
    buffer.setSample (1, 7, -0.5f);
    juce::MidiBuffer midi;

    p.processBlockBypassed (buffer, midi);

    // Bypass runs without calling the engine's processing.
    EXPECT_EQ (p.recorder->bypassCalls, 1);
    EXPECT_EQ (p.recorder->processCalls, 0);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), i == 37 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (buffer.getSample (1, i), i == 39 ? -0.5f : 0.0f) << i;
    }
}

TEST (BaseProcessor, BypassDoesNotForwardParameters)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 64);
    parameter (p, CorvelParameters::gain).setValueNotifyingHost (0.9f);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // A gain change pending during a bypassed block is not sent then.
    p.processBlockBypassed (buffer, midi);
    EXPECT_TRUE (p.recorder->changes.empty());

    // The change is held, not lost: the next normal block forwards it.
    processOneBlock (p);
    EXPECT_EQ (p.recorder->changes.size(), 1u);
}

TEST (BaseProcessor, SetParameterValueIsOneCompleteGesture)
{
    RecordingProcessor p;
    HostListener host (p);

    // One call must produce one gesture begin, one value and one gesture end.
    p.setParameterValue (CorvelParameters::gain, 0.25f);

    EXPECT_EQ (host.gestureBegins, 1);
    EXPECT_EQ (host.gestureEnds, 1);
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_EQ (host.values[0].second, 0.25f);
    // The value is reported under the parameter's host index.
    EXPECT_EQ (host.values[0].first, parameter (p, CorvelParameters::gain).getParameterIndex());
    EXPECT_EQ (parameter (p, CorvelParameters::gain).getValue(), 0.25f);
}
