/*
 * Runs audio one sample at a time through an input transformer, an oversampled saturator,
 * decimation, three filter sections, an output transformer and a dry/wet mix, and keeps a decaying
 * peak for the meter. prepareToPlay designs for the sample rate and sizes the three circular
 * buffers, and reset clears them along with the per-channel recursion states. The process methods
 * share those buffers, so the bypass path also runs the dry delay and keeps it filled. A new
 * design sets a flag, and the next processed block settles the controls before gliding.
 */
#include "ReferenceDsp.h"

#include "ReferenceStages.h"

#include <CorvelDsp.h>
#include <CorvelDspLanes.h>

#include <algorithm>
#include <cmath>
#include <utility>

// The buffers are allocated here so that prepareToPlay always has an object to call realloc on;
// the member keeps whatever realloc returns.
ReferenceDsp::ReferenceDsp()
    : interpolatorHistory (new QVK::DSP::CircularBuffer())
    , decimatorHistory (new QVK::DSP::CircularBuffer())
    , dryDelay (new QVK::DSP::CircularBuffer())
{
    setLatency (QVK::DSP::oversamplingDelay);
    controls.setDefaults (getSampleRate());
}

ReferenceDsp::~ReferenceDsp()
{
    delete interpolatorHistory;
    delete decimatorHistory;
    delete dryDelay;
}

void ReferenceDsp::prepareToPlay (double newSampleRate, int maximumBlockSize, int numInputs, int numOutputs)
{
    if (takeConfiguration (newSampleRate, maximumBlockSize, numInputs, numOutputs))
    {
        // Only channels present on both sides are processed, up to maxChannels: a mono input with
        // a stereo output gives 1, and negative counts give 0.
        numChannels = std::max (0, std::min ({ numInputs, numOutputs, maxChannels }));
        design.designFor (newSampleRate);

        interpolatorHistory = interpolatorHistory->realloc (numChannels, QVK::DSP::interpolatorLength);
        decimatorHistory = decimatorHistory->realloc (numChannels, QVK::DSP::decimatorLength (design.oversampling));
        // The dry delay is as long as the reported latency, so the dry signal lines up with the
        // processed one in the final mix.
        dryDelay = dryDelay->realloc (numChannels, getLatency());

        controls.setDefaults (getSampleRate());
        controlsSettle = true;
    }

    // Reset runs on every prepare, even when takeConfiguration reports no change.
    reset();
}

void ReferenceDsp::reset()
{
    controls.settle();
    interpolatorHistory->clear();
    decimatorHistory->clear();
    dryDelay->clear();
    meter.store (0.0);
    // Every slot up to maxChannels is cleared, not only numChannels, so a channel added later
    // starts from zero.
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        inputFlux[ch] = outputFlux[ch] = inputDcState[ch] = outputDcState[ch] = 0.0;
        for (int j = 0; j < 2; ++j)
            bandLimitState[ch][j] = shelfState[ch][j] = highPassState[ch][j] = 0.0;
    }
}

void ReferenceDsp::parameterChanged (int index, float value) { controls.set (index, value, getSampleRate()); }

template <typename Sample>
void ReferenceDsp::processLiterally (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    if (numSamples < 1)
        return;

    // The first block after a new design takes its controls as sent.
    if (std::exchange (controlsSettle, false))
        controls.settle();

    using Slot = CorvelControls::Slot;
    const auto& d = design;
    const double ks = d.smoothingCoefficient;
    const int C = numChannels;
    const int L = d.oversampling;
    double meterValue = meter.load();

    for (int i = 0; i < numSamples; ++i)
    {
        // Controls glide once per sample, before any stage reads them.
        controls.glide (ks);
        const double* current = controls.current;

        double dry[maxChannels];
        double oversampled[maxChannels][QVK::DSP::maxOversampling];
        for (int ch = 0; ch < C; ++ch)
        {
            double x = (double) inputs[ch][i];
            // A non-finite input becomes 0 before it reaches the dry delay or any recursion, where
            // it would otherwise stay in the state.
            if (! std::isfinite (x))
                x = 0.0;

            dry[ch] = dryDelay->push (ch, x);

            const double limited = std::clamp (x, -CorvelLanes::inputLimit, CorvelLanes::inputLimit);
            const double y1 = Reference::transformer (limited, inputFlux[ch], inputDcState[ch], d.dcBlock, d.inverseSampleRate,
                                                      d.inputFluxGain, d.fluxLeak);
            Reference::upsample (*interpolatorHistory, ch, d.interpolatorTaps, L, y1 * CorvelDesign::preUpsamplingPad, oversampled[ch]);
        }

        // Drive is stored as its reciprocal, so a stored inverse drive of 0.5 gives a gain of 2
        // into the shaper.
        const double drive = 1.0 / current[Slot::inverseDrive];
        for (int p = 0; p < L; ++p)
            for (int ch = 0; ch < C; ++ch)
                oversampled[ch][p] = Reference::chebyEvaluate (CorvelDesign::saturatorOrder, d.saturator, d.saturatorLo, d.saturatorHi,
                                                               oversampled[ch][p] * drive);

        double peak = 0.0;
        for (int ch = 0; ch < C; ++ch)
        {
            const double w = Reference::downsample (*decimatorHistory, ch, d.decimatorTaps, L, oversampled[ch]);
            const double y = Reference::section (w, d.bandLimit, bandLimitState[ch]);
            // Shelf coefficients are read from the gliding controls, starting at shelfB0, so they
            // move smoothly as well.
            const double h = Reference::section (y, current + Slot::shelfB0, shelfState[ch]);
            const double hp = Reference::section (h, d.highPass, highPassState[ch]);
            // Crossfades from h to the high-passed signal: a mix of 0.25 gives h + 0.25·(hp − h).
            const double m = (hp - h) * current[Slot::highPassMix] + h;
            const double y2 =
                Reference::transformer (m, outputFlux[ch], outputDcState[ch], d.dcBlock, d.inverseSampleRate, d.outputFluxGain, d.fluxLeak);
            // At powerMix 0 the output is the delayed dry signal, and at 1 it is fully processed.
            const double out = (y2 - dry[ch]) * current[Slot::powerMix] + dry[ch];

            outputs[ch][i] = (Sample) out;
            peak = std::max (std::abs (out), peak);
        }

        // The meter holds the peak and decays by meterRelease on each sample.
        meterValue = std::max (peak, meterValue * d.meterRelease); // peak stays 0 without channels
    }

    meter.store (meterValue);
}

template <typename Sample>
void ReferenceDsp::processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    // Bypass still pushes every input through the dry delay, so latency stays the same and the
    // delay holds current audio when processing resumes.
    if (getNumOutputs() < 1 || numSamples < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            outputs[ch][i] = (Sample) dryDelay->push (ch, (double) inputs[ch][i]);
}

double ReferenceDsp::getMeterValue (int index)
{
    // Only meter 0 exists, and it reads 0 while power is off.
    if (index != 0 || ! controls.powerOn.load())
        return 0.0;

    return CorvelDsp::lampReading (meter.load());
}

void ReferenceDsp::processFloat (int n, float const* const* in, float* const* out) { processLiterally (n, in, out); }
void ReferenceDsp::processDouble (int n, double const* const* in, double* const* out) { processLiterally (n, in, out); }
void ReferenceDsp::processBypassedFloat (int n, float const* const* in, float* const* out) { processBypassed (n, in, out); }
void ReferenceDsp::processBypassedDouble (int n, double const* const* in, double* const* out) { processBypassed (n, in, out); }
