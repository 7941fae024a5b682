// libFuzzer target: a saved state from a file the user does not control,
// restored into a fresh processor that then processes one block.

#include "CorvelProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "state fuzzer: %s\n", what);
            std::abort();
        }
    }

    juce::MemoryBlock restoreAndSave (const void* data, size_t size, bool process)
    {
        CorvelProcessor processor;
        processor.setStateInformation (data, (int) size);

        for (auto* p : processor.getParameters())
        {
            const float v = p->getValue();
            check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "a parameter left its range");
        }

        if (process)
        {
            processor.setPlayConfigDetails (2, 2, 48000.0, 64);
            processor.prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    check (std::isfinite (buffer.getSample (ch, i)), "a non-finite sample");
        }

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return saved;
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never destroyed: at exit the static objects JUCE's shutdown needs are
    // already gone.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto saved = restoreAndSave (data, size, true);

    // Whatever was accepted restores the same way again: saving what was
    // restored, and restoring that, gives the same bytes.
    const auto again = restoreAndSave (saved.getData(), saved.getSize(), false);
    check (saved == again, "a restored state does not restore deterministically");
    return 0;
}
