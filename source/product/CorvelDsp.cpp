#include "CorvelDsp.h"

#include "CorvelDspKernels.h"
#include "CorvelDspLanes.h"
#include "CorvelParameters.h"
#include "CorvelStageClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace
{
    constexpr double pi = 3.141592653589793;
} // namespace

const double CorvelDsp::VOLTGAIN = std::sqrt (1.2) * std::pow (10.0, 1.2);

CorvelDsp::CorvelDsp()
    : interpolatorHistory (new QVK::DSP::CircularBuffer())
    , decimatorHistory (new QVK::DSP::CircularBuffer())
    , dryDelay (new QVK::DSP::CircularBuffer())
{
    // The oversampling filters' delay; the dry signal waits as long.
    latency = QVK::DSP::oversamplingDelay;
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
    const bool sameConfiguration =
        newSampleRate == sampleRate && maximumBlockSize == blockSize && numInputs == inputChannels && numOutputs == outputChannels;
    redesigned = ! sameConfiguration;

    if (! sameConfiguration)
    {
        const double fs = newSampleRate;
        sampleRate = fs;
        blockSize = maximumBlockSize;
        inputChannels = numInputs;
        outputChannels = numOutputs;
        inverseSampleRate = 1.0 / fs;
        numChannels = std::max (0, std::min ({ numInputs, numOutputs, maxChannels }));

        smoothingCoefficient = 1.0 - std::exp (-1.0 / (0.05 * fs));

        oversampling = QVK::DSP::oversamplingFactor (fs);
        QVK::DSP::designOversamplingFilters (oversampling, interpolatorTaps, decimatorTaps);

        interpolatorHistory = interpolatorHistory->realloc (numChannels, QVK::DSP::interpolatorLength);
        decimatorHistory = decimatorHistory->realloc (numChannels, QVK::DSP::decimatorLength (oversampling));

        // Where the decimator finds O(-N - 1) and O(-k), k = 1..N, for its first output.
        const int N = QVK::DSP::decimatorLength (oversampling) - 1;
        for (int k = 0; k <= N; ++k)
        {
            const int t = k == 0 ? -N - 1 : -k;
            const int m = (t - (oversampling - 1)) / oversampling; // floor (t / L), t < 0
            decimatorWhere[k] = (t - m * oversampling) * phaseRow + phaseFront + m;
        }
        dryDelay = dryDelay->realloc (numChannels, latency);

        QVK::DSP::chebyWaveshaper (saturatorOrder, saturator, HARMONICS, saturatorScale());
        QVK::DSP::chebyLimits (saturatorOrder, saturator, &saturatorLo, &saturatorHi);

        // 80 Hz high-pass and 1.5 Hz DC block: first-order bilinear designs.
        QVK::DSP::prototype (highPass, QVK::DSP::firstOrderHighPass, fs, 80.0, 0.7071067811865476, 1.0, 0.0);
        QVK::DSP::prototype (dcBlock, QVK::DSP::firstOrderHighPass, fs, 1.5, 0.7071067811865476, 1.0, 0.0);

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
        inputFluxGain = 1.0 / (0.38 / VOLTGAIN);
        outputFluxGain = 1.0 / (0.53 / VOLTGAIN);

        meterRelease = (std::exp (-1.0 / (0.015 * fs)) - 1.0) + 1.0;

        applyDefaults();
        controlsSettle = true;
    }

    reset();
}

void CorvelDsp::releaseResources() {}

// Every parameter at its default, as if the processor had sent them all.
void CorvelDsp::applyDefaults()
{
    for (const auto& p : CorvelParameters::table)
        parameterChanged (p.index, p.isSwitch ? (float) p.defaultChoice : CorvelParameters::knobDefault);
}

