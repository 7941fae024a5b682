#pragma once

// The engine's dot products and saturator over a block, several samples at
// a time in vector lanes. Each lane accumulates its own sum from k = 0
// upwards, exactly as the one-sample-at-a-time algorithm does, so the
// results are bit for bit the same; only independent sums run side by side.

#include "qvk_dsp.h"

namespace CorvelKernels
{
    /** Interpolator taps per phase; each output needs this many input
        samples before it, one fewer than the taps.
    */
    constexpr int interpolatorTaps = QVK::DSP::interpolatorLength;
    constexpr int signalHistory = interpolatorTaps - 1;

    /** Oversampled values before a block, per phase, that the decimator
        reaches back to at the largest factor (and so at every factor).
    */
    constexpr int phaseHistory = (QVK::DSP::maxDecimatorLength + QVK::DSP::maxOversampling - 1) / QVK::DSP::maxOversampling;

    /** The saturator polynomial's order. */
    constexpr int saturatorOrder = 7;

    /** Samples in the widest set's vectors, and in the largest group of
        samples a kernel computes at once: blocks are rounded up to a whole
        group, so buffers need that much room beyond the block.
    */
    constexpr int lanes = 8;
    constexpr int group = 4 * lanes;

    /** One instruction set's kernels. */
    struct KernelSet
    {
        const char* name; // "AVX-512", "AVX2" or "plain"

        /** Interpolator: phaseOut[p][i] = sum over k of taps[p][k] * signal[signalHistory + i - k]
            for i < n, where signal holds the signalHistory previous input values
            and then this block's.
        */
        void (*upsample) (const double* signal, const double (*taps)[interpolatorTaps], int factor, int n, double* const* phaseOut);

        /** Drive and shaper curve on every oversampled value, in place. */
        void (*saturate) (double* const* phases, int factor, int n, const double* drive, const double* coefficients, double lo, double hi);

        /** Decimator: out[i] = sum over k = 0..order of taps[k] * values[where[k] + i],
            for i < n. The caller lays the oversampled values out and says where
            each tap's value for the first output lives.
        */
        void (*downsample) (const double* values, const int* where, const double* taps, int order, int n, double* out);
    };

    /** The widest set this processor runs, or the one the build names; the
        engine asks once, when it is prepared.
    */
    const KernelSet& chooseKernels();

    /** The name of the set chooseKernels() gives. */
    const char* instructionSet();
} // namespace CorvelKernels
