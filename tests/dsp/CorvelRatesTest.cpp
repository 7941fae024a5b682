// Corvel heard at every sample rate a host may run: the controls do the same
// to the sound, switching them never clicks, and the oversampling keeps the
// saturator's aliases down.

#include "dsp/DspTestHelpers.h"
#include "dsp/EngineRig.h"

#include <gtest/gtest.h>

#include <string>

using namespace dsptest;

namespace
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

    struct Setting
    {
        int index;
        float value;
    };

    /** A quiet sine through the engine: gain in dB and phase in radians
        against the input, the 32-sample latency taken out.
    */
    struct Response
    {
        double decibels, phase;
    };

    Response respond (double fs, double f, std::initializer_list<Setting> settings)
    {
        EngineRig rig (fs, 1, 512);
        for (const auto& s : settings)
            rig.set (s.index, s.value);

        const int n = (int) fs;
        const auto input = sine (0.0316, f, fs, n);
        auto output = rig.renderMono (input);
        output.erase (output.begin(), output.begin() + 32);

        const int from = n / 2, to = from + (int) ((int) ((n / 2 - 64) * f / fs) * fs / f);
        const auto in = measureTone (input, f, fs, from, to), out = measureTone (output, f, fs, from, to);
        return { decibels (out.amplitude / in.amplitude), std::remainder (out.phase - in.phase, 2.0 * pi) };
    }
} // namespace

// Each control against the same engine at its defaults, at every rate, as at
// 48 kHz. The shelf is designed anew for each rate and matched in magnitude
// at its corner; near the top of the band its bilinear form still bends a
// little differently with the rate (0.15 dB between 44.1 and 192 kHz at
// 16 kHz), hence 0.2 dB. The defaults themselves are compared up to 10 kHz,
// below the band limit and the oversampling filters' edges, which do follow
// the rate.
TEST (CorvelRates, ControlsSoundAlikeAtEveryRate)
{
    using namespace CorvelParameters;
    struct Case
    {
        const char* name;
        std::initializer_list<Setting> settings;
        std::initializer_list<double> frequencies;
    };
    const Case cases[] = {
        { "defaults", {}, { 20.0, 100.0, 1000.0, 5000.0, 10000.0 } },
        { "High Shelf -15 dB", { { highShelfGain, 0.0f } }, { 100.0, 1000.0, 3000.0, 10000.0, 16000.0 } },
        { "High Shelf +15 dB", { { highShelfGain, 1.0f } }, { 100.0, 1000.0, 3000.0, 10000.0, 16000.0 } },
        { "High pass", { { highPass, 1.0f } }, { 20.0, 40.0, 80.0, 160.0, 1000.0 } },
        { "Phase", { { phase, 1.0f } }, { 50.0, 1000.0, 10000.0 } },
    };

    for (const auto& c : cases)
    {
        for (double f : c.frequencies)
        {
            auto effect = [&] (double fs)
            {
                const auto with = respond (fs, f, c.settings), without = respond (fs, f, {});
                return c.settings.size() == 0
                           ? with
                           : Response{ with.decibels - without.decibels, std::remainder (with.phase - without.phase, 2.0 * pi) };
            };

            const auto at48 = effect (48000.0);
            if (std::string (c.name) == "Phase")
            {
                EXPECT_NEAR (at48.decibels, 0.0, 1e-6);
                EXPECT_NEAR (std::abs (at48.phase), pi, 1e-6) << "the polarity is inverted";
            }

            for (double fs : rates)
            {
                SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (f) + " Hz at " + std::to_string (fs) + " Hz");
                const auto here = effect (fs);
                EXPECT_NEAR (here.decibels, at48.decibels, 0.2);
                if (std::string (c.name) == "Phase")
                {
                    EXPECT_NEAR (std::abs (here.phase), pi, 1e-6);
                }
            }
        }
    }
}

