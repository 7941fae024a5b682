/*
 * Checks how the Corvel engine sounds by rendering test signals through an EngineRig or a bare
 * CorvelDsp and measuring the output with the dsptest helpers. The tests cover gain, the fixed
 * 32-sample latency, the Power and host-bypass paths, the smoothed high-pass, transformer and
 * amplifier saturation, and the meter's scale and decay. They also cover channel and null-pointer
 * handling, float and double agreement, and recovery from non-finite or huge samples. Each test
 * builds its own engines, so nothing carries over between tests. Within a test, parameters change
 * between renders and the controls glide toward them over tens of milliseconds, so the order and
 * length of the renders matter.
 */
#include "dsp/DspTestHelpers.h"
#include "dsp/EngineProbe.h"
#include "dsp/EngineRig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

using namespace dsptest;

namespace
{
    // Seeded generator, so equal seeds give identical vectors; tests that compare two engines rely
    // on this to feed both the same signal.
    std::vector<double> noise (int length, double amplitude, unsigned seed = 1)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
        std::vector<double> x ((size_t) length);
        for (auto& v : x)
            v = uniform (generator);
        return x;
    }

    // Largest absolute sample in x[from, to); an empty range gives 0.
    double peak (const std::vector<double>& x, int from, int to)
    {
        double p = 0.0;
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs (x[(size_t) i]));
        return p;
    }
} // namespace

// Uses the second second only (samples 48000 to 96000), so the start-up transient stays out of the
// gain and phase readings.
TEST (CorvelSound, DefaultSettingsPassAQuietSineSlightlyLouderAndThirtyTwoSamplesLate)
{
    const double fs = 48000.0, amplitude = 0.1; // -20 dBFS
    EngineRig rig (fs, 2, 512);
    std::vector<std::vector<double>> x (2, sine (amplitude, 1000.0, fs, 96000));
    rig.render (x);

    for (const auto& channel : x)
    {
        const auto tone = measureTone (channel, 1000.0, fs, 48000, 96000);
        EXPECT_NEAR (decibels (tone.amplitude / amplitude), 0.03, 0.01);
        // At 1 kHz and 48 kHz the period is 48 samples, so unwrapping near 32 pins the delay to
        // the range 8 to 56 before the tolerance applies.
        EXPECT_NEAR (phaseDelay (tone.phase, 1000.0, fs, 32.0), 32.0, 0.3);
    }

    EngineRig impulseRig (fs, 1, 512);
    std::vector<double> impulse (256, 0.0);
    impulse[0] = 0.05;
    const auto y = impulseRig.renderMono (impulse);
    // Index of the largest magnitude, so a negative peak counts too; the impulse must come out
    // exactly 32 samples late.
    const auto at = std::max_element (y.begin(), y.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }) - y.begin();
    EXPECT_EQ (at, 32);
}

// The first two seconds are skipped so that whatever the switch to Power off does has finished;
// only the last second must be a pure 32-sample delay.
TEST (CorvelSound, PowerOffConvergesToTheInputDelayedByThirtyTwo)
{
    EngineRig rig (48000.0, 2, 480);
    rig.set (gain, 1.0f); // heavily driven, so any processed residue would show
    rig.set (power, 0.0f);
    const auto input = noise (3 * 48000, 0.8);
    std::vector<std::vector<double>> x{ input, input };
    rig.render (x);

    for (int i = 2 * 48000; i < 3 * 48000; ++i)
        ASSERT_NEAR (x[1][(size_t) i], input[(size_t) i - 32], 1e-15) << i;

    // The displayed value is forced to 0 while the stored level, read through the probe, still
    // follows the signal.
    EXPECT_EQ (rig.dsp.getMeterValue (0), 0.0) << "the lamp is dark with Power off";
    EXPECT_GT (CorvelDspProbe::meter (rig.dsp).load(), 0.0) << "but the meter keeps running";
}