void CorvelDsp::reset()
{
    std::copy (std::begin (target), std::end (target), std::begin (current));
    interpolatorHistory->clear();
    decimatorHistory->clear();
    std::fill (&phaseBuffer[0][0][0], &phaseBuffer[0][0][0] + sizeof (phaseBuffer) / sizeof (double), 0.0);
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
    namespace P = CorvelParameters;
    switch (index)
    {
        case P::power:
            powerOn.store (value > 0.5f, std::memory_order_relaxed);
            target[powerMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case P::highPass:
            target[highPassMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case P::phase:
            phaseInverted = (int) value != 0;
            designHighShelf();
            break;
        case P::gain:
            target[inverseDrive] = std::pow (10.0, (P::get (P::gain).range.decibels ((double) value) - P::unityDriveDecibels) * (-0.05));
            break;
        case P::trimGain:
            trimPosition = value;
            designHighShelf();
            break;
        case P::highShelfGain:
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

    double k = std::pow (10.0, CorvelParameters::get (CorvelParameters::trimGain).range.decibels ((double) trimPosition) * 0.05);
    if (phaseInverted)
        k = -k;

    target[shelfB0] *= k;
    target[shelfB1] *= k;
    target[shelfB2] *= k;
}

//==============================================================================
// After a new design the controls stand at their defaults, and the
// processor sends the user's values with the first block: those must be in
// force from its first sample, not glide there from the defaults.
void CorvelDsp::settleControlsAfterDesign() noexcept
{
    if (! controlsSettle)
        return;

    std::copy (std::begin (target), std::end (target), std::begin (current));
    controlsSettle = false;
}

template <typename Sample>
void CorvelDsp::process (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    if (numSamples < 1)
        return;

    settleControlsAfterDesign();

    if (numChannels < 1)
    {
        // No audio, but time still passes for the controls and the meter.
        const double ks = smoothingCoefficient;
        double meterValue = meter.load (std::memory_order_relaxed);
        for (int i = 0; i < numSamples; ++i)
        {
            for (int s = 0; s < numSmoothed; ++s)
                current[s] = (target[s] - current[s]) * ks + current[s];

            meterValue = std::max (0.0, meterValue * meterRelease);
        }
        meter.store (meterValue, std::memory_order_relaxed);
        return;
    }

    // Each chunk's input stage runs alongside the previous chunk's output
    // stage: both are recursions with long dependency chains, independent of
    // each other, so the processor overlaps them. The input stage's buffers
    // come in two slots: the chunk in flight reads one while the next chunk's
    // input fills the other. The first chunk's input stage runs alone, into
    // slot 0.
    using Clock = CorvelStageClock::Scope;
    int slot = 0;
    {
        Clock clock (CorvelStageClock::input);
        serialStages (outputs, 0, 0, inputs, 0, std::min (maxChunk, numSamples), 1);
    }

    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - offset);
        const int next = offset + n;
        const int nextN = std::min (maxChunk, numSamples - next);

        {
            Clock clock (CorvelStageClock::glide);
            smoothControls (n);
        }
        for (int ch = 0; ch < numChannels; ++ch)
            oversampledStage (ch, n, slot);

        // The clock can only tell the two stages apart when they run apart;
        // they share no state, so the result is the same either way.
        if (CorvelStageClock::running)
        {
            {
                Clock clock (CorvelStageClock::output);
                serialStages (outputs, offset, n, inputs, next, 0, slot);
            }
            Clock clock (CorvelStageClock::input);
            serialStages (outputs, offset, 0, inputs, next, nextN, slot);
        }
        else
        {
            serialStages (outputs, offset, n, inputs, next, nextN, slot);
        }

        slot ^= 1;
    }
}

template <typename Sample>
void CorvelDsp::serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN,
                              int outSlot)
{
    switch (numChannels)
    {
        case 1:
            serialStages<1> (outputs, outOffset, outN, inputs, inOffset, inN, outSlot, 1);
            break;
        case 2:
            serialStages<2> (outputs, outOffset, outN, inputs, inOffset, inN, outSlot, 2);
            break;
        default:
            serialStages<0> (outputs, outOffset, outN, inputs, inOffset, inN, outSlot, numChannels);
            break;
    }
}

