#include "dsp/DspTestHelpers.h"
#include "dsp/EngineProbe.h"
#include "dsp/EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dsptest;

// The High Shelf as a user hears it, measured through the engine against
// the flat middle position: the lows stay, the lift grows with frequency to
// nearly the circuit's full +-16.75 dB by 18 kHz, and a cut mirrors the lift
// of the opposite position.
TEST (CorvelDspSetup, HighShelfLiftsAndCutsTheHighs)
{
    auto shelf = [] (float position, double f)
    {
        auto level = [f] (float p)
        {
            EngineRig rig (48000.0, 1, 512);
            rig.set (highShelfGain, p);
            const auto y = rig.renderMono (sine (0.01, f, 48000.0, 24000));
            return decibels (measureTone (y, f, 48000.0, 12000, 24000).amplitude);
        };
        return level (position) - level (0.5f);
    };

    const double frequencies[] = { 40.0, 1000.0, 5000.0, 18000.0 };
    for (float position : { 0.0f, 0.25f, 0.75f, 1.0f })
    {
        SCOPED_TRACE (position);
        double lift[4];
        for (int i = 0; i < 4; ++i)
        {
            lift[i] = shelf (position, frequencies[i]);
            EXPECT_NEAR (lift[i], -shelf (1.0f - position, frequencies[i]), 0.1) << frequencies[i] << " Hz: a cut mirrors a lift";
        }
        EXPECT_NEAR (lift[0], 0.0, 0.1) << "the lows stay";
        for (int i = 1; i < 4; ++i)
            EXPECT_GT (std::abs (lift[i]), std::abs (lift[i - 1])) << frequencies[i] << " Hz";
        if (position == 0.0f || position == 1.0f)
        {
            EXPECT_NEAR (std::abs (lift[3]), 16.75, 0.7) << "nearly the full shelf by 18 kHz";
        }
    }
}

TEST (CorvelDspSetup, DefaultHighShelfIsFlat)
{
    EngineRig rig;
    for (double f : { 0.0, 30.0, 1000.0, 5000.0, 15000.0, 24000.0 })
        EXPECT_NEAR (magnitude (rig.dsp.getControls().target + CorvelControls::shelfB0, f, 48000.0), 1.0, 1e-12) << f;
}

// Gain, Trim and Phase as heard: a quiet tone moves by the knob's dB
// (Gain drives the amplifier, nearly linear this low; Trim scales the
// output exactly), and Phase turns it over, with or without a shelf.
TEST (CorvelDspSetup, GainTrimAndPhaseAsHeard)
{
    const double f = 1000.0, fs = 48000.0;
    auto tone = [&] (float shelf, int index, float value)
    {
        EngineRig rig (fs, 1, 512);
        rig.set (highShelfGain, shelf);
        rig.set (index, value);
        const auto y = rig.renderMono (sine (std::pow (10.0, -70.0 / 20.0), f, fs, 24000));
        return measureTone (y, f, fs, 12000, 24000);
    };

    struct Case
    {
        int index;
        float value;
        double decibels, tolerance;
        bool inverted;
    };
    const Case cases[] = {
        { gain, 0.0f, -30.0, 0.05, false },     { gain, 0.25f, -15.0, 0.05, false },    { gain, 0.75f, 15.0, 0.05, false },
        { gain, 1.0f, 30.0, 0.05, false },      { trimGain, 0.0f, -30.0, 1e-6, false }, { trimGain, 1.0f, 30.0, 1e-6, false },
        { trimGain, 0.75f, 15.0, 1e-6, false }, { phase, 1.0f, 0.0, 1e-6, true },       { phase, 0.9f, 0.0, 1e-6, false },
    };
    for (float shelf : { 0.0f, 0.5f, 1.0f })
    {
        const auto flat = tone (shelf, highShelfGain, shelf);
        for (const auto& k : cases)
        {
            SCOPED_TRACE ("parameter " + std::to_string (k.index) + " at " + std::to_string (k.value) + ", shelf "
                          + std::to_string (shelf));
            const auto heard = tone (shelf, k.index, k.value);
            EXPECT_NEAR (decibels (heard.amplitude / flat.amplitude), k.decibels, k.tolerance);
            const double turn = std::remainder (heard.phase - flat.phase, 2.0 * pi);
            EXPECT_NEAR (std::abs (turn), k.inverted ? pi : 0.0, k.index == gain ? 0.002 : 1e-6); // drive moves the phase a hair
        }
    }
}