// Two seconds of noise with Power off fill the delay line, so that the ramp that follows meets a
// settled engine.
TEST (CorvelSound, HostBypassIsExactlyThirtyTwoSamplesAndKeepsTheTiming)
{
    EngineRig rig (44100.0, 2, 64);
    rig.set (power, 0.0f);
    std::vector<std::vector<double>> settle (2, noise (2 * 44100, 0.5));
    rig.render (settle);

    // Alternate bypassed and processed blocks over a ramp: with Power off
    // both paths are the same continuous dry delay line.
    std::vector<double> ramp (4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (double) i / 4096.0;
    std::vector<std::vector<double>> y{ ramp, ramp };

    for (int start = 0, block = 0; start < 4096; start += 64, ++block)
    {
        // Input and output point at the same memory, so each block is processed in place.
        double* pointers[2] = { y[0].data() + start, y[1].data() + start };
        if (block % 2 == 0)
            rig.dsp.processBypassedDouble (64, pointers, pointers);
        else
            rig.dsp.processDouble (64, pointers, pointers);
    }

    // The first 32 samples of the ramp are skipped, since they come from the settling noise still
    // in the delay line.
    for (size_t i = 32; i < ramp.size(); ++i)
        ASSERT_NEAR (y[0][i], ramp[i - 32], 1e-15) << i;

    // Bypass straight after preparation: exact, bit for bit.
    EngineRig fresh (96000.0, 1, 512);
    const auto input = noise (1000, 1.0);
    auto output = input;
    double* pointer[1] = { output.data() };
    // An engine that has just been prepared has an empty delay line, so its first 32 outputs are
    // exact zeros.
    fresh.dsp.processBypassedDouble (1000, pointer, pointer);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ (output[i], i < 32 ? 0.0 : input[i - 32]);
    EXPECT_EQ (CorvelDspProbe::meter (fresh.dsp).load(), 0.0) << "bypass leaves the meter alone";
}

TEST (CorvelSound, HighPassFadesInOverFiftyMilliseconds)
{
    const double fs = 48000.0;
    EngineRig rig (fs, 1, 48);
    // One second of 40 Hz measured over its second half gives the level with the high-pass off.
    auto first = rig.renderMono (sine (0.1, 40.0, fs, 48000));
    const double before = measureTone (first, 40.0, fs, 24000, 48000).amplitude;

    rig.set (highPass, 1.0f);
    // 2400 samples at 48 kHz is 50 ms; if the mix glides like a one-pole with a 50 ms time
    // constant, it reaches 1 - e^-1, about 0.632, here.
    rig.renderMono (std::vector<double> (2400, 0.0)); // 50 ms
    EXPECT_NEAR (rig.dsp.getControls().current[CorvelControls::highPassMix], 1.0 - std::exp (-1.0), 0.002);

    // By the second half of this render the mix has had over a second to reach 1, so the full
    // filter is measured.
    auto second = rig.renderMono (sine (0.1, 40.0, fs, 48000));
    const double after = measureTone (second, 40.0, fs, 24000, 48000).amplitude;

    // A first-order 80 Hz high-pass is 7 dB down at 40 Hz.
    EXPECT_NEAR (decibels (after / before), decibels (0.5 / std::sqrt (1.25)), 0.2);
}

// The transformer cores saturate with their flux, which grows with the level
// and falls with the frequency: the third harmonic depends on level over
// frequency alone, rises 24 dB with each doubling of it, and is -50 dB for
// a full-scale 20 Hz sine. At 1 kHz nothing of it is left.
TEST (CorvelSound, TransformerCoresSaturateAtLowFrequenciesAndHighLevels)
{
    struct Case
    {
        double frequency, amplitude, thirdHarmonicDb;
    };
    // The pairs (20 Hz, 0.5) and (40 Hz, 1.0) share the level-over-frequency ratio 0.025 and so
    // the same -73.8 dB; each halving of that ratio lowers the harmonic by about 24 dB.
    const Case cases[] = {
        { 20.0, 1.0, -49.7 }, { 20.0, 0.5, -73.8 }, { 40.0, 1.0, -73.8 }, { 40.0, 0.5, -98.2 }, { 1000.0, 1.0, -123.8 }
    };

    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        EngineRig rig (fs, 1, 512);
        // With the amplifier linear, any third harmonic comes from the transformer cores alone.
        rig.set (gain, 0.0f); // the amplifier far below its curve
        const auto y = rig.renderMono (sine (c.amplitude, c.frequency, fs, 96000));
        const double h1 = measureTone (y, c.frequency, fs, 48000, 96000).amplitude;
        // At 48 kHz the window of 48000 samples holds whole periods of both f and 3f, so the
        // correlation separates the two components.
        const double h3 = measureTone (y, 3.0 * c.frequency, fs, 48000, 96000).amplitude;
        EXPECT_NEAR (decibels (h3 / h1), c.thirdHarmonicDb, 1.0) << c.frequency << " Hz at " << c.amplitude;
    }
}

