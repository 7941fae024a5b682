#pragma once

// Corvel's sound measured by rendering test signals through it.

#include "Settings.h"

#include <array>

namespace render
{
    /** Measurements with stepped sines, at 48 kHz, through renderMono. */
    namespace measure
    {
        constexpr double sampleRate = 48000.0;
        constexpr int window = 16384; // samples measured, after the sound has settled

        /** The nearest frequency with a whole number of cycles in the window. */
        double snap (double frequency);

        /** Output over input level of a sine at a (snapped) frequency, in dB. */
        double gainDb (const Settings& settings, double frequency, double inputDbfs);

        struct Harmonics
        {
            double fundamental = 0.0;           // frequency, Hz
            double outputDbfs = 0.0;            // the fundamental's level out
            std::array<double, 8> relativeDb{}; // harmonic k (2 to 7) below the fundamental
            double thdPercent = 0.0;            // of harmonics 2 to 7
        };

        Harmonics harmonics (const Settings& settings, double frequency, double inputDbfs);
    } // namespace measure
} // namespace render
