#include "dsp/DspTestHelpers.h"

#include <qvk_dsp.h>

#include <gtest/gtest.h>

#include <array>

#include <cstring>

using namespace QVK::DSP;
using dsptest::magnitude;

// The engine's 80 Hz high-pass: 3 dB down at its corner, falling 6 dB an
// octave below it, flat above, and nothing at all at DC.
TEST (FilterDesign, FirstOrderHighPassResponse)
{
    struct Point
    {
        double f, decibels, tolerance;
    };
    const Point points[] = {
        { 80.0, -3.01, 0.01 }, { 40.0, -6.99, 0.02 }, { 20.0, -12.30, 0.02 }, { 8000.0, 0.0, 0.001 }, { 20000.0, 0.0, 0.0005 }
    };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        double c[5];
        prototype (c, FilterSpec (firstOrderHighPass, fs, 80.0).withQ (0.7071));
        for (const auto& p : points)
            EXPECT_NEAR (dsptest::decibels (magnitude (c, p.f, fs)), p.decibels, p.tolerance) << p.f << " Hz at " << fs;
        EXPECT_LT (magnitude (c, 0.0, fs), 1e-12);
        EXPECT_EQ (c[3], 0.0) << "first order";
        EXPECT_EQ (c[4], 0.0) << "first order";
    }
}

TEST (FilterDesign, FrequencyIsClampedBelowNyquist)
{
    for (auto type : { firstOrderLowPass, lowPass, highShelf, bandPass })
    {
        double clamped[5], atLimit[5];
        prototype (clamped, FilterSpec (type, 44100.0, 30000.0).withQ (0.7).withGain (2.0));
        prototype (atLimit, FilterSpec (type, 44100.0, 21939.75).withQ (0.7).withGain (2.0));
        for (int i = 0; i < 5; ++i)
            EXPECT_DOUBLE_EQ (clamped[i], atLimit[i]) << "type " << type << " coefficient " << i;
    }
}

// The poles (a1, a2) of a shelf depend on the denominator's Q only: a second Q
// shapes the numerator when boosting and the denominator when cutting.
TEST (FilterDesign, ShelfSecondQTakesTheNumeratorWhenBoostingAndTheDenominatorWhenCutting)
{
    struct Case
    {
        PrototypeFilterType type;
        double g, q, q2, denominatorQ;
    };

    const Case cases[] = {
        { highShelf, 2.0, 0.7, 2.0, 0.7 }, { highShelf, 0.5, 0.7, 2.0, 2.0 },  { lowShelf, 2.0, 0.7, 2.0, 0.7 },
        { lowShelf, 0.5, 0.7, 2.0, 2.0 },  { highShelf, 0.5, 0.7, -1.0, 0.7 }, { lowShelf, 1.0, 0.9, 3.0, 0.9 },
    };

    for (const auto& k : cases)
    {
        double withQ2[5], singleQ[5];
        prototype (withQ2, FilterSpec (k.type, 48000.0, 2000.0).withQ (k.q).withGain (k.g).withNumeratorQ (k.q2));
        prototype (singleQ, FilterSpec (k.type, 48000.0, 2000.0).withQ (k.denominatorQ).withGain (k.g).withNumeratorQ (-1.0));
        EXPECT_DOUBLE_EQ (withQ2[2], singleQ[2]) << k.type << " g " << k.g;
        EXPECT_DOUBLE_EQ (withQ2[4], singleQ[4]) << k.type << " g " << k.g;

        if (k.q2 <= 0.0)
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ (withQ2[i], singleQ[i]);
        else
            EXPECT_NE (withQ2[0], singleQ[0]) << "the numerator must use the other Q";
    }
}

