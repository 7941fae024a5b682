#pragma once

// Pictures of Corvel's sound, as measured: frequency responses and the
// harmonic signature.

#include "Settings.h"

namespace render
{
    /** Measures, draws the chart --chart names into --plot's PNG (under the
        same rules as any output), and returns the numbers as text.
    */
    juce::String drawPlot (const Options& options, const Settings& settings);
} // namespace render
