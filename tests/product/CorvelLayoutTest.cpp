// Mono tracks in real hosts: a stereo input feeding a mono output, or a mono
// input feeding a stereo output, must sound exactly like mono to mono.

#include <gtest/gtest.h>

#include "TestProcessors.h"

#include <cmath>

using juce::AudioChannelSet;

namespace
{
    constexpr int blockSize = 64;
    constexpr int numBlocks = 40;

    /** What a run leaves: every output channel and the lamp's last reading. */
    struct Render
    {
        std::vector<std::vector<double>> outputs;
        double meter = 0.0;
    };

    double signal (int i) { return 0.4 * std::sin (0.031 * i) + 0.2 * std::sin (0.77 * i + 1.0); }

    enum class SecondInput
    {
        copy,   // the host feeds the mono signal to both inputs
        silent, // the host feeds only the first input
        junk    // an output-only channel holding whatever the host left there
    };

    /** Runs the real engine on one layout with automation between blocks. */
    template <typename Sample>
    Render render (const AudioChannelSet& in, const AudioChannelSet& out, bool bypassed, SecondInput second)
    {
        CorvelProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, blockSize);

        const int channels = std::max (in.size(), out.size());
        juce::AudioBuffer<Sample> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        Render r;
        r.outputs.resize ((size_t) out.size());

        for (int b = 0; b < numBlocks; ++b)
        {
            // Automation, a program change and a switch, as a session would.
            if (b == 5)
                parameter (p, CorvelParameters::gain).setValueNotifyingHost (0.8f);
            if (b == 12)
                parameter (p, CorvelParameters::highPass).setValueNotifyingHost (1.0f);
            if (b == 20)
                parameter (p, CorvelParameters::highShelfGain).setValueNotifyingHost (0.9f);
            if (b == 30)
                parameter (p, CorvelParameters::power).setValueNotifyingHost (0.0f);

            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = (Sample) signal (b * blockSize + i);
                buffer.setSample (0, i, x);
                if (channels > 1)
                    buffer.setSample (1, i, second == SecondInput::copy ? x : second == SecondInput::silent ? Sample (0) : Sample (7.5));
            }

            if (bypassed)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);

            for (int ch = 0; ch < out.size(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    r.outputs[(size_t) ch].push_back ((double) buffer.getSample (ch, i));
        }

        EXPECT_EQ (p.getLatencySamples(), 32);
        r.meter = p.getMeterValue (0);
        return r;
    }

    template <typename Sample>
    void expectMixedLayoutsSoundLikeMono()
    {
        const auto mono = AudioChannelSet::mono(), stereo = AudioChannelSet::stereo();

        struct Case
        {
            const char* name;
            AudioChannelSet in, out;
            SecondInput second;
        };

        const Case cases[] = {
            { "stereo in (both fed) to mono out", stereo, mono, SecondInput::copy },
            { "stereo in (first fed) to mono out", stereo, mono, SecondInput::silent },
            { "mono in to stereo out", mono, stereo, SecondInput::junk },
        };

        for (bool bypassed : { false, true })
        {
            const auto reference = render<Sample> (mono, mono, bypassed, SecondInput::silent);
            ASSERT_GT (std::abs (reference.outputs[0][1000]), 0.0);

            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.name) + (bypassed ? ", bypassed" : ""));
                const auto r = render<Sample> (c.in, c.out, bypassed, c.second);
                for (const auto& channel : r.outputs)
                    EXPECT_EQ (channel, reference.outputs[0]);
                EXPECT_EQ (r.meter, reference.meter);
            }
        }
    }
} // namespace

TEST (CorvelLayouts, MixedLayoutsSoundExactlyLikeMonoInFloatAndDouble)
{
    expectMixedLayoutsSoundLikeMono<float>();
    expectMixedLayoutsSoundLikeMono<double>();
}
