/*
 * Chooses an oversampling factor from the sample rate and designs the windowed-sinc filters for
 * it. designOversamplingFilters builds one low-pass prototype of decimatorLength(factor) taps,
 * shaped by a Dolph-Chebyshev window and cut at a frequency divided by the factor. It uses that
 * prototype twice: split into polyphase rows for the interpolator, and whole for the decimator.
 */
#include "qvk_dsp.h"

#include <cmath>

namespace QVK
{
    namespace DSP
    {
        namespace
        {
            constexpr double epsilon = 2.220446049250313e-16;
        } // namespace

        int oversamplingFactor (double sampleRate) noexcept
        {
            // At 44100 Hz this gives 4, at 96000 Hz 2, and at 192000 Hz 1.
            if (sampleRate < 50000.0)
                return 4;

            return sampleRate < 100000.0 ? 2 : 1;
        }

        void dolphChebyshevWindow (int order, double* window)
        {
            const int N = order;
            const double R = 3981.0717055349733; // 72 dB
            const double twoOverR = 0.0005023772863019159;
            const double x0 = std::cosh (std::acosh (R) * (1.0 / N));

            for (int n = 0; n <= N; ++n)
            {
                // Integer division centres the window; for even N the centre tap has s1 equal to
                // s0, so it is exactly 1.
                const double x = n - N / 2;
                double s1 = 0.0, s0 = 0.0;

                for (int i = 1; i <= N / 2; ++i)
                {
                    const double y = x0 * std::cos (i * pi / (N + 1));
                    const double t = y > 1.0 ? std::cosh (N * std::acosh (y)) : std::cos (N * std::acos (y));
                    s1 += t * std::cos (i * (2.0 * pi * x) / (N + 1));
                    s0 += t;
                }

                window[n] = (s1 * twoOverR + 1.0) / (s0 * twoOverR + 1.0);
            }
        }

        void designOversamplingFilters (int factor, double (*interpolator)[interpolatorLength], double* decimator)
        {
            const int L = factor;
            const int N = decimatorLength (L) - 1;
            // At factor 1 the cutoff is pi, so every tap except the centre falls on a zero of sinc
            // and the filters pass the signal through.
            const double wc = L > 1 ? 2.9845130209103035 / L : pi;

            double window[maxDecimatorLength];
            dolphChebyshevWindow (N, window);

            auto sinc = [&] (int n)
            {
                const double a = wc * (n - N / 2);
                return std::abs (a) <= epsilon ? 1.0 : std::sin (a) / a;
            };

            for (int p = 0; p < L; ++p)
            {
                for (int k = 0; k < interpolatorLength; ++k)
                {
                    const int n = k * L + p;
                    // Row p holds every L-th tap starting at p, scaled by L relative to the
                    // decimator's taps; taps past N are zero.
                    interpolator[p][k] = n > N ? 0.0 : sinc (n) * (L * wc / pi) * window[n];
                }
            }

            for (int n = 0; n <= N; ++n)
                decimator[n] = sinc (n) * (wc / pi) * window[n];
        }
    } // namespace DSP
} // namespace QVK
