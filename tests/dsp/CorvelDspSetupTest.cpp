#include "dsp/DspTestHelpers.h"
#include "dsp/EngineProbe.h"
#include "dsp/EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dsptest;

TEST (CorvelDspSetup, HighShelfCircuitModel)
{
    struct Row
    {
        double position, gainDb, frequency, q, q2;
    };
    const Row rows[] = {
        { 0.0, -16.7547, 809.9724, 0.665180, 0.253554 }, { 0.25, -6.5363, 901.0158, 0.524698, 0.360166 },
        { 0.5, 0.0, 1044.1835, 0.434990, 0.434990 },     { 0.75, 6.5363, 1312.6209, 0.360166, 0.524698 },
        { 1.0, 16.7547, 2124.9010, 0.253554, 0.665180 },
    };

    for (const auto& r : rows)
    {
        const auto c = CorvelControls::shelfCircuit (r.position);
        EXPECT_NEAR (decibels (c.gain), r.gainDb, 0.00005) << r.position;
        EXPECT_NEAR (c.frequency, r.frequency, 0.00005) << r.position;
        EXPECT_NEAR (c.q, r.q, 0.0000005) << r.position;
        EXPECT_NEAR (c.q2, r.q2, 0.0000005) << r.position;
    }

    EXPECT_EQ (CorvelControls::shelfCircuit (0.5).gain, 1.0);
    EXPECT_EQ (CorvelControls::shelfCircuit (0.5).frequency, 1044.1835140564244);
}

TEST (CorvelDspSetup, GainTargetsTheInverseDrive)
{
    const std::pair<float, double> cases[] = { { 0.0f, 31.622776601683793 }, { 1.0f, 0.03162277660168379 }, { 0.5f, 1.0 } };
    for (const auto& [value, inverseDrive] : cases)
    {
        EngineRig rig;
        rig.set (gain, value);
        EXPECT_DOUBLE_EQ (rig.dsp.getControls().target[CorvelControls::inverseDrive], inverseDrive) << value;
    }

    EngineRig rig;
    rig.set (gain, 0.5f);
    EXPECT_EQ (rig.dsp.getControls().target[CorvelControls::inverseDrive], 1.0);
}

TEST (CorvelDspSetup, DefaultHighShelfIsFlat)
{
    EngineRig rig;
    for (double f : { 0.0, 30.0, 1000.0, 5000.0, 15000.0, 24000.0 })
        EXPECT_NEAR (magnitude (rig.dsp.getControls().target + CorvelControls::shelfB0, f, 48000.0), 1.0, 1e-12) << f;
}

TEST (CorvelDspSetup, TrimAndPhaseScaleTheShelfNumerator)
{
    struct Case
    {
        float trimValue, phaseValue;
        double factor;
    };
    const Case cases[] = { { 1.0f, 0.0f, 31.622776601683793 },
                           { 0.0f, 0.0f, 0.031622776601683794 },
                           { 0.5f, 1.0f, -1.0 },
                           { 1.0f, 1.0f, -31.622776601683793 },
                           { 0.5f, 0.9f, 1.0 } };

    for (float shelfValue : { 0.0f, 0.3f, 1.0f })
    {
        EngineRig reference;
        reference.set (highShelfGain, shelfValue);

        for (const auto& k : cases)
        {
            EngineRig rig;
            rig.set (highShelfGain, shelfValue);
            rig.set (trimGain, k.trimValue);
            rig.set (phase, k.phaseValue);
            const double* a = reference.dsp.getControls().target + CorvelControls::shelfB0;
            const double* b = rig.dsp.getControls().target + CorvelControls::shelfB0;
            for (int i : { 0, 1, 3 })
                EXPECT_NEAR (b[i], a[i] * k.factor, std::abs (a[i] * k.factor) * 1e-14)
                    << "trim " << k.trimValue << " phase " << k.phaseValue;
            EXPECT_EQ (b[2], a[2]);
            EXPECT_EQ (b[4], a[4]);
        }
    }
}