// The types prewarped() does not match still come out as the filters they
// name, scaled by their gain: all-passes pass every frequency alike, a notch
// takes out its frequency only, a first-order high-pass blocks DC only.
TEST (FilterDesign, PrewarpedUnmatchedTypesAreTheFiltersTheyName)
{
    const double fs = 44100.0, g = 1.7;
    auto design = [fs, g] (PrototypeFilterType type)
    {
        std::array<double, 5> c{};
        prewarped (c.data(), FilterSpec (type, fs, 3000.0).withQ (0.8).withGain (g).withNumeratorQ (1.3));
        return c;
    };

    for (auto type : { firstOrderAllPass, allPass })
        for (double f : { 100.0, 3000.0, 15000.0 })
            EXPECT_NEAR (magnitude (design (type).data(), f, fs), g, 1e-9) << "all-pass " << type << " at " << f;

    EXPECT_LT (magnitude (design (notch).data(), 3000.0, fs), 1e-9);
    EXPECT_NEAR (magnitude (design (notch).data(), 100.0, fs), g, 0.02);
    EXPECT_NEAR (magnitude (design (notch).data(), 15000.0, fs), g, 0.1);

    EXPECT_LT (magnitude (design (firstOrderHighPass).data(), 0.0, fs), 1e-9);
    EXPECT_NEAR (magnitude (design (firstOrderHighPass).data(), 20000.0, fs), g, 0.1);
}

TEST (FilterDesign, PrewarpedHighShelfWithUnityGainIsFlat)
{
    struct Case
    {
        double fs, f, q;
    };
    const Case cases[] = { { 48000.0, 1044.1835140564244, 0.4349899288414989 }, { 44100.0, 3000.0, 0.7 }, { 96000.0, 150.0, 2.0 } };

    for (const auto& k : cases)
    {
        double c[5];
        prewarped (c, FilterSpec (highShelf, k.fs, k.f).withQ (k.q).withNumeratorQ (k.q));
        for (double f : { 0.0, 20.0, 500.0, k.f, 10000.0, k.fs * 0.5 })
            EXPECT_NEAR (magnitude (c, f, k.fs), 1.0, 1e-12) << k.fs << " Hz, at " << f;
    }
}

TEST (FilterDesign, PrewarpedResponsesFollowTheAnalogOnesNearNyquist)
{
    // A one-pole at 39.5 kHz, 44.1 kHz: about 1.18 dB down at Nyquist,
    // where the bilinear image would have its zero.
    double c[5];
    prewarped (c, FilterSpec (firstOrderLowPass, 44100.0, 39500.0));
    const double r = 2.0 / std::sqrt (std::pow (44100.0 / 39500.0, 2.0) + 4.0);
    EXPECT_NEAR (magnitude (c, 22050.0, 44100.0), r, 1e-9);
    EXPECT_NEAR (dsptest::decibels (magnitude (c, 22050.0, 44100.0)), -1.18, 0.005);
    EXPECT_NEAR (magnitude (c, 0.0, 44100.0), 1.0, 1e-12);

    // A +12 dB shelf at 8 kHz keeps its analog gain at Nyquist.
    const double g = 3.981071705534973, w0 = 2.0 * dsptest::pi * 8000.0, q = 0.7;
    prewarped (c, FilterSpec (highShelf, 48000.0, 8000.0).withQ (q).withGain (g).withNumeratorQ (q));
    const double wN = dsptest::pi * 48000.0, x = wN / w0;
    const double analog =
        std::sqrt ((g * std::pow (x / q, 2.0) + std::pow (1.0 - g * x * x, 2.0)) / (std::pow (x / q, 2.0) + std::pow (1.0 - x * x, 2.0)));
    EXPECT_NEAR (magnitude (c, 24000.0, 48000.0), analog, 1e-9);
    EXPECT_NEAR (magnitude (c, 0.0, 48000.0), 1.0, 1e-12);

    // Matched second-order low- and high-pass keep unity pass-band gain.
    prewarped (c, FilterSpec (lowPass, 48000.0, 5000.0).withQ (0.7071));
    EXPECT_NEAR (magnitude (c, 0.0, 48000.0), 1.0, 1e-9);
    EXPECT_LT (magnitude (c, 20000.0, 48000.0), 0.1);
    prewarped (c, FilterSpec (highPass, 48000.0, 100.0).withQ (0.7071));
    EXPECT_NEAR (magnitude (c, 20000.0, 48000.0), 1.0, 1e-3);
    EXPECT_LT (magnitude (c, 20.0, 48000.0), 0.05);
}
