#pragma once

// The engine's stages one sample at a time, written plainly from the
// algorithm: the scalar forms that the product's vector kernels and lanes
// must match bit for bit. Only the tests and the benchmarks build them.

#include "qvk_dsp.h"

#include <algorithm>

namespace Reference
{
    /** One sample through a transformer core: its permeability falls as the
        flux nears saturation, and the flux integrates the DC-blocked signal
        with a leak.
    */
    inline double transformer (double x, double& flux, double& dcState, const double* dc, double inverseSampleRate, double fluxGain,
                               double leak) noexcept
    {
        double phi = flux;
        const double x1 = (1.0 - (phi * phi) * (phi * phi)) * x;
        const double y = dc[0] * x1 + dcState;
        dcState = x1 * dc[1] - dc[2] * y;
        phi = ((inverseSampleRate * y) * fluxGain - leak * phi) + phi;
        const double t = std::max (-1.0, phi);
        flux = phi > 1.0 ? 1.0 : t;
        return y;
    }

    /** Runs one transposed-direct-form-II section on one sample. */
    inline double section (double x, const double* c, double* state) noexcept
    {
        const double y = c[0] * x + state[0];
        state[0] = (c[1] * x - c[2] * y) + state[1];
        state[1] = c[3] * x - c[4] * y;
        return y;
    }

    /** The shaper curve: clamp to the limits, then the polynomial in
        ascending powers.
    */
    inline double chebyEvaluate (int order, double const* coefficients, double lo, double hi, double x) noexcept
    {
        double u = std::max (lo, x);
        if (x > hi)
            u = hi;

        double sum = coefficients[0] + 0.0;
        double power = 1.0;
        for (int k = 1; k <= order; ++k)
        {
            power = u * power;
            sum = sum + coefficients[k] * power;
        }
        return sum;
    }

    /** Pushes one host-rate value and writes the L oversampled values
        for it, in time order.
    */
    inline void upsample (QVK::DSP::CircularBuffer& history, int ch, const double (*taps)[QVK::DSP::interpolatorLength], int factor,
                          double v, double* out) noexcept
    {
        history.push (ch, v);
        const double* newestLast = history.window (ch);

        for (int p = 0; p < factor; ++p)
        {
            double sum = 0.0;
            for (int k = 0; k < QVK::DSP::interpolatorLength; ++k)
                sum += taps[p][k] * newestLast[QVK::DSP::interpolatorLength - 1 - k];
            out[p] = sum;
        }
    }

    /** One host-rate value from the history as it stood before this
        sample, then pushes this sample's L oversampled values.
    */
    inline double downsample (QVK::DSP::CircularBuffer& history, int ch, const double* taps, int factor, const double* z) noexcept
    {
        const int order = QVK::DSP::decimatorLength (factor) - 1;
        const double* h = history.window (ch);
        double sum = 0.0;
        for (int k = 0; k <= order; ++k)
            sum += taps[k] * h[order + 1 - k];

        for (int p = 0; p < factor; ++p)
            history.push (ch, z[p]);

        return sum;
    }
} // namespace Reference
