// corvel-render's pictures show measurements: the numbers behind them agree
// with rendering a sine through the processor and measuring it directly.

#include "Plot.h"
#include "Measure.h"
#include "dsp/DspTestHelpers.h"
#include "render/Cli.h"

#include "CorvelProcessor.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
    // Spelled out to double precision so the test does not depend on a platform constant.
    constexpr double pi = 3.141592653589793;

    /** A sine through a fresh processor at its defaults, mono, latency
        removed, the first second dropped.
    */
    std::vector<double> renderedSine (double frequency, double amplitude, float gainPosition, int length)
    {
        // A new processor on each call, so no filter or parameter state carries over between
        // measurements.
        CorvelProcessor processor;
        processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
        // The 480-sample block size matches the loop below, which always processes whole blocks of
        // 480.
        processor.prepareToPlay (48000.0, 480);
        // Only gain is set; gainPosition is the parameter's normalised value, not decibels.
        processor.findParameter (CorvelParameters::get (CorvelParameters::gain).name)->setValueNotifyingHost (gainPosition);

        // With the first 48000 samples dropped and 32 more for latency, out[i] is the response to
        // input sample 48000 + i.
        const int settle = 48000, latency = 32;
        std::vector<double> out;
        juce::AudioBuffer<float> buffer (1, 480);
        juce::MidiBuffer midi;
        // Whole blocks run until enough output is gathered. For a length of 16384 that needs 48000
        // + 16384 + 32 = 64416 samples, which is 135 blocks.
        for (int position = 0; position < settle + length + latency; position += 480)
        {
            for (int i = 0; i < 480; ++i)
                buffer.setSample (0, i, (float) (amplitude * std::sin (2.0 * pi * frequency * (position + i) / 48000.0)));
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 480; ++i)
                if (position + i >= settle + latency && (int) out.size() < length)
                    out.push_back (buffer.getSample (0, i));
        }
        return out;
    }

    /** A plain radix-2 FFT's magnitudes, scaled so a sine of amplitude A
        shows A in its bin.
    */
    std::vector<double> spectrum (std::vector<double> x)
    {
        // Radix-2 needs n to be a power of two; the callers here pass 16384.
        const size_t n = x.size();
        std::vector<std::complex<double>> a (x.begin(), x.end());
        dsptest::fft (a);
        std::vector<double> magnitude (n / 2);
        for (size_t k = 0; k < n / 2; ++k)
            magnitude[k] = 2.0 * std::abs (a[k]) / (double) n;
        return magnitude;
    }
} // namespace

TEST (Plot, ResponsePointsAgreeWithASineMeasuredDirectly)
{
    const render::Settings defaults;
    for (double f : { 40.0, 1000.0, 12000.0 })
    {
        // The direct render uses the same snapped frequency that gainDb measures at, so both
        // numbers describe one tone.
        const double snapped = render::measure::snap (f);
        const double measured = render::measure::gainDb (defaults, f, -30.0);

        // -30 dBFS is an amplitude of about 0.0316.
        const double amplitude = std::pow (10.0, -30.0 / 20.0);
        const auto y = renderedSine (snapped, amplitude, 0.5f, 16384);
        double s = 0.0, c = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            // The phase uses i + 48000 because renderedSine drops the first second, so out[i]
            // answers input sample 48000 + i.
            s += y[i] * std::sin (2.0 * pi * snapped * (double) (i + 48000) / 48000.0);
            c += y[i] * std::cos (2.0 * pi * snapped * (double) (i + 48000) / 48000.0);
        }
        // 2·|correlation|/N is the output amplitude; dividing by the input amplitude gives the
        // gain. An unchanged amplitude gives 0 dB.
        const double direct = 20.0 * std::log10 (2.0 * std::sqrt (s * s + c * c) / (double) y.size() / amplitude);
        EXPECT_NEAR (measured, direct, 0.05) << f << " Hz";
    }
}

TEST (Plot, HarmonicLevelsAgreeWithAnFftOfARenderedSine)
{
    const auto& range = CorvelParameters::get (CorvelParameters::gain).range;
    for (double gainDb : { 58.0, 68.0 })
    {
        // The parameter range turns decibels into the normalised position the processor takes.
        const float position = (float) range.position (gainDb);
        const auto h = render::measure::harmonics (render::Settings{}.with (CorvelParameters::gain, position), 1000.0, -6.0);

        // The same sine, by FFT: 1 kHz snapped to whole cycles of 16384.
        const auto bins = spectrum (renderedSine (h.fundamental, std::pow (10.0, -6.0 / 20.0), position, 16384));
        // A tone of 341 cycles per 16384 samples, 999.02 Hz, gives k1 = 341, with harmonic k at
        // bin k·341.
        const int k1 = (int) std::lround (h.fundamental * 16384 / 48000.0);
        for (int k : { 2, 3 })
        {
            // Each harmonic's level relative to the fundamental, in dB, compared with what
            // harmonics reports.
            const double direct = 20.0 * std::log10 (bins[(size_t) (k * k1)] / bins[(size_t) k1]);
            EXPECT_NEAR (h.relativeDb[(size_t) k], direct, 0.5) << "harmonic " << k << " at " << gainDb << " dB";
        }
    }
}

TEST (Plot, DrawsAChartIntoAPng)
{
    const auto png = juce::File::createTempFile ("plot.png");
    const auto result = clitest::run ({ "--plot", png.getFullPathName(), "--chart", "highpass" });
    EXPECT_EQ (result.exitCode, 0) << result.all();
    EXPECT_TRUE (result.out.contains ("High pass On")) << result.out;
    // Guards against JUCE's leak detector reporting objects still alive when the program exits.
    EXPECT_FALSE (result.all().contains ("Leaked objects")) << result.all();
    const auto image = juce::ImageFileFormat::loadFrom (png);
    // The chart is expected to be drawn at 1200 by 640 pixels.
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 640);
    png.deleteFile();
}