TEST (CorvelSound, DriveBeyondTheCurveLimitsHardLimits)
{
    const double fs = 48000.0;
    // A fresh rig for each level; 100 ms of silence lets the controls reach their settings before
    // the sine starts, and the peak is read over the last half second.
    auto loudness = [&] (double amplitude)
    {
        EngineRig rig (fs, 1, 512);
        rig.set (gain, 1.0f); // 78 dB: +30 dB into the saturator
        rig.renderMono (std::vector<double> (4800, 0.0));
        const auto y = rig.renderMono (sine (amplitude, 1000.0, fs, 48000));
        return peak (y, 24000, 48000);
    };

    // Halving the input must still come out above 1.3 while full scale stays below 1.8, which
    // makes the two peaks differ by less than 1 dB.
    const double half = loudness (0.5), full = loudness (1.0);
    EXPECT_GT (half, 1.3);
    EXPECT_LT (full, 1.8);
    EXPECT_LT (decibels (full / half), 1.0) << "doubling the input (+6 dB) barely raises the output";
}

TEST (CorvelSound, MeterReadings)
{
    EngineRig rig;
    struct Case
    {
        double level, reading;
    };
    // The first three readings are linear in decibels from -60 dB to 0 dB: 0.50119 is -6 dB, and
    // (60 - 6) / 60 = 0.9; a level of 0 gives a fixed negative floor instead.
    const Case cases[] = { { 1.0, 1.0 }, { 0.001, 0.0 }, { 0.5011872336272722, 0.9 }, { 0.0, -4.2178530693054199 } };
    for (const auto& k : cases)
    {
        CorvelDspProbe::meter (rig.dsp).store (k.level);
        // The expected reading is rounded to float, since the meter value is computed in single
        // precision; channel 1 always reads 0.
        EXPECT_NEAR (rig.dsp.getMeterValue (0), (double) (float) k.reading, 1e-7) << k.level;
        EXPECT_EQ (rig.dsp.getMeterValue (1), 0.0);
    }
    EXPECT_EQ (rig.dsp.getMeterValue (0), (double) -4.2178530693054199f) << "single precision, returned as double";
}

TEST (CorvelSound, SilenceAfterPreparationDecaysToNothing)
{
    EngineRig rig (48000.0, 2, 512);
    std::vector<std::vector<double>> x (2, std::vector<double> (20 * 48000, 0.0));
    // Twenty seconds of zeros on both channels, straight after preparation.
    rig.render (x);

    // The curve's constant term passes, then the DC blocks remove it.
    const double start = peak (x[0], 0, 4800);
    // The first 100 ms must show a small offset, between 1e-5 and 2e-4, and the last ten seconds
    // must be below 1e-12.
    EXPECT_GT (start, 1e-5);
    EXPECT_LT (start, 2e-4);
    EXPECT_LT (peak (x[0], 10 * 48000, 20 * 48000), 1e-12);
    EXPECT_EQ (rig.dsp.getMeterValue (0), (double) -4.2178530693054199f);
}

TEST (CorvelSound, MonoTouchesOnlyTheFirstChannel)
{
    // Prepared for one channel but handed two pointers: neither path may write the second buffer,
    // which stays filled with 7.0.
    EngineRig rig (48000.0, 1, 256);
    std::vector<double> a = noise (256, 0.5), b (256, 7.0);
    double* pointers[2] = { a.data(), b.data() };
    rig.dsp.processDouble (256, pointers, pointers);
    rig.dsp.processBypassedDouble (256, pointers, pointers);
    EXPECT_EQ (b, std::vector<double> (256, 7.0));
}

TEST (CorvelSound, NoChannelsStillAdvancesTheControls)
{
    // Zero channels and null buffers: the controls and the meter must still advance by the block
    // length.
    EngineRig rig (48000.0, 0, 256);
    rig.dsp.processDouble (1, nullptr, nullptr); // the first block after the design
    rig.set (gain, 0.0f);
    CorvelDspProbe::meter (rig.dsp).store (1.0);
    rig.dsp.processDouble (2400, nullptr, nullptr);
    const double target = rig.dsp.getControls().target[CorvelControls::inverseDrive];
    // Assumes inverseDrive starts at 1.0; after 50 ms it has covered 1 - e^-1 of the distance to
    // the target.
    EXPECT_NEAR (rig.dsp.getControls().current[CorvelControls::inverseDrive], target + (1.0 - target) * std::exp (-1.0), 0.01);
    // The meter decays with a 15 ms time constant, which is 720 samples at 48 kHz; over 2400
    // samples that gives e^(-3.33), about 0.0357.
    EXPECT_NEAR (CorvelDspProbe::meter (rig.dsp).load(), std::exp (-2400.0 / (0.015 * 48000.0)), 1e-6);
}

