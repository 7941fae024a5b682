#include "dsp/DspTestHelpers.h"
#include "dsp/EngineRig.h"

#include <CorvelDsp.h>
#include <ReferenceStages.h>
#include <qvk_dsp.h>

#include <gtest/gtest.h>

using namespace QVK::DSP;

namespace
{
    double relative (double a, double b) { return std::abs (a - b) / std::abs (b); }
} // namespace

// At the default Gain the whole channel passes a quiet tone at the level the
// amplifier's voltage gain and the -6 dB pad give it together.
TEST (Waveshaper, DefaultGainPassesAQuietToneAtItsDesignedLevel)
{
    dsptest::EngineRig rig (48000.0, 1, 512);
    const auto y = rig.renderMono (dsptest::sine (0.001, 1000.0, 48000.0, 24000));
    const double level = dsptest::decibels (dsptest::measureTone (y, 1000.0, 48000.0, 12000, 24000).amplitude / 0.001);
    EXPECT_NEAR (level, 0.031, 0.001); // measured; a change of either moves it
}

// A cosine at the reference level through the curve comes out with exactly
// the harmonics the engine declares, measured by correlation.
TEST (Waveshaper, TheProductCurveGivesItsDeclaredHarmonics)
{
    const auto& harmonics = CorvelDesign::HARMONICS;
    double c[8], lo, hi;
    chebyWaveshaper (7, c, harmonics, CorvelDesign::saturatorScale());
    chebyLimits (7, c, &lo, &hi);

    const int period = 1024;
    for (int k = 1; k <= 7; ++k)
    {
        double cosine = 0.0, sine = 0.0;
        for (int i = 0; i < period; ++i)
        {
            const double phase = 2.0 * dsptest::pi * i / period;
            // Within the limits, where the polynomial itself is the curve.
            const double y = Reference::chebyEvaluate (7, c, -1e9, 1e9, std::cos (phase) / CorvelDesign::saturatorScale());
            cosine += y * std::cos (k * phase) * 2.0 / period;
            sine += y * std::sin (k * phase) * 2.0 / period;
        }
        EXPECT_NEAR (cosine, harmonics[k], 1e-12) << "harmonic " << k;
        EXPECT_NEAR (sine, 0.0, 1e-12) << "harmonic " << k;
    }
}

TEST (Waveshaper, ProductCurveCoefficientsLimitsAndValues)
{
    double c[8], lo, hi;
    chebyWaveshaper (7, c, CorvelDesign::HARMONICS, CorvelDesign::saturatorScale());
    chebyLimits (7, c, &lo, &hi);

    const double expected[8] = { -7.52013311695e-05, 2.00290235628,   0.000402454160315, -0.0204952951204,
                                 -0.00202033834964,  0.0484011469042, 0.0146412514988,   -0.618984204740 };
    for (int i = 0; i < 8; ++i)
        EXPECT_LT (relative (c[i], expected[i]), 1e-11) << "c" << i << " = " << c[i];

    EXPECT_LT (relative (lo, -0.883443226629), 1e-11);
    EXPECT_LT (relative (hi, 0.889762243460), 1e-11);

    struct Point
    {
        double x, y, tolerance;
    };
    const Point points[] = { { 0.5, 0.99569, 1e-5 },   { -0.5, -0.99544, 1e-5 }, { hi, 1.52763, 1e-5 },    { 2.0, 1.52763, 1e-5 },
                             { 1e300, 1.52763, 1e-5 }, { lo, -1.51542, 1e-5 },   { -7.0, -1.51542, 1e-5 }, { 0.0, c[0], 0.0 } };
    for (const auto& p : points)
        EXPECT_NEAR (Reference::chebyEvaluate (7, c, lo, hi, p.x), p.y, p.tolerance) << "at " << p.x;

    // Beyond the limits the curve is flat, exactly.
    EXPECT_EQ (Reference::chebyEvaluate (7, c, lo, hi, 5.0), Reference::chebyEvaluate (7, c, lo, hi, hi));
    EXPECT_EQ (Reference::chebyEvaluate (7, c, lo, hi, -5.0), Reference::chebyEvaluate (7, c, lo, hi, lo));
}

TEST (Waveshaper, ChebyshevPolynomialsAndDegenerateOrders)
{
    // T3 = 4x^3 - 3x, monotonic between its extrema at +-0.5.
    const double t3[4] = { 0.0, 0.0, 0.0, 1.0 };
    double c[4] = { 9.0, 9.0, 9.0, 9.0 }, lo = 7.0, hi = 7.0;
    chebyWaveshaper (3, c, t3, 1.0);
    EXPECT_EQ (c[0], 0.0);
    EXPECT_EQ (c[1], -3.0);
    EXPECT_EQ (c[2], 0.0);
    EXPECT_EQ (c[3], 4.0);
    chebyLimits (3, c, &lo, &hi);
    EXPECT_NEAR (lo, -0.5, 1e-15);
    EXPECT_NEAR (hi, 0.5, 1e-15);

    // N = 1: a straight line with the scale as its slope, and no extrema.
    const double line[2] = { 0.0, 1.0 };
    double c1[2];
    chebyWaveshaper (1, c1, line, 1.75);
    EXPECT_EQ (c1[0], 0.0);
    EXPECT_EQ (c1[1], 1.75);
    chebyLimits (1, c1, &lo, &hi);
    EXPECT_EQ (lo, 0.0);
    EXPECT_EQ (hi, 0.0);

    // N = 0 writes nothing.
    double untouched[1] = { 42.0 };
    chebyWaveshaper (0, untouched, line, 1.0);
    EXPECT_EQ (untouched[0], 42.0);

    // An extremum on one side only leaves both limits at 0: x^2 + x.
    const double oneSided[3] = { 0.0, 1.0, 1.0 };
    chebyLimits (2, oneSided, &lo, &hi);
    EXPECT_EQ (lo, 0.0);
    EXPECT_EQ (hi, 0.0);
}