// A steady 1 kHz sine at -12 dBFS while a control switches or jumps: no step
// from one sample to the next is larger than the largest of the steady
// signals before and after (plus 1 %), so the change glides and never clicks.
TEST (CorvelRates, SwitchingNeverClicks)
{
    using namespace CorvelParameters;
    struct Change
    {
        const char* name;
        int index;
        float from, to;
    };
    const Change changes[] = {
        { "Power Off", power, 1.0f, 0.0f },       { "Power On", power, 0.0f, 1.0f },        { "Phase On", phase, 0.0f, 1.0f },
        { "High pass On", highPass, 0.0f, 1.0f }, { "Gain 18 to 78 dB", gain, 0.0f, 1.0f }, { "Trim -30 to +30 dB", trimGain, 0.0f, 1.0f },
    };

    for (double fs : rates)
    {
        const auto input = sine (0.2512, 1000.0, fs, (int) (1.5 * fs));
        auto largestStep = [&] (const std::vector<double>& x, int from)
        {
            double largest = 0.0;
            for (size_t i = (size_t) from + 1; i < x.size(); ++i)
                largest = std::max (largest, std::abs (x[i] - x[i - 1]));
            return largest;
        };
        auto steady = [&] (int index, float value)
        {
            EngineRig rig (fs, 1, 256);
            rig.set (index, value);
            return largestStep (rig.renderMono (input), (int) (0.5 * fs));
        };

        for (const auto& c : changes)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (fs) + " Hz");
            EngineRig rig (fs, 1, 256);
            rig.set (c.index, c.from);
            const int half = (int) (0.5 * fs);
            auto output = rig.renderMono (std::vector<double> (input.begin(), input.begin() + half));
            rig.set (c.index, c.to);
            const auto rest = rig.renderMono (std::vector<double> (input.begin() + half, input.end()));
            output.insert (output.end(), rest.begin(), rest.end());

            const double bound = std::max (steady (c.index, c.from), steady (c.index, c.to)) * 1.01;
            EXPECT_LE (largestStep (output, (int) (0.25 * fs)), bound);
        }
    }
}

// A sine driven into the saturator makes harmonics far above the host's
// band; what the oversampling fails to remove folds back as components at
// no harmonic of the tone. The strongest of them, in dB below the tone, at
// 68 dB of Gain: at -20 dBFS in (the amplifier's reference level) and at
// -10 dBFS (saturated, THD about 23 %). docs/aliasing.md has the table; it is
// pinned here with 3 dB to spare (floors below -120 dB count as -120, where
// rounding of the filter designs may move them), so a change that weakens
// the oversampling fails.
TEST (CorvelRates, AliasesStayWhereTheOversamplingPutsThem)
{
    struct Case
    {
        double fs, tone, inputDecibels, worstAlias;
    };
    const Case cases[] = {
        { 44100.0, 9000.0, -20.0, -128.4 },  { 48000.0, 9000.0, -20.0, -127.8 },  { 88200.0, 9000.0, -20.0, -90.2 },
        { 96000.0, 9000.0, -20.0, -152.0 },  { 176400.0, 9000.0, -20.0, -214.6 }, { 192000.0, 9000.0, -20.0, -210.1 },
        { 44100.0, 15000.0, -20.0, -126.0 }, { 48000.0, 15000.0, -20.0, -126.9 }, { 88200.0, 15000.0, -20.0, -77.8 },
        { 96000.0, 15000.0, -20.0, -134.4 }, { 176400.0, 15000.0, -20.0, -88.7 }, { 192000.0, 15000.0, -20.0, -89.9 },
        { 44100.0, 9000.0, -10.0, -55.5 },   { 48000.0, 9000.0, -10.0, -55.9 },   { 88200.0, 9000.0, -10.0, -49.1 },
        { 96000.0, 9000.0, -10.0, -56.0 },   { 176400.0, 9000.0, -10.0, -49.5 },  { 192000.0, 9000.0, -10.0, -50.8 },
        { 44100.0, 15000.0, -10.0, -42.3 },  { 48000.0, 15000.0, -10.0, -50.9 },  { 88200.0, 15000.0, -10.0, -35.6 },
        { 96000.0, 15000.0, -10.0, -43.8 },  { 176400.0, 15000.0, -10.0, -37.4 }, { 192000.0, 15000.0, -10.0, -39.4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.tone) + " Hz at " + std::to_string (c.inputDecibels) + " dBFS, " + std::to_string (c.fs) + " Hz");
        constexpr size_t n = 1 << 16;
        const int k0 = (int) std::lround (c.tone * (double) n / c.fs); // the tone on a bin: no leakage
        const double f = k0 * c.fs / (double) n;

        EngineRig rig (c.fs, 1, 512);
        rig.set (CorvelParameters::gain, (68.0f - 18.0f) / 60.0f);
        const int settle = (int) (0.5 * c.fs);
        const auto output = rig.renderMono (sine (std::pow (10.0, c.inputDecibels / 20.0), f, c.fs, settle + (int) n));
        const auto bins = spectrum (output.data() + settle, n);

        double tone = 0.0, worst = 0.0;
        for (int k = k0 - 4; k <= k0 + 4; ++k)
            tone = std::max (tone, bins[(size_t) k]);
        for (size_t k = (size_t) (20.0 * (double) n / c.fs); k < bins.size(); ++k)
            if (const int r = (int) (k % (size_t) k0); r > 4 && r < k0 - 4) // away from every harmonic's main lobe
                worst = std::max (worst, bins[k]);

        const double alias = decibels (worst / tone);
        EXPECT_LE (alias, std::max (c.worstAlias, -120.0) + 3.0);
    }
}
