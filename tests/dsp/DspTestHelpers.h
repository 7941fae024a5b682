#pragma once

// Measuring tools for the engine tests: responses of designed sections and
// of rendered signals.

#include <cmath>
#include <complex>
#include <vector>

namespace dsptest
{
    constexpr double pi = 3.141592653589793;

    /** |H(e^jw)| of a section b0, b1, a1, b2, a2. */
    inline double magnitude (const double* c, double f, double fs)
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
        const auto z2 = z1 * z1;
        return std::abs ((c[0] + c[1] * z1 + c[3] * z2) / (1.0 + c[2] * z1 + c[4] * z2));
    }

    inline double decibels (double gain) { return 20.0 * std::log10 (gain); }

    inline std::vector<double> sine (double amplitude, double f, double fs, int length)
    {
        std::vector<double> x ((size_t) length);
        for (int i = 0; i < length; ++i)
            x[(size_t) i] = amplitude * std::sin (2.0 * pi * f * i / fs);
        return x;
    }

    /** Amplitude and phase (radians, relative to a sine starting at index 0)
        of the component at f in x[from .. to), by correlation over whole
        periods.
    */
    struct Tone
    {
        double amplitude, phase;
    };

    inline Tone measureTone (const std::vector<double>& x, double f, double fs, int from, int to)
    {
        double s = 0.0, c = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double w = 2.0 * pi * f * i / fs;
            s += x[(size_t) i] * std::sin (w);
            c += x[(size_t) i] * std::cos (w);
        }
        const double n = to - from;
        return { 2.0 * std::sqrt (s * s + c * c) / n, std::atan2 (c, s) };
    }

    /** A delay in samples from a tone's phase lag (unwrapped near `near`). */
    inline double phaseDelay (double phase, double f, double fs, double near)
    {
        const double period = fs / f;
        double delay = -phase / (2.0 * pi) * period;
        while (delay < near - period / 2)
            delay += period;
        while (delay > near + period / 2)
            delay -= period;
        return delay;
    }
} // namespace dsptest
