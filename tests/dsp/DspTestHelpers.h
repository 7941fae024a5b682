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

#include <algorithm>

namespace dsptest
{
    /** An in-place radix-2 FFT; the size a power of two. */
    inline void fft (std::vector<std::complex<double>>& a)
    {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto step = std::polar (1.0, -2.0 * pi / (double) length);
            for (size_t start = 0; start < n; start += length)
            {
                std::complex<double> w (1.0);
                for (size_t k = 0; k < length / 2; ++k, w *= step)
                {
                    const auto even = a[start + k], odd = a[start + k + length / 2] * w;
                    a[start + k] = even + odd;
                    a[start + k + length / 2] = even - odd;
                }
            }
        }
    }

    /** Magnitudes of bins 0 .. N/2 of x under a 4-term Blackman-Harris window
        (side lobes below -92 dB), N a power of two.
    */
    inline std::vector<double> spectrum (const double* x, size_t n)
    {
        std::vector<std::complex<double>> a (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double t = 2.0 * pi * (double) i / (double) n;
            a[i] = x[i] * (0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t));
        }
        fft (a);

        std::vector<double> magnitudes (n / 2 + 1);
        for (size_t k = 0; k <= n / 2; ++k)
            magnitudes[k] = std::abs (a[k]);
        return magnitudes;
    }
} // namespace dsptest
