// Ten minutes of audio at 48 kHz with everything a session does to a plug-in:
// automation in 32-sample sub-blocks, program changes, state round trips.

#include "TestProcessors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace
{
    /** Resident memory in bytes, from /proc. */
    long residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * 4096;
    }
} // namespace

TEST (Soak, TenMinutesOfSessionLife)
{
    CorvelProcessor processor;
    const double fs = 48000.0;
    const int block = 512;
    processor.setPlayConfigDetails (2, 2, fs, block);
    processor.prepareToPlay (fs, block);

    std::mt19937 generator (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f), value (0.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const long totalBlocks = (long) (600.0 * fs / block);
    long memoryAfterWarmUp = 0;
    int bad = 0;

    for (long b = 0; b < totalBlocks; ++b)
    {
        // Music-like level changes, with silence now and then.
        const float level = (b / 400) % 5 == 4 ? 0.0f : 0.05f + 0.9f * (float) ((b / 37) % 10) / 10.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, level * noise (generator));

        for (int start = 0; start < block; start += 32)
        {
            parameter (processor, (int) (generator() % 6)).setValueNotifyingHost (value (generator));
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, start, 32);
            processor.processBlock (part, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float x = buffer.getSample (ch, i);
                if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                    ++bad;
            }
        ASSERT_EQ (bad, 0) << "block " << b;
        ASSERT_TRUE (std::isfinite (processor.getMeterValue (0))) << "block " << b;

        if (b % 500 == 250)
            processor.setCurrentProgram ((int) (b / 500) % 6);
        if (b % 700 == 0)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        if (b == totalBlocks / 10)
            memoryAfterWarmUp = residentBytes();
    }

#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine, so resident size says
    // nothing there; its leak checker covers the same ground.
    juce::ignoreUnused (memoryAfterWarmUp);
#else
    EXPECT_LT (residentBytes() - memoryAfterWarmUp, 1 << 20) << "memory grew by more than 1 MB";
#endif
}
