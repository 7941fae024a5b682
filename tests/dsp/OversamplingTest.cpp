/*
 * Tests the oversampling layer: the factor chosen for a sample rate, the Dolph-Chebyshev window,
 * the layout of the polyphase interpolator's taps, and a round trip through the reference upsample
 * and downsample stages. The Resampler helper designs the filters for one factor and keeps a
 * history buffer for each direction. It turns each host sample into factor oversampled values and
 * decimates them back to one sample. The round trip must delay by 32 host samples at every factor
 * and keep a 1 kHz tone at unity gain.
 */
#include "dsp/DspTestHelpers.h"

#include <ReferenceStages.h>
#include <qvk_dsp.h>

#include <gtest/gtest.h>

using namespace QVK::DSP;

TEST (Oversampling, FactorBySampleRate)
{
    // The pair 49999 → 4 and 50000 → 2 pins the first threshold exactly; 100000 and above run with
    // no oversampling.
    const std::pair<double, int> cases[] = { { 22050.0, 4 }, { 44100.0, 4 }, { 48000.0, 4 },  { 49999.0, 4 },  { 50000.0, 2 },
                                             { 88200.0, 2 }, { 96000.0, 2 }, { 100000.0, 1 }, { 176400.0, 1 }, { 192000.0, 1 } };
    for (const auto& [fs, factor] : cases)
        EXPECT_EQ (oversamplingFactor (fs), factor) << fs;
}

TEST (Oversampling, WindowIsOneAtTheCentreAndSymmetric)
{
    for (int order : { 32, 64, 128 })
    {
        // Sized for the longest decimator; the window writes order + 1 points, indices 0 to order.
        double w[maxDecimatorLength];
        dolphChebyshevWindow (order, w);
        // The centre point is exactly 1.0, not merely close: for order 64 that is w[32].
        EXPECT_EQ (w[order / 2], 1.0);
        for (int n = 0; n <= order; ++n)
        {
            EXPECT_NEAR (w[n], w[order - n], 1e-13) << order << " at " << n;
            EXPECT_GT (w[n], 0.0);
            EXPECT_LE (w[n], 1.0);
        }
        EXPECT_LT (w[0], 0.01) << "72 dB window edges are small";
    }
}

namespace
{
    // Runs one channel through the reference up and down stages with the filters designed for a
    // single factor, so the tests can check the filters' delay and gain in isolation.
    struct Resampler
    {
        explicit Resampler (int factorIn)
            : factor (factorIn)
        {
            designOversamplingFilters (factor, up, down);
            upHistory = upHistory->realloc (1, interpolatorLength);
            // The decimator history holds 32 * factor + 1 samples, e.g. 129 at factor 4.
            downHistory = downHistory->realloc (1, 32 * factor + 1);
        }

        ~Resampler()
        {
            delete upHistory;
            delete downHistory;
        }

        double process (double x)
        {
            // Receives the factor oversampled values made from one input sample; the decimator
            // consumes all of them and returns one host sample.
            double z[maxOversampling];
            Reference::upsample (*upHistory, 0, up, factor, x, z);
            return Reference::downsample (*downHistory, 0, down, factor, z);
        }

        std::vector<double> process (const std::vector<double>& x)
        {
            std::vector<double> y;
            for (double v : x)
                y.push_back (process (v));
            return y;
        }

        int factor;
        double up[maxOversampling][interpolatorLength];
        double down[maxDecimatorLength];
        CircularBuffer* upHistory = new CircularBuffer();
        CircularBuffer* downHistory = new CircularBuffer();
    };
} // namespace

// After the first phase, every interpolator phase has a zero as its last tap, while phase 0 does
// not.
TEST (Oversampling, InterpolatorPhasesAfterTheFirstEndWithAZeroTap)
{
    for (int factor : { 2, 4 })
    {
        Resampler r (factor);
        for (int p = 1; p < factor; ++p)
            EXPECT_EQ (r.up[p][interpolatorLength - 1], 0.0);
        EXPECT_NE (r.up[0][interpolatorLength - 1], 0.0);
    }
}

TEST (Oversampling, UpAndDownDelayByThirtyTwoHostSamples)
{
    struct Case
    {
        int factor;
        double fs, peak, tolerance;
    };
    // At factor 1 the path is a pure delay, so the impulse comes out whole at 1.0; at 2 and 4 the
    // filters spread it and the peak is about 0.919.
    const Case cases[] = { { 1, 192000.0, 1.0, 1e-15 }, { 2, 96000.0, 0.919, 0.01 }, { 4, 48000.0, 0.919, 0.01 } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.factor);
        Resampler impulse (k.factor);
        std::vector<double> x (100, 0.0);
        x[0] = 1.0;
        const auto y = impulse.process (x);
        const auto peak = std::max_element (y.begin(), y.end()) - y.begin();
        // The peak lands at host sample 32 at every factor, so the latency in host samples does
        // not depend on the sample rate.
        EXPECT_EQ (peak, 32);
        EXPECT_NEAR (y[32], k.peak, k.tolerance);

        // With no oversampling every other output sample must be zero to within rounding.
        if (k.factor == 1)
        {
            for (size_t i = 0; i < y.size(); ++i)
            {
                if (i != 32)
                {
                    EXPECT_NEAR (y[i], 0.0, 1e-15);
                }
            }
        }

        Resampler tone (k.factor);
        // One second of tone; it is measured over the second half only, so the filters' start-up
        // is excluded.
        const int length = (int) k.fs; // one second
        const auto out = tone.process (dsptest::sine (1.0, 1000.0, k.fs, length));
        const auto measured = dsptest::measureTone (out, 1000.0, k.fs, length / 2, length);
        // Passband gain at 1 kHz within 0.001 dB of unity.
        EXPECT_NEAR (dsptest::decibels (measured.amplitude), 0.0, 0.001);
        // The decimator's first tap reaches one sample past the window, so
        // the delay is 32 to within a few thousandths of a sample.
        EXPECT_NEAR (dsptest::phaseDelay (measured.phase, 1000.0, k.fs, 32.0), 32.0, 0.005);
    }
}
