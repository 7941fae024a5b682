/*
 * Runs the engine's chain one sample at a time in scalar doubles. For each sample it glides the
 * smoothed controls, then per channel cleans the input, keeps a delayed dry copy, runs the input
 * transformer and upsamples. It then saturates every oversampled point, decimates, filters, runs
 * the output transformer and blends with the dry copy, tracking the peak for the meter.
 * processFloat and processDouble both forward to this one template, and all state it uses comes
 * from CorvelDsp.
 */
#include "ReferenceDsp.h"

#include <CorvelDspLanes.h>

#include <algorithm>
#include <cmath>

template <typename Sample>
void ReferenceDsp::processLiterally (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    // A zero or negative count returns at once, so neither the controls nor the meter move.
    if (numSamples < 1)
        return;

    settleControlsAfterDesign();
    const double ks = smoothingCoefficient;
    double meterValue = meter.load (std::memory_order_relaxed);

    // With no channels the controls still glide and the meter still decays once per sample, so the
    // control state advances just as it would with audio.
    if (getNumChannels() < 1)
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

    const int C = getNumChannels();
    const int L = oversampling;
    double dry[maxChannels];
    double oversampled[maxChannels][QVK::DSP::maxOversampling];

    for (int i = 0; i < numSamples; ++i)
    {
        // One-pole glide: with target 1, current 0 and ks 0.1, current becomes 0.1, then 0.19.
        for (int s = 0; s < numSmoothed; ++s)
            current[s] = (target[s] - current[s]) * ks + current[s];

        for (int ch = 0; ch < C; ++ch)
        {
            double x = (double) inputs[ch][i];

            // NaN or infinite input becomes silence before it can reach the dry delay or any
            // filter state.
            if (! std::isfinite (x))
                x = 0.0;

            dry[ch] = dryDelay->push (ch, x);

            const double y1 = CorvelDsp::transformer (std::clamp (x, -CorvelLanes::inputLimit, CorvelLanes::inputLimit), inputFlux[ch],
                                                      inputDcState[ch], dcBlock, inverseSampleRate, inputFluxGain, fluxLeak);
            const double v = y1 * preUpsamplingGain;

            QVK::DSP::upsample (*interpolatorHistory, ch, interpolatorTaps, L, v, oversampled[ch]);
        }

        // The control holds the drive's reciprocal, so one division per sample serves every
        // channel and phase.
        const double drive = 1.0 / current[inverseDrive];

        // Every channel is upsampled before any saturation starts, so the oversampled array holds
        // all L phases here.
        for (int p = 0; p < L; ++p)
        {
            for (int ch = 0; ch < C; ++ch)
            {
                const double z = oversampled[ch][p] * drive;
                oversampled[ch][p] = QVK::DSP::chebyEvaluate (saturatorOrder, saturator, saturatorLo, saturatorHi, z);
            }
        }

        double peak = 0.0;

        for (int ch = 0; ch < C; ++ch)
        {
            const double w = QVK::DSP::downsample (*decimatorHistory, ch, decimatorTaps, L, oversampled[ch]);
            const double y = QVK::DSP::section (w, bandLimit, bandLimitState[ch]);
            const double h = QVK::DSP::section (y, current + shelfB0, shelfState[ch]);
            const double hp = QVK::DSP::section (h, highPass, highPassState[ch]);
            // A highPassMix of 0 passes h unchanged, and 1 passes the high-passed signal.
            const double m = (hp - h) * current[highPassMix] + h;

            const double y2 =
                CorvelDsp::transformer (m, outputFlux[ch], outputDcState[ch], dcBlock, inverseSampleRate, outputFluxGain, fluxLeak);
            // A powerMix of 0 yields the delayed dry input and 1 the fully processed signal.
            const double out = (y2 * outputGain - dry[ch]) * current[powerMix] + dry[ch];

            outputs[ch][i] = (Sample) out;
            peak = std::max (std::abs (out), peak);
        }

        // The meter jumps to a louder peak, otherwise it decays by meterRelease per sample.
        meterValue = std::max (peak, meterValue * meterRelease);
    }

    meter.store (meterValue, std::memory_order_relaxed);
}

void ReferenceDsp::processFloat (int n, float const* const* in, float* const* out) { processLiterally (n, in, out); }
void ReferenceDsp::processDouble (int n, double const* const* in, double* const* out) { processLiterally (n, in, out); }
