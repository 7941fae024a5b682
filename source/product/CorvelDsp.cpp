#include "CorvelDsp.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr double pi = 3.141592653589793;

    // A cosine at the saturator's reference level comes out with this
    // harmonic signature: even and odd orders well below the fundamental.
    constexpr int order = 7;
    constexpr double HARMONICS[order + 1] = {
        0.0,
        1.0,
        9.54992586021435e-05,
        -0.0017782794100389228,
        2.7542287033381633e-05,
        -0.0004415704473533125,
        7.2443596007498914e-06,
        -7.673614893618186e-05,
    };

    constexpr double defaultShelfFrequency = 1044.1835140564244;
    constexpr double defaultShelfQ = 0.4349899288414989;

    /** First-order high-pass through the bilinear transform. */
    void designFirstOrderHighPass (double* c, double fs, double f)
    {
        const double fc = std::min (f, 0.995 * fs * 0.5);
        const double w = 2.0 * pi * fc / fs;
        const double s = std::sin (w);
        const double cs = std::cos (w);
        const double a0 = 1.0 + s + cs;
        c[0] = (1.0 + cs) / a0;
        c[1] = (-1.0 - cs) / a0;
        c[2] = (s - 1.0 - cs) / a0;
        c[3] = 0.0;
        c[4] = 0.0;
    }

    /** The transformer core: its permeability falls as the flux nears
        saturation, and the flux integrates the DC-blocked signal with a leak.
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

    /** Transposed direct form II section, coefficients b0, b1, a1, b2, a2. */
    inline double section (double x, const double* c, double* state) noexcept
    {
        const double y = c[0] * x + state[0];
        state[0] = (c[1] * x - c[2] * y) + state[1];
        state[1] = c[3] * x - c[4] * y;
        return y;
    }
} // namespace

CorvelDsp::CorvelDsp (QVK::BaseProcessor* owner)
    : QVK::BaseDsp (owner)
    , interpolatorHistory (new QVK::DSP::CircularBuffer())
    , decimatorHistory (new QVK::DSP::CircularBuffer())
    , dryDelay (new QVK::DSP::CircularBuffer())
{
    latency = 32;
    applyDefaults();
}

CorvelDsp::~CorvelDsp()
{
    delete interpolatorHistory;
    delete decimatorHistory;
    delete dryDelay;
}

//==============================================================================
void CorvelDsp::prepareToPlay (double newSampleRate, int maximumBlockSize, int numInputs, int numOutputs)
{
    const bool sameConfiguration = newSampleRate == sampleRate && maximumBlockSize == blockSize && numInputs == inputChannels && numOutputs == outputChannels;

    if (!sameConfiguration)
    {
        const double fs = newSampleRate;
        sampleRate = fs;
        blockSize = maximumBlockSize;
        inputChannels = numInputs;
        outputChannels = numOutputs;
        inverseSampleRate = 1.0 / fs;
        numChannels = std::max (0, std::min ({ numInputs, numOutputs, maxChannels }));

        smoothingCoefficient = 1.0 - std::exp (-1.0 / (0.05 * fs));
        smoothedCount = numSmoothed;

        oversampling = QVK::DSP::oversamplingFactor (fs);
        QVK::DSP::designOversamplingFilters (oversampling, interpolatorTaps, decimatorTaps);

        interpolatorHistory = interpolatorHistory->realloc (numChannels, QVK::DSP::interpolatorLength);
        decimatorHistory = decimatorHistory->realloc (numChannels, 32 * oversampling + 1);
        dryDelay = dryDelay->realloc (numChannels, 32);

        QVK::DSP::chebyWaveshaper (order, saturator, HARMONICS, QVK::VOLTGAIN / 8.7);
        QVK::DSP::chebyLimits (order, saturator, &saturatorLo, &saturatorHi);

        designFirstOrderHighPass (highPass, fs, 80.0);
        designFirstOrderHighPass (dcBlock, fs, 1.5);

        // The 39.5 kHz band limit and the 1.5 Hz DC block, cascaded.
        double lowPass[5];
        QVK::DSP::prewarped (lowPass, QVK::DSP::firstOrderLowPass, fs, 39500.0, 0.0, 1.0, 0.0);
        const double hb0 = dcBlock[0], hb1 = dcBlock[1], ha1 = dcBlock[2];
        const double lb0 = lowPass[0], lb1 = lowPass[1], la1 = lowPass[2];
        bandLimit[0] = hb0 * lb0;
        bandLimit[1] = hb0 * lb1 + lb0 * hb1;
        bandLimit[2] = ha1 + la1;
        bandLimit[3] = hb1 * lb1;
        bandLimit[4] = ha1 * la1;

        preUpsamplingGain = 0.5011872336272722;
        outputGain = 1.0;
        fluxLeak = 1.0 - std::exp (-1.0 / (5.0 * fs));
        inputFluxGain = 1.0 / (0.38 / QVK::VOLTGAIN);
        outputFluxGain = 1.0 / (0.53 / QVK::VOLTGAIN);

        meterRelease = (std::exp (-1.0 / (0.015 * fs)) - 1.0) + 1.0;

        applyDefaults();
    }

    reset();
}

