// A host that prepares again at a sample rate a hair away from the last one:
// the engine designs anew, and the user's settings must reach it again.

#include <gtest/gtest.h>

#include "TestProcessors.h"

#include <cmath>

namespace
{
    std::vector<float> render (CorvelProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int block = 0; block < 12; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (block * 512 + i)));
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return out;
    }
} // namespace

TEST (CorvelReprepare, ARateOneUlpAwayKeepsTheUsersSettingsInTheEngine)
{
    const double rate = 48000.0, nudged = rate * (1.0 + std::ldexp (1.0, -52));
    ASSERT_NE (nudged, rate);
    ASSERT_TRUE (QVK::DSP::nearlyEqual (rate, nudged)) << "the same configuration to the processor";

    CorvelProcessor p;
    p.prepareToPlay (rate, 512);
    parameter (p, CorvelParameters::gain).setValueNotifyingHost (0.8f);
    render (p);
    p.prepareToPlay (nudged, 512);
    const auto reprepared = render (p);

    CorvelProcessor fresh;
    fresh.prepareToPlay (nudged, 512);
    parameter (fresh, CorvelParameters::gain).setValueNotifyingHost (0.8f);
    EXPECT_EQ (reprepared, render (fresh));
}
