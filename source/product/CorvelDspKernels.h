#pragma once

// The engine's dot products and saturator over a block, several samples at
// a time in vector lanes. Each lane accumulates its own sum from k = 0
// upwards, exactly as the one-sample-at-a-time algorithm does, so the
// results are bit for bit the same; only independent sums run side by side.

namespace CorvelKernels
{
    /** Samples processed side by side: four vectors of eight lanes, so four
        independent sums are in flight at once. Blocks are rounded up to it.
    */
    constexpr int lanes = 8;
    constexpr int group = 4 * lanes;

    /** Interpolator: phaseOut[p][i] = sum over k of taps[p][k] * signal[32 + i - k]
        for i < n, where signal holds the 32 previous input values and then
        this block's.
    */
    void upsample (const double* signal, const double (*taps)[33], int factor, int n, double* const* phaseOut);

    /** Drive and shaper curve on every oversampled value, in place. */
    void saturate (double* const* phases, int factor, int n, const double* drive, const double* coefficients, double lo, double hi);

    /** Decimator: out[i] = taps[0] * O(iL - N - 1) + sum over k = 1..N of
        taps[k] * O(iL - k), N = 32L, where O(mL + r) is phases[r][m + 33]:
        each phase array starts with the 33 samples before this block.
    */
    void downsample (const double* const* phases, const double* taps, int factor, int n, double* out);
} // namespace CorvelKernels
