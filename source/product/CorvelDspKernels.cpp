#include "CorvelDspKernels.h"

#include <cstring>

// Built for AVX-512 and AVX2 where the processor has them, with a plain
// fallback; none contracts a multiply and an add, so all produce the same
// bits. For tests, CORVEL_KERNEL_TARGET builds one instruction set alone and
// CORVEL_PORTABLE_KERNELS the fallback alone, so each can be checked on any
// machine that runs it. (Not under ThreadSanitizer: the load-time resolver
// would run before its runtime is up.)
#if defined(CORVEL_KERNEL_TARGET)
#define CORVEL_KERNEL __attribute__ ((target (CORVEL_KERNEL_TARGET)))
#elif defined(CORVEL_PORTABLE_KERNELS)
#define CORVEL_KERNEL
#elif defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define CORVEL_KERNEL __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
#define CORVEL_KERNEL
#endif

// The helpers below pass vectors by value only inside this file, where the
// ABI of each clone does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvelKernels
{
    // A design change must not let a kernel read past a table.
    static_assert (phaseHistory * QVK::DSP::maxOversampling >= QVK::DSP::maxDecimatorLength);
    static_assert (phaseHistory * 2 >= QVK::DSP::decimatorLength (2) && phaseHistory >= QVK::DSP::decimatorLength (1));
    static_assert (signalHistory + 1 == QVK::DSP::interpolatorLength);

    namespace
    {
        typedef double Vec __attribute__ ((vector_size (lanes * sizeof (double))));

        inline Vec load (const double* p)
        {
            Vec v;
            std::memcpy (&v, p, sizeof (Vec));
            return v;
        }

        inline void store (double* p, Vec v) { std::memcpy (p, &v, sizeof (Vec)); }

        inline Vec broadcast (double x) { return Vec{} + x; }

        inline int roundUp (int n) { return (n + group - 1) / group * group; }

        /** floor (t / L) for negative t as well. */
        inline int floorDiv (int t, int L) { return t >= 0 ? t / L : -((-t + L - 1) / L); }
    } // namespace

    CORVEL_KERNEL void upsample (const double* signal, const double (*taps)[interpolatorTaps], int factor, int n, double* const* phaseOut)
    {
        for (int p = 0; p < factor; ++p)
        {
            for (int i = 0; i < roundUp (n); i += group)
            {
                Vec s0 = broadcast (0.0), s1 = s0, s2 = s0, s3 = s0;
                const double* x = signal + signalHistory + i;
                for (int k = 0; k < interpolatorTaps; ++k)
                {
                    const Vec t = broadcast (taps[p][k]);
                    s0 = s0 + t * load (x - k);
                    s1 = s1 + t * load (x - k + lanes);
                    s2 = s2 + t * load (x - k + 2 * lanes);
                    s3 = s3 + t * load (x - k + 3 * lanes);
                }
                store (phaseOut[p] + i, s0);
                store (phaseOut[p] + i + lanes, s1);
                store (phaseOut[p] + i + 2 * lanes, s2);
                store (phaseOut[p] + i + 3 * lanes, s3);
            }
        }
    }

    CORVEL_KERNEL void saturate (double* const* phases, int factor, int n, const double* drive, const double* c, double lo, double hi)
    {
        const Vec loV = broadcast (lo), hiV = broadcast (hi);
        for (int p = 0; p < factor; ++p)
        {
            for (int i = 0; i < roundUp (n); i += lanes)
            {
                const Vec z = load (phases[p] + i) * load (drive + i);
                Vec u = z > loV ? z : loV; // max (lo, z), lo for NaN
                u = z > hiV ? hiV : u;

                Vec sum = broadcast (c[0]) + 0.0;
                Vec power = broadcast (1.0);
                for (int k = 1; k <= saturatorOrder; ++k)
                {
                    power = u * power;
                    sum = sum + broadcast (c[k]) * power;
                }
                store (phases[p] + i, sum);
            }
        }
    }

    CORVEL_KERNEL void downsample (const double* const* phases, const double* taps, int factor, int n, double* out)
    {
        const int L = factor, N = QVK::DSP::decimatorLength (factor) - 1;

        // Where O(iL - k) lives: phase r, sample i + q.
        int phaseOf[QVK::DSP::maxDecimatorLength], offsetOf[QVK::DSP::maxDecimatorLength];
        for (int k = 0; k <= N; ++k)
        {
            const int t = k == 0 ? -N - 1 : -k;
            const int q = floorDiv (t, L);
            phaseOf[k] = t - q * L;
            offsetOf[k] = q + phaseHistory;
        }

        for (int i = 0; i < roundUp (n); i += group)
        {
            Vec s0 = broadcast (0.0), s1 = s0, s2 = s0, s3 = s0;
            for (int k = 0; k <= N; ++k)
            {
                const Vec t = broadcast (taps[k]);
                const double* x = phases[phaseOf[k]] + offsetOf[k] + i;
                s0 = s0 + t * load (x);
                s1 = s1 + t * load (x + lanes);
                s2 = s2 + t * load (x + 2 * lanes);
                s3 = s3 + t * load (x + 3 * lanes);
            }
            store (out + i, s0);
            store (out + i + lanes, s1);
            store (out + i + 2 * lanes, s2);
            store (out + i + 3 * lanes, s3);
        }
    }
} // namespace CorvelKernels