// The 50 ms glide is a per-sample recursion: run it for the chunk first and
// keep the values each stage needs. When the chunk's first step leaves every
// value exactly as it was, every later step would too: the values at
// lastControl = 0 then hold for the whole chunk.
void CorvelDsp::smoothControls (int n)
{
    const double ks = smoothingCoefficient;
    double before[numSmoothed];
    std::copy (std::begin (current), std::end (current), std::begin (before));

    lastControl = n - 1;
    for (int i = 0; i < n; ++i)
    {
        for (int s = 0; s < numSmoothed; ++s)
            current[s] = (target[s] - current[s]) * ks + current[s];

        controlPower[i] = current[powerMix];
        controlDrive[i] = 1.0 / current[inverseDrive];
        for (int c = 0; c < 5; ++c)
            controlShelf[i][c] = current[shelfB0 + c];
        controlHighPass[i] = current[highPassMix];

        if (i == 0 && std::memcmp (before, current, sizeof (current)) == 0)
        {
            lastControl = 0;
            break;
        }
    }

    std::fill (controlDrive + lastControl + 1, controlDrive + n + padding, controlDrive[lastControl]);
}

// The sample-by-sample stages. The input stage (dry delay, input
// transformer and the -6 dB pad) fills one slot's buffers for the chunk at
// inOffset while the output stage (band limit, High Shelf, high-pass, output
// transformer, the Power crossfade and the meter) empties the other slot's
// for the chunk at outOffset. Channels = 2 runs the two channels in the lanes
// of one vector; otherwise one at a time, Channels = 0 for any count given at
// run time.
template <int Channels, typename Sample>
void CorvelDsp::serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN,
                              int outSlot, int numChans)
{
    using namespace CorvelLanes;
    using T = std::conditional_t<Channels == 2, Pair, double>;
    constexpr int lanes = Channels == 2 ? 2 : 1;
    const int C = Channels > 0 ? Channels : numChans;
    const int packs = C / lanes;
    const int inSlot = outSlot ^ 1;

    // The recursions' states, channel ch in lane ch % lanes of pack ch / lanes.
    T inFlux[maxChannels], inDc[maxChannels], outFlux[maxChannels], outDc[maxChannels];
    T bandState[maxChannels][2], shelfSt[maxChannels][2], highPassSt[maxChannels][2];
    for (int ch = 0; ch < C; ++ch)
    {
        if (inN > 0)
        {
            const double* history = interpolatorHistory->window (ch);
            for (int j = 0; j < CorvelKernels::signalHistory; ++j)
                upsamplerInput[inSlot][ch][j] = history[j + 1];
        }
        const int p = ch / lanes, l = ch % lanes;
        setLane (inFlux[p], l, inputFlux[ch]);
        setLane (inDc[p], l, inputDcState[ch]);
        setLane (outFlux[p], l, outputFlux[ch]);
        setLane (outDc[p], l, outputDcState[ch]);
        for (int j = 0; j < 2; ++j)
        {
            setLane (bandState[p][j], l, bandLimitState[ch][j]);
            setLane (shelfSt[p][j], l, shelfState[ch][j]);
            setLane (highPassSt[p][j], l, highPassState[ch][j]);
        }
    }

    auto inputSample = [&] (int p, int i)
    {
        T x;
        for (int l = 0; l < lanes; ++l)
            setLane (x, l, (double) inputs[p * lanes + l][inOffset + i]);

        // A misbehaving upstream plug-in must not poison the states.
        x = finiteOrZero (x);

        for (int l = 0; l < lanes; ++l)
            dryChunk[inSlot][p * lanes + l][i] = dryDelay->push (p * lanes + l, lane (x, l));
        const T y1 = CorvelLanes::transformer (limitInput (x), inFlux[p], inDc[p], dcBlock, inverseSampleRate, inputFluxGain, fluxLeak)
                     * preUpsamplingGain;
        for (int l = 0; l < lanes; ++l)
            upsamplerInput[inSlot][p * lanes + l][CorvelKernels::signalHistory + i] = lane (y1, l);
    };

    double meterValue = meter.load (std::memory_order_relaxed);
    auto outputSample = [&] (int i)
    {
        const int c = std::min (i, lastControl);
        double peak = 0.0;
        for (int p = 0; p < packs; ++p)
        {
            T w, dry;
            for (int l = 0; l < lanes; ++l)
            {
                setLane (w, l, decimated[p * lanes + l][i]);
                setLane (dry, l, dryChunk[outSlot][p * lanes + l][i]);
            }

            const T y = section (w, bandLimit, bandState[p]);
            const T h = section (y, controlShelf[c], shelfSt[p]);
            const T hp = section (h, highPass, highPassSt[p]);
            const T m = (hp - h) * controlHighPass[c] + h;
            const T y2 = CorvelLanes::transformer (m, outFlux[p], outDc[p], dcBlock, inverseSampleRate, outputFluxGain, fluxLeak);
            const T out = (y2 * outputGain - dry) * controlPower[c] + dry;

            const T size = magnitude (out);
            for (int l = 0; l < lanes; ++l)
            {
                outputs[p * lanes + l][outOffset + i] = (Sample) lane (out, l);
                peak = std::max (lane (size, l), peak);
            }
        }
        meterValue = std::max (peak, meterValue * meterRelease);
    };

    const int both = std::min (inN, outN);
    for (int i = 0; i < both; ++i)
    {
        outputSample (i);
        for (int p = 0; p < packs; ++p)
            inputSample (p, i);
    }
    for (int i = both; i < inN; ++i)
        for (int p = 0; p < packs; ++p)
            inputSample (p, i);
    for (int i = both; i < outN; ++i)
        outputSample (i);

    if (outN > 0)
        meter.store (meterValue, std::memory_order_relaxed);

    for (int ch = 0; ch < C; ++ch)
    {
        const int p = ch / lanes, l = ch % lanes;
        if (inN > 0)
        {
            inputFlux[ch] = lane (inFlux[p], l);
            inputDcState[ch] = lane (inDc[p], l);
            interpolatorHistory->assign (ch, upsamplerInput[inSlot][ch] + inN - 1);
        }
        outputFlux[ch] = lane (outFlux[p], l);
        outputDcState[ch] = lane (outDc[p], l);
        for (int j = 0; j < 2; ++j)
        {
            bandLimitState[ch][j] = lane (bandState[p][j], l);
            shelfState[ch][j] = lane (shelfSt[p][j], l);
            highPassState[ch][j] = lane (highPassSt[p][j], l);
        }
    }
}