void CorvelDsp::releaseResources() {}

void CorvelDsp::applyDefaults()
{
    powerOn.store (true, std::memory_order_relaxed);
    phaseInverted = false;
    target[powerMix] = 1.0;
    target[inverseDrive] = 1.0;
    target[highPassMix] = 0.0;
    trimPosition = 0.5f;
    shelfPosition = 0.5f;
    designHighShelf();
}

void CorvelDsp::reset()
{
    std::copy (std::begin (target), std::end (target), std::begin (current));
    interpolatorHistory->clear();
    decimatorHistory->clear();
    dryDelay->clear();
    meter.store (0.0, std::memory_order_relaxed);

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        bandLimitState[ch][0] = bandLimitState[ch][1] = 0.0;
        shelfState[ch][0] = shelfState[ch][1] = 0.0;
        highPassState[ch][0] = highPassState[ch][1] = 0.0;
        inputDcState[ch] = outputDcState[ch] = 0.0;
        inputFlux[ch] = outputFlux[ch] = 0.0;
    }
}

//==============================================================================
void CorvelDsp::parameterChanged (int index, float value)
{
    switch (index)
    {
        case 0:
            powerOn.store (value > 0.5f, std::memory_order_relaxed);
            target[powerMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case 1:
            target[highPassMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case 2:
            phaseInverted = (int) value != 0;
            designHighShelf();
            break;
        case 3:
            target[inverseDrive] = std::pow (10.0, ((double) value * 60.0 + 18.0 - 48.0) * (-0.05));
            break;
        case 4:
            trimPosition = value;
            designHighShelf();
            break;
        case 5:
            shelfPosition = value;
            designHighShelf();
            break;
        default:
            break;
    }
}

// The tone control is a passive bridged network whose potentiometer moves
// both the shelf gain and its corner.
CorvelDsp::ShelfCircuit CorvelDsp::shelfCircuit (double v) noexcept
{
    const double R = 10000.0 * v * (1.0 - v) + 12500.0;
    const double A = 125000000.0 * v + 1700.0 * R;
    const double B = 125000000.0 * (1.0 - v) + 1700.0 * R;
    const double w0 = std::sqrt (8500.0 / (B * 2.2439999999999997e-12));
    const double Q = 1.0 / ((R * 2.2e-08 + 2.0399999999999998e-05) * w0);
    return { A / B, w0 / (2.0 * pi), Q, std::sqrt (A / B) * Q };
}

// The analog response is matched, then trim and polarity are folded into
// the numerator so they glide with the coefficients.
void CorvelDsp::designHighShelf()
{
    const auto circuit = shelfCircuit ((double) shelfPosition);
    QVK::DSP::prewarped (target + shelfB0, QVK::DSP::highShelf, sampleRate, circuit.frequency, circuit.q, circuit.gain, circuit.q2);

    double k = std::pow (10.0, ((double) trimPosition * 60.0 - 30.0) * 0.05);
    if (phaseInverted)
        k = -k;

    target[shelfB0] *= k;
    target[shelfB1] *= k;
    target[shelfB2] *= k;
}

//==============================================================================
template <typename Sample>
void CorvelDsp::process (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    if (numSamples < 1)
        return;

    const double ks = smoothingCoefficient;
    double meterValue = meter.load (std::memory_order_relaxed);

    if (numChannels < 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            for (int s = 0; s < numSmoothed; ++s)
                current[s] = (target[s] - current[s]) * ks + current[s];

            meterValue = std::max (0.0, meterValue * meterRelease);
        }

        meter.store (meterValue, std::memory_order_relaxed);
        return;
    }

    const int C = numChannels;
    const int L = oversampling;
    double dry[maxChannels];
    double oversampled[maxChannels][QVK::DSP::maxOversampling];

    for (int i = 0; i < numSamples; ++i)
    {
        for (int s = 0; s < numSmoothed; ++s)
            current[s] = (target[s] - current[s]) * ks + current[s];

        for (int ch = 0; ch < C; ++ch)
        {
            double x = (double) inputs[ch][i];

            // A misbehaving upstream plug-in must not poison the states.
            if (!std::isfinite (x))
                x = 0.0;

            dry[ch] = dryDelay->push (ch, x);

            const double y1 = transformer (x, inputFlux[ch], inputDcState[ch], dcBlock, inverseSampleRate, inputFluxGain, fluxLeak);
            const double v = y1 * preUpsamplingGain;

            QVK::DSP::upsample (*interpolatorHistory, ch, interpolatorTaps, L, v, oversampled[ch]);
        }

        const double drive = 1.0 / current[inverseDrive];

        for (int p = 0; p < L; ++p)
        {
            for (int ch = 0; ch < C; ++ch)
            {
                const double z = oversampled[ch][p] * drive;
                oversampled[ch][p] = QVK::DSP::chebyEvaluate (order, saturator, saturatorLo, saturatorHi, z);
            }
        }

        double peak = 0.0;

        for (int ch = 0; ch < C; ++ch)
        {
            const double w = QVK::DSP::downsample (*decimatorHistory, ch, decimatorTaps, L, oversampled[ch]);
            const double y = section (w, bandLimit, bandLimitState[ch]);
            const double h = section (y, current + shelfB0, shelfState[ch]);
            const double hp = section (h, highPass, highPassState[ch]);
            const double m = (hp - h) * current[highPassMix] + h;

            const double y2 = transformer (m, outputFlux[ch], outputDcState[ch], dcBlock, inverseSampleRate, outputFluxGain, fluxLeak);
            const double out = (y2 * outputGain - dry[ch]) * current[powerMix] + dry[ch];

            outputs[ch][i] = (Sample) out;
            peak = std::max (std::abs (out), peak);
        }

        meterValue = std::max (peak, meterValue * meterRelease);
    }

    meter.store (meterValue, std::memory_order_relaxed);
}

template <typename Sample>
void CorvelDsp::processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    if (outputChannels < 1 || numSamples < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            outputs[ch][i] = (Sample) dryDelay->push (ch, (double) inputs[ch][i]);
}

void CorvelDsp::processFloat (int n, float const* const* in, float* const* out) { process (n, in, out); }
void CorvelDsp::processDouble (int n, double const* const* in, double* const* out) { process (n, in, out); }
void CorvelDsp::processBypassedFloat (int n, float const* const* in, float* const* out) { processBypassed (n, in, out); }
void CorvelDsp::processBypassedDouble (int n, double const* const* in, double* const* out) { processBypassed (n, in, out); }

double CorvelDsp::getMeterValue (int index)
{
    if (index != 0 || !powerOn.load (std::memory_order_relaxed))
        return 0.0;

    const double value = std::max (meter.load (std::memory_order_relaxed), 2.220446049250313e-16);
    return (double) (float) ((20.0 * std::log10 (value) + 60.0) / 60.0);
}