TEST (CorvelSound, FloatAndDoublePathsAgreeUnderAutomation)
{
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, channels " + std::to_string (channels));
            CorvelDsp single, twice;
            single.prepareToPlay (fs, 128, channels, channels);
            twice.prepareToPlay (fs, 128, channels, channels);

            std::mt19937 generator (7);
            // Both engines get the same parameter index (cycling 0 to 5) and value each block, and
            // the double input is the float input widened, so the results must match after
            // rounding to float.
            std::uniform_real_distribution<float> uniform (-1.0f, 1.0f), value (0.0f, 1.0f);
            std::vector<float> f (128 * (size_t) channels);
            std::vector<double> d (f.size());

            for (int block = 0; block < 200; ++block)
            {
                const int index = block % 6;
                const float v = value (generator);
                single.parameterChanged (index, v);
                twice.parameterChanged (index, v);

                for (size_t i = 0; i < f.size(); ++i)
                    d[i] = f[i] = uniform (generator);

                float* fp[2] = { f.data(), f.data() + 128 };
                double* dp[2] = { d.data(), d.data() + 128 };
                single.processFloat (128, fp, fp);
                twice.processDouble (128, dp, dp);

                for (size_t i = 0; i < f.size(); ++i)
                    ASSERT_EQ (f[i], (float) d[i]) << "block " << block << " sample " << i;
            }
        }
    }
}

TEST (CorvelSound, NonFiniteInputIsTreatedAsSilence)
{
    const double fs = 48000.0;
    EngineRig poisoned (fs, 2, 256), clean (fs, 2, 256);
    auto input = noise (48000, 0.5, 3);
    auto zeroed = input;

    const double bad[] = { std::nan (""), INFINITY, -INFINITY };
    // Thirty bad samples, 37 apart from index 1000, cycling through NaN, +inf and -inf; the
    // reference render has zeros in their places.
    for (int i = 0; i < 30; ++i)
    {
        const size_t at = 1000 + (size_t) i * 37;
        input[at] = bad[i % 3];
        zeroed[at] = 0.0;
    }

    std::vector<std::vector<double>> a{ input, input }, b{ zeroed, zeroed };
    poisoned.render (a);
    clean.render (b);

    for (size_t i = 0; i < a[0].size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (a[0][i])) << i;
        // The results must be bit-identical to the render with zeros, not just close.
        ASSERT_EQ (a[0][i], b[0][i]) << i;
    }
    EXPECT_TRUE (std::isfinite (poisoned.dsp.getMeterValue (0)));
}

// One wild sample from a faulty plug-in upstream, finite or not and however
// large, is gone from the output within 50 ms, as a NaN is: the level is back
// within 0.1 dB of the clean render at every rate.
TEST (CorvelSound, AWildSampleLeavesNoTraceAfterFiftyMilliseconds)
{
    const double spikes[] = { 8.0, -8.0, 1.0e3, -1.0e4, 1.0e30, -1.0e30, DBL_MAX, std::nan (""), INFINITY, -INFINITY };

    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto input = sine (0.25, 440.0, fs, (int) fs);
        // At 48 kHz the spike lands at sample 12000, and each 10 ms window is 480 samples.
        const int at = (int) (0.25 * fs), window = (int) (0.01 * fs);
        const auto clean = EngineRig (fs, 1, 512).renderMono (input);

        for (double spike : spikes)
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, a sample of " + std::to_string (spike));
            auto wild = input;
            wild[(size_t) at] = spike;
            const auto output = EngineRig (fs, 1, 512).renderMono (wild);

            double worst = 0.0;
            // Windows start 50 ms after the spike and run while a whole window fits; each compares
            // the energy of the spiked render with the clean one in decibels.
            for (int start = at + (int) (0.05 * fs); start + window <= (int) output.size(); start += window)
            {
                double a = 0.0, b = 0.0;
                for (int i = start; i < start + window; ++i)
                {
                    a += clean[(size_t) i] * clean[(size_t) i];
                    b += output[(size_t) i] * output[(size_t) i];
                }
                const double difference = std::abs (10.0 * std::log10 (b / a));
                // A NaN difference becomes infinity, and std::max keeps it, so any NaN window
                // fails the test.
                worst = std::isnan (difference) ? INFINITY : std::max (worst, difference);
            }
            EXPECT_LT (worst, 0.1) << "dB from the clean render, 50 ms on";
        }
    }
}
