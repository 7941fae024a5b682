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

CorvelDsp::CorvelDsp()
    : interpolatorHistory (new QVK::DSP::CircularBuffer())
    , decimatorHistory (new QVK::DSP::CircularBuffer())
    , dryDelay (new QVK::DSP::CircularBuffer())
{
    // The oversampling filters' delay; the dry signal waits as long.
    setLatency (QVK::DSP::oversamplingDelay);
    controls.setDefaults (getSampleRate());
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
    if (takeConfiguration (newSampleRate, maximumBlockSize, numInputs, numOutputs))
    {
        numChannels = std::max (0, std::min ({ numInputs, numOutputs, maxChannels }));
        design.designFor (newSampleRate);
        kernels = &CorvelKernels::chooseKernels();

        const int L = design.oversampling;
        interpolatorHistory = interpolatorHistory->realloc (numChannels, QVK::DSP::interpolatorLength);
        decimatorHistory = decimatorHistory->realloc (numChannels, QVK::DSP::decimatorLength (L));

        // Where the decimator finds O(-N - 1) and O(-k), k = 1..N, for its first output.
        const int N = QVK::DSP::decimatorLength (L) - 1;
        for (int k = 0; k <= N; ++k)
        {
            const int t = k == 0 ? -N - 1 : -k;
            const int m = (t - (L - 1)) / L; // floor (t / L), t < 0
            decimatorWhere[k] = (t - m * L) * phaseRow + phaseFront + m;
        }
        dryDelay = dryDelay->realloc (numChannels, getLatency());

        controls.setDefaults (getSampleRate());
        controlsSettle = true;
    }

    reset();
}

void CorvelDsp::reset()
{
    controls.settle();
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
void CorvelDsp::releaseResources() {}

void CorvelDsp::parameterChanged (int index, float value) { controls.set (index, value, getSampleRate()); }

//==============================================================================
// After a new design the controls stand at their defaults, and the
// processor sends the user's values with the first block: those must be in
// force from its first sample, not glide there from the defaults.
void CorvelDsp::settleControlsAfterDesign() noexcept
{
    if (! controlsSettle)
        return;

    controls.settle();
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
        double meterValue = meter.load (std::memory_order_relaxed);
        for (int i = 0; i < numSamples; ++i)
        {
            controls.glide (design.smoothingCoefficient);
            meterValue = std::max (0.0, meterValue * design.meterRelease);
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

        CorvelStageClock::overlapped ([&] { serialStages (outputs, offset, n, inputs, next, nextN, slot); }, //
                                      CorvelStageClock::output, [&] { serialStages (outputs, offset, n, inputs, next, 0, slot); },
                                      CorvelStageClock::input, [&] { serialStages (outputs, offset, 0, inputs, next, nextN, slot); });

        slot ^= 1;
    }
}

template <typename Sample>
void CorvelDsp::serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN,
                              int outSlot)
{
    if (numChannels == 2)
        serialStages<2> (outputs, outOffset, outN, inputs, inOffset, inN, outSlot);
    else
        serialStages<1> (outputs, outOffset, outN, inputs, inOffset, inN, outSlot);
}

// The 50 ms glide is a per-sample recursion: run it for the chunk first and
// keep the values each stage needs. When the chunk's first step leaves every
// value exactly as it was, every later step would too: the values at
// lastControl = 0 then hold for the whole chunk.
void CorvelDsp::smoothControls (int n)
{
    using Slot = CorvelControls::Slot;
    const double* current = controls.current;
    double before[CorvelControls::numSmoothed];
    std::copy (current, current + CorvelControls::numSmoothed, std::begin (before));

    lastControl = n - 1;
    for (int i = 0; i < n; ++i)
    {
        controls.glide (design.smoothingCoefficient);

        controlPower[i] = current[Slot::powerMix];
        controlDrive[i] = 1.0 / current[Slot::inverseDrive];
        for (int c = 0; c < QVK::DSP::sectionCoefficients; ++c)
            controlShelf[i][c] = current[Slot::shelfB0 + c];
        controlHighPass[i] = current[Slot::highPassMix];

        if (i == 0 && std::memcmp (before, current, sizeof (before)) == 0)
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
// for the chunk at outOffset. Stereo runs its two channels in the lanes of
// one vector.
template <int Channels, typename Sample>
void CorvelDsp::serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN,
                              int outSlot)
{
    using namespace CorvelLanes;
    using T = std::conditional_t<Channels == 2, Pair, double>;
    constexpr int lanes = Channels == 2 ? 2 : 1;
    constexpr int C = Channels;
    constexpr int packs = C / lanes;
    const int inSlot = outSlot ^ 1;
    const auto& d = design;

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
        const T y1 =
            CorvelLanes::transformer (limitInput (x), inFlux[p], inDc[p], d.dcBlock, d.inverseSampleRate, d.inputFluxGain, d.fluxLeak)
            * CorvelDesign::preUpsamplingPad;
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

            const T y = section (w, d.bandLimit, bandState[p]);
            const T h = section (y, controlShelf[c], shelfSt[p]);
            const T hp = section (h, d.highPass, highPassSt[p]);
            const T m = (hp - h) * controlHighPass[c] + h;
            const T y2 = CorvelLanes::transformer (m, outFlux[p], outDc[p], d.dcBlock, d.inverseSampleRate, d.outputFluxGain, d.fluxLeak);
            const T out = (y2 - dry) * controlPower[c] + dry;

            const T size = magnitude (out);
            for (int l = 0; l < lanes; ++l)
            {
                outputs[p * lanes + l][outOffset + i] = (Sample) lane (out, l);
                peak = std::max (lane (size, l), peak);
            }
        }
        meterValue = std::max (peak, meterValue * d.meterRelease);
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
    const int L = design.oversampling;
    double* phases[QVK::DSP::maxOversampling] = {};
    for (int p = 0; p < L; ++p)
        phases[p] = phaseBuffer[ch][p] + phaseFront;

    {
        CorvelStageClock::Scope clock (CorvelStageClock::interpolator);
        kernels->upsample (upsamplerInput[slot][ch], design.interpolatorTaps, L, n, phases);
    }
    {
        CorvelStageClock::Scope clock (CorvelStageClock::saturator);
        kernels->saturate (phases, L, n, controlDrive, design.saturator, design.saturatorLo, design.saturatorHi);
    }
    CorvelStageClock::Scope clock (CorvelStageClock::decimator);
    kernels->downsample (phaseBuffer[ch][0], decimatorWhere, design.decimatorTaps, QVK::DSP::decimatorLength (L) - 1, n, decimated[ch]);

    for (int p = 0; p < L; ++p)
        std::memmove (phaseBuffer[ch][p], phaseBuffer[ch][p] + n, phaseFront * sizeof (double));
}

template <typename Sample>
void CorvelDsp::processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    if (getNumOutputs() < 1 || numSamples < 1)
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
    if (index != 0 || ! controls.powerOn.load (std::memory_order_relaxed))
        return 0.0;

    return lampReading (meter.load (std::memory_order_relaxed));
}

double CorvelDsp::lampReading (double peak) noexcept
{
    const double value = std::max (peak, 2.220446049250313e-16);
    return (double) (float) ((20.0 * std::log10 (value) + 60.0) / 60.0);
}