// Power and High pass as heard: each is on above one half of its range. Off,
// Power passes the input untouched, only the latency later; High pass takes
// a 40 Hz tone down by several dB. (Phase's threshold is heard above.)
TEST (CorvelDspSetup, SwitchesAreOnAboveOneHalf)
{
    const double f = 40.0, fs = 48000.0;
    const auto input = sine (0.1, f, fs, 24000);
    auto heard = [&] (int index, float value)
    {
        EngineRig rig (fs, 1, 512);
        rig.set (index, value);
        return rig.renderMono (input);
    };
    auto dryError = [&] (const std::vector<double>& y)
    {
        const int latency = CorvelDsp().getLatency();
        double largest = 0.0;
        for (size_t n = (size_t) latency; n < y.size(); ++n)
            largest = std::max (largest, std::abs (y[n] - input[n - (size_t) latency]));
        return largest;
    };
    const double highPassOff = measureTone (heard (highPass, 0.0f), f, fs, 12000, 24000).amplitude;

    struct Case
    {
        int index;
        float value;
        bool on;
    };
    const Case cases[] = { { power, 0.5f, false },    { power, 0.51f, true },    { power, 0.0f, false },  { power, 1.0f, true },
                           { highPass, 0.5f, false }, { highPass, 0.51f, true }, { highPass, 1.0f, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE ("parameter " + std::to_string (k.index) + " at " + std::to_string (k.value));
        const auto y = heard (k.index, k.value);
        if (k.index == power)
        {
            EXPECT_EQ (dryError (y) == 0.0, ! k.on);
            continue;
        }
        const double drop = decibels (measureTone (y, f, fs, 12000, 24000).amplitude / highPassOff);
        if (k.on)
            EXPECT_LT (drop, -3.0);
        else
            EXPECT_EQ (drop, 0.0);
    }

    // Indices that name no parameter change nothing heard.
    EngineRig plain (fs, 1, 512), poked (fs, 1, 512);
    poked.set (CorvelParameters::count, 1.0f);
    poked.set (-1, 1.0f);
    EXPECT_EQ (poked.renderMono (input), plain.renderMono (input));
}

TEST (CorvelDspSetup, SecondIdenticalPrepareOnlyResets)
{
    // Changes after the first block glide, so some are still under way below.
    EngineRig rig (48000.0, 2, 256);
    std::vector<std::vector<double>> firstBlock (2, std::vector<double> (256, 0.0));
    rig.render (firstBlock);
    rig.set (gain, 0.9f);
    rig.set (highShelfGain, 0.2f);
    rig.set (power, 0.0f);
    std::vector<std::vector<double>> noise (2, sine (0.5, 440.0, 48000.0, 4000));
    rig.render (noise);

    auto& d = rig.dsp;
    const auto* interpolator = CorvelDspProbe::interpolatorHistory (d);
    ASSERT_NE (CorvelDspProbe::inputFlux (d)[0], 0.0);
    ASSERT_NE (CorvelDspProbe::meter (d).load(), 0.0);
    ASSERT_NE (d.getControls().current[CorvelControls::inverseDrive], d.getControls().target[CorvelControls::inverseDrive]);

    d.prepareToPlay (48000.0, 256, 2, 2);

    EXPECT_FALSE (d.wasRedesigned());
    EXPECT_EQ (CorvelDspProbe::interpolatorHistory (d), interpolator) << "no re-allocation";

    // Nothing of the earlier signal is left in any history and no glide is
    // under way: it now sounds exactly like a new engine with the same
    // settings (Power back on, so the processed signal is heard).
    EngineRig fresh (48000.0, 2, 256);
    fresh.set (gain, 0.9f);
    fresh.set (highShelfGain, 0.2f);
    fresh.set (power, 0.0f);
    fresh.render (firstBlock);
    fresh.dsp.prepareToPlay (48000.0, 256, 2, 2);
    rig.set (power, 1.0f);
    fresh.set (power, 1.0f);
    EXPECT_EQ (d.getMeterValue (0), fresh.dsp.getMeterValue (0)) << "the lamp starts dark";
    auto again = noise, reference = noise;
    rig.render (again);
    fresh.render (reference);
    EXPECT_EQ (again, reference);
}

TEST (CorvelDspSetup, NewConfigurationRedesignsAndRestoresDefaults)
{
    struct Case
    {
        double fs;
        int block, channels, factor;
    };
    const Case cases[] = { { 44100.0, 512, 2, 4 },  { 88200.0, 512, 2, 2 }, { 96000.0, 64, 1, 2 },
                           { 176400.0, 512, 2, 1 }, { 192000.0, 32, 1, 1 }, { 48000.0, 1024, 2, 4 } };

    EngineRig rig (48000.0, 2, 512);
    for (const auto& k : cases)
    {
        rig.set (power, 0.0f);
        rig.set (highPass, 1.0f);
        rig.set (phase, 1.0f);
        rig.set (gain, 0.1f);
        rig.set (trimGain, 0.8f);
        rig.set (highShelfGain, 0.7f);

        auto& d = rig.dsp;
        d.prepareToPlay (k.fs, k.block, k.channels, k.channels);
        EXPECT_EQ (d.getDesign().oversampling, k.factor);
        EXPECT_EQ (d.getLatency(), 32);
        EXPECT_EQ (d.getNumChannels(), k.channels);
        EXPECT_EQ (CorvelDspProbe::decimatorHistory (d)->getLength(), 32 * k.factor + 1);
        EXPECT_TRUE (d.wasRedesigned());

        // What the processor sends with the first block is in force at once;
        // later changes glide with a 50 ms time constant at every rate.
        rig.set (highPass, 1.0f);
        std::vector<std::vector<double>> firstBlock ((size_t) k.channels, std::vector<double> ((size_t) k.block, 0.0));
        rig.render (firstBlock);
        EXPECT_EQ (d.getControls().current[CorvelControls::highPassMix], 1.0) << k.fs;

        rig.set (highPass, 0.0f);
        std::vector<std::vector<double>> silence ((size_t) k.channels, std::vector<double> ((size_t) (0.05 * k.fs), 0.0));
        rig.render (silence);
        EXPECT_NEAR (d.getControls().current[CorvelControls::highPassMix], std::exp (-1.0), 0.002) << k.fs;

        // Every setting back at its default, every history empty: an engine
        // moved here from 48 kHz after playing sounds exactly like a new one.
        EngineRig moved (48000.0, 2, 512), fresh (k.fs, k.channels, k.block);
        for (const auto& [index, value] : { std::pair{ power, 0.0f }, { highPass, 1.0f }, { phase, 1.0f }, { gain, 0.1f } })
            moved.set (index, value);
        std::vector<std::vector<double>> played (2, sine (0.3, 440.0, 48000.0, 700));
        moved.render (played);
        moved.dsp.prepareToPlay (k.fs, k.block, k.channels, k.channels);
        moved.blockSize = k.block;
        std::vector<std::vector<double>> heard ((size_t) k.channels, sine (0.3, 1000.0, k.fs, 2 * k.block + 7)), expected = heard;
        moved.render (heard);
        fresh.render (expected);
        EXPECT_EQ (heard, expected) << k.fs;
    }
}
