#pragma once

// What a saved state from a file the user does not control must never do,
// shared by the fuzz target and the regression tests of its findings.

#include "CorvelProcessor.h"

#include <cmath>

namespace statecheck
{
    /** Restores into a fresh processor, processes one block when asked, and
        saves again; `problem` names the first rule the state broke.
    */
    inline juce::MemoryBlock restoreAndSave (const void* data, size_t size, bool process, juce::String& problem)
    {
        CorvelProcessor processor;
        processor.setStateInformation (data, (int) size);

        for (auto* p : processor.getParameters())
        {
            const float v = p->getValue();
            if (! (std::isfinite (v) && v >= 0.0f && v <= 1.0f) && problem.isEmpty())
                problem = "parameter " + p->getName (100) + " left its range";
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
                    if (! std::isfinite (buffer.getSample (ch, i)) && problem.isEmpty())
                        problem = "a non-finite sample";
        }

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return saved;
    }

    /** Empty when the state behaves: parameters in range, finite output, and
        saving what was restored, then restoring that, gives the same bytes.
    */
    inline juce::String check (const void* data, size_t size)
    {
        juce::String problem;
        const auto saved = restoreAndSave (data, size, true, problem);
        const auto again = restoreAndSave (saved.getData(), saved.getSize(), false, problem);

        if (problem.isEmpty() && saved != again)
        {
            auto text = [] (const juce::MemoryBlock& b)
            { return juce::String::fromUTF8 ((const char*) b.getData() + 8, (int) b.getSize() - 8); };
            problem = "does not restore deterministically:\n" + text (saved) + "\n" + text (again);
        }
        return problem;
    }
} // namespace statecheck