// Up-sampling, drive and saturation, down-sampling: the vector kernels. The
// oversampled value O(mL + r) lives at phaseBuffer[ch][r][phaseFront + m];
// the decimator reaches back before the chunk, so each phase keeps its last
// phaseFront values at its front for the next chunk.
void CorvelDsp::oversampledStage (int ch, int n, int slot)
{
    const int L = oversampling;
    double* phases[QVK::DSP::maxOversampling] = {};
    for (int p = 0; p < L; ++p)
        phases[p] = phaseBuffer[ch][p] + phaseFront;

    {
        CorvelStageClock::Scope clock (CorvelStageClock::interpolator);
        CorvelKernels::upsample (upsamplerInput[slot][ch], interpolatorTaps, L, n, phases);
    }
    {
        CorvelStageClock::Scope clock (CorvelStageClock::saturator);
        CorvelKernels::saturate (phases, L, n, controlDrive, saturator, saturatorLo, saturatorHi);
    }
    CorvelStageClock::Scope clock (CorvelStageClock::decimator);
    CorvelKernels::downsample (phaseBuffer[ch][0], decimatorWhere, decimatorTaps, QVK::DSP::decimatorLength (L) - 1, n, decimated[ch]);

    for (int p = 0; p < L; ++p)
        std::memmove (phaseBuffer[ch][p], phaseBuffer[ch][p] + n, phaseFront * sizeof (double));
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
    if (index != 0 || ! powerOn.load (std::memory_order_relaxed))
        return 0.0;

    const double value = std::max (meter.load (std::memory_order_relaxed), 2.220446049250313e-16);
    return (double) (float) ((20.0 * std::log10 (value) + 60.0) / 60.0);
}