TEST (CorvelDspSetup, SwitchThresholds)
{
    struct Case
    {
        int index;
        float value;
        bool on;
    };
    const Case cases[] = { { power, 0.5f, false },    { power, 0.51f, true },    { power, 0.0f, false }, { power, 1.0f, true },
                           { highPass, 0.5f, false }, { highPass, 0.51f, true }, { phase, 0.9f, false }, { phase, 1.0f, true } };

    for (const auto& k : cases)
    {
        EngineRig rig;
        rig.set (k.index, k.value);
        if (k.index == power)
        {
            EXPECT_EQ (rig.dsp.getControls().powerOn.load(), k.on) << k.value;
            EXPECT_EQ (rig.dsp.getControls().target[CorvelControls::powerMix], k.on ? 1.0 : 0.0);
        }
        else if (k.index == highPass)
        {
            EXPECT_EQ (rig.dsp.getControls().target[CorvelControls::highPassMix], k.on ? 1.0 : 0.0) << k.value;
        }
        else
        {
            EXPECT_EQ (rig.dsp.getControls().phaseInverted, k.on) << k.value;
        }
    }

    EngineRig rig;
    const auto before = std::vector<double> (rig.dsp.getControls().target, rig.dsp.getControls().target + 8);
    rig.set (CorvelParameters::count, 1.0f);
    rig.set (-1, 1.0f);
    EXPECT_EQ (std::vector<double> (rig.dsp.getControls().target, rig.dsp.getControls().target + 8), before)
        << "unknown indices do nothing";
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
    const std::vector<double> targets (d.getControls().target, d.getControls().target + 8);
    ASSERT_NE (CorvelDspProbe::inputFlux (d)[0], 0.0);
    ASSERT_NE (d.getControls().current[CorvelControls::inverseDrive], d.getControls().target[CorvelControls::inverseDrive]);

    d.prepareToPlay (48000.0, 256, 2, 2);

    EXPECT_FALSE (d.redesigned);
    EXPECT_EQ (CorvelDspProbe::interpolatorHistory (d), interpolator) << "no re-allocation";
    EXPECT_EQ (std::vector<double> (d.getControls().target, d.getControls().target + 8), targets);
    EXPECT_EQ (std::vector<double> (d.getControls().current, d.getControls().current + 8), targets);
    EXPECT_FALSE (d.getControls().powerOn.load());
    EXPECT_EQ (CorvelDspProbe::meter (d).load(), 0.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (CorvelDspProbe::inputFlux (d)[ch], 0.0);
        EXPECT_EQ (CorvelDspProbe::outputFlux (d)[ch], 0.0);
        EXPECT_EQ (CorvelDspProbe::inputDcState (d)[ch], 0.0);
        EXPECT_EQ (CorvelDspProbe::outputDcState (d)[ch], 0.0);
        EXPECT_EQ (CorvelDspProbe::bandLimitState (d)[ch][0], 0.0);
        EXPECT_EQ (CorvelDspProbe::shelfState (d)[ch][0], 0.0);
        EXPECT_EQ (CorvelDspProbe::highPassState (d)[ch][1], 0.0);
    }

    // Nothing of the earlier signal is left in any history: it now sounds
    // exactly like a new engine with the same settings (Power back on, so
    // the processed signal is heard).
    EngineRig fresh (48000.0, 2, 256);
    fresh.set (gain, 0.9f);
    fresh.set (highShelfGain, 0.2f);
    fresh.set (power, 0.0f);
    fresh.render (firstBlock);
    fresh.dsp.prepareToPlay (48000.0, 256, 2, 2);
    rig.set (power, 1.0f);
    fresh.set (power, 1.0f);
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
        EXPECT_EQ (d.latency, 32);
        EXPECT_EQ (d.getNumChannels(), k.channels);
        EXPECT_EQ (CorvelDspProbe::decimatorHistory (d)->length, 32 * k.factor + 1);
        EXPECT_TRUE (d.redesigned);
        EXPECT_TRUE (d.getControls().powerOn.load());
        EXPECT_FALSE (d.getControls().phaseInverted);
        EXPECT_EQ (d.getControls().target[CorvelControls::powerMix], 1.0);
        EXPECT_EQ (d.getControls().target[CorvelControls::inverseDrive], 1.0);
        EXPECT_EQ (d.getControls().target[CorvelControls::highPassMix], 0.0);
        EXPECT_EQ (d.getControls().trimPosition, 0.5f);
        EXPECT_EQ (d.getControls().shelfPosition, 0.5f);
        EXPECT_NEAR (magnitude (d.getControls().current + CorvelControls::shelfB0, 1000.0, k.fs), 1.0, 1e-12);

        // What the processor sends with the first block is in force at once;
        // later changes glide with a 50 ms time constant at every rate.
        rig.set (highPass, 1.0f);
        rig.blockSize = k.block;
        std::vector<std::vector<double>> firstBlock ((size_t) k.channels, std::vector<double> ((size_t) k.block, 0.0));
        rig.render (firstBlock);
        EXPECT_EQ (d.getControls().current[CorvelControls::highPassMix], 1.0) << k.fs;

        rig.set (highPass, 0.0f);
        std::vector<std::vector<double>> silence ((size_t) k.channels, std::vector<double> ((size_t) (0.05 * k.fs), 0.0));
        rig.render (silence);
        EXPECT_NEAR (d.getControls().current[CorvelControls::highPassMix], std::exp (-1.0), 0.002) << k.fs;
    }
}
