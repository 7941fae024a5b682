#include "CorvelDspKernels.h"

#include <cstdint>
#include <cstring>

// Each kernel is built three times: for AVX-512, for AVX2 and plain. None
// contracts a multiply and an add, so all produce the same bits; they differ
// only in how many sums each keeps in flight, which suits the registers the
// instruction set has. The widest set the processor has runs. For tests,
// CORVEL_KERNEL_TARGET names one set ("avx512f" or "avx2") to run alone and
// CORVEL_PORTABLE_KERNELS keeps to the plain one, so each can be checked on
// any machine that runs it.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define CORVEL_X86_SETS 1
#endif

// The helpers below pass vectors by value only inside this file, where the
// ABI of each set does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvelKernels
{
    // A design change must not let a kernel read past a table.
    static_assert (phaseHistory * QVK::DSP::maxOversampling >= QVK::DSP::maxDecimatorLength);
    static_assert (phaseHistory * 2 >= QVK::DSP::decimatorLength (2) && phaseHistory >= QVK::DSP::decimatorLength (1));
    static_assert (signalHistory + 1 == QVK::DSP::interpolatorLength);

    namespace
    {
        /** W doubles in one of the set's registers. */
        template <int W>
        struct Lanes
        {
            typedef double Vec __attribute__ ((vector_size (W * sizeof (double))));
            typedef std::int64_t Index __attribute__ ((vector_size (W * sizeof (double))));
        };

        // Inlined into each set, where they take that set's instructions.
#define CORVEL_INLINE inline __attribute__ ((always_inline))

        template <int W>
        CORVEL_INLINE typename Lanes<W>::Vec load (const double* p)
        {
            typename Lanes<W>::Vec v;
            std::memcpy (&v, p, sizeof (v));
            return v;
        }

        template <int W>
        CORVEL_INLINE void store (double* p, typename Lanes<W>::Vec v)
        {
            std::memcpy (p, &v, sizeof (v));
        }

        // Lane 0 everywhere: one broadcast instruction, no arithmetic. (Clang,
        // which builds the fuzzers, has no __builtin_shuffle; adding to zero
        // gives the same sums there.)
        template <int W>
        CORVEL_INLINE typename Lanes<W>::Vec broadcast (double x)
        {
#if defined(__clang__)
            return typename Lanes<W>::Vec{} + x;
#else
            return __builtin_shuffle (typename Lanes<W>::Vec{ x }, typename Lanes<W>::Index{});
#endif
        }

        CORVEL_INLINE int roundUp (int n) { return (n + group - 1) / group * group; }

        /** V vectors of W outputs for each of the L phases: each input vector
            loaded serves every phase.
        */
        template <int W, int L, int V>
        CORVEL_INLINE void interpolateGroup (const double* x, const double (*taps)[interpolatorTaps], double* const* phaseOut, int i)
        {
            using Vec = typename Lanes<W>::Vec;
            Vec s[L][V];
            for (int p = 0; p < L; ++p)
                for (int v = 0; v < V; ++v)
                    s[p][v] = broadcast<W> (0.0);

            for (int k = 0; k < interpolatorTaps; ++k)
            {
                Vec in[V];
                for (int v = 0; v < V; ++v)
                {
                    in[v] = load<W> (x - k + v * W);
#if CORVEL_X86_SETS
                    // Held in a register for all the phases: left to itself the
                    // compiler may read it again from memory for each.
                    asm("" : "+x"(in[v]));
#endif
                }
                for (int p = 0; p < L; ++p)
                {
                    const Vec t = broadcast<W> (taps[p][k]);
                    for (int v = 0; v < V; ++v)
                        s[p][v] = s[p][v] + t * in[v];
                }
            }

            for (int p = 0; p < L; ++p)
                for (int v = 0; v < V; ++v)
                    store<W> (phaseOut[p] + i + v * W, s[p][v]);
        }

        template <int W, int L, int V>
        CORVEL_INLINE void interpolate (const double* signal, const double (*taps)[interpolatorTaps], int n, double* const* phaseOut)
        {
            static_assert (group % (V * W) == 0);
            for (int i = 0; i < roundUp (n); i += V * W)
                interpolateGroup<W, L, V> (signal + signalHistory + i, taps, phaseOut, i);
        }

        /** The set's vectors of sums per phase, for factors 4, 2 and 1. */
        template <typename Shape>
        CORVEL_INLINE void upsampleWith (const double* signal, const double (*taps)[interpolatorTaps], int factor, int n,
                                         double* const* phaseOut)
        {
            constexpr int W = Shape::lanes;
            if (factor == 4)
                interpolate<W, 4, Shape::interpolatorSums4x> (signal, taps, n, phaseOut);
            else if (factor == 2)
                interpolate<W, 2, Shape::interpolatorSums2x> (signal, taps, n, phaseOut);
            else
                interpolate<W, 1, Shape::interpolatorSums1x> (signal, taps, n, phaseOut);
        }

        template <int W>
        CORVEL_INLINE void saturateWith (double* const* phases, int factor, int n, const double* drive, const double* c, double lo,
                                         double hi)
        {
            using Vec = typename Lanes<W>::Vec;
            const Vec loV = broadcast<W> (lo), hiV = broadcast<W> (hi);
            for (int p = 0; p < factor; ++p)
            {
                for (int i = 0; i < roundUp (n); i += W)
                {
                    const Vec z = load<W> (phases[p] + i) * load<W> (drive + i);
                    Vec u = z > loV ? z : loV; // max (lo, z), lo for NaN
                    u = z > hiV ? hiV : u;

                    Vec sum = broadcast<W> (c[0]) + 0.0;
                    Vec power = broadcast<W> (1.0);
                    for (int k = 1; k <= saturatorOrder; ++k)
                    {
                        power = u * power;
                        sum = sum + broadcast<W> (c[k]) * power;
                    }
                    store<W> (phases[p] + i, sum);
                }
            }
        }

        template <int W, int V>
        CORVEL_INLINE void decimateGroup (const double* values, const int* where, const double* taps, int order, int i, double* out)
        {
            using Vec = typename Lanes<W>::Vec;
            Vec s[V];
            for (int v = 0; v < V; ++v)
                s[v] = broadcast<W> (0.0);

            for (int k = 0; k <= order; ++k)
            {
                const Vec t = broadcast<W> (taps[k]);
                const double* x = values + where[k] + i;
                for (int v = 0; v < V; ++v)
                    s[v] = s[v] + t * load<W> (x + v * W);
            }

            for (int v = 0; v < V; ++v)
                store<W> (out + i + v * W, s[v]);
        }

        /** Groups of V vectors, and where a group is longer than the
            rounding, one of half that to finish.
        */
        template <int W, int V>
        CORVEL_INLINE void downsampleWith (const double* values, const int* where, const double* taps, int order, int n, double* out)
        {
            static_assert (V * W == 2 * group || group % (V * W) == 0);
            int i = 0;
            for (; i + V * W <= roundUp (n); i += V * W)
                decimateGroup<W, V> (values, where, taps, order, i, out);
            if constexpr (V * W > group)
                if (i < roundUp (n))
                    decimateGroup<W, V / 2> (values, where, taps, order, i, out);
        }
    } // namespace

    /** How an instruction set runs the kernels: doubles per register, and
        how many vectors of sums each kernel keeps in flight (the interpolator
        at each oversampling factor, the decimator).
    */
    struct PlainShape
    {
        static constexpr int lanes = 2, interpolatorSums4x = 2, interpolatorSums2x = 4, interpolatorSums1x = 8, decimatorSums = 8;
    };
    struct Avx2Shape
    {
        static constexpr int lanes = 4, interpolatorSums4x = 2, interpolatorSums2x = 4, interpolatorSums1x = 8, decimatorSums = 8;
    };
    struct Avx512Shape
    {
        static constexpr int lanes = 8, interpolatorSums4x = 4, interpolatorSums2x = 4, interpolatorSums1x = 4, decimatorSums = 8;
    };

// One set of the three kernels, built for the instruction set the
// attributes name (a target can only be given that way).
#define CORVEL_KERNEL_SET(space, attributes, Shape)                                                                                        \
    namespace space                                                                                                                        \
    {                                                                                                                                      \
        attributes void upsample (const double* signal, const double (*taps)[interpolatorTaps], int factor, int n, double* const* out)     \
        {                                                                                                                                  \
            upsampleWith<Shape> (signal, taps, factor, n, out);                                                                            \
        }                                                                                                                                  \
        attributes void saturate (double* const* phases, int factor, int n, const double* drive, const double* c, double lo, double hi)    \
        {                                                                                                                                  \
            saturateWith<Shape::lanes> (phases, factor, n, drive, c, lo, hi);                                                              \
        }                                                                                                                                  \
        attributes void downsample (const double* values, const int* where, const double* taps, int order, int n, double* out)             \
        {                                                                                                                                  \
            downsampleWith<Shape::lanes, Shape::decimatorSums> (values, where, taps, order, n, out);                                       \
        }                                                                                                                                  \
    }

    // Each set in its own registers: thirty-two of eight lanes (AVX-512),
    // sixteen of four (AVX2) or of two (plain), with eight to sixteen sums in
    // flight and room for their inputs.
    CORVEL_KERNEL_SET (plain, , PlainShape)
#if CORVEL_X86_SETS
    CORVEL_KERNEL_SET (avx2, __attribute__ ((target ("avx2"))), Avx2Shape)
    CORVEL_KERNEL_SET (wide, __attribute__ ((target ("avx512f"))), Avx512Shape)
#endif

    const KernelSet& chooseKernels()
    {
        static const KernelSet plainSet{ "plain", plain::upsample, plain::saturate, plain::downsample };
#if ! CORVEL_X86_SETS || defined(CORVEL_PORTABLE_KERNELS)
        return plainSet;
#else
        static const KernelSet avx2Set{ "AVX2", avx2::upsample, avx2::saturate, avx2::downsample };
        static const KernelSet wideSet{ "AVX-512", wide::upsample, wide::saturate, wide::downsample };
#if defined(CORVEL_KERNEL_TARGET)
        return std::strcmp (CORVEL_KERNEL_TARGET, "avx512f") == 0 ? wideSet
               : std::strcmp (CORVEL_KERNEL_TARGET, "avx2") == 0 ? avx2Set
                                                                 : plainSet;
#else
        return __builtin_cpu_supports ("avx512f") ? wideSet : __builtin_cpu_supports ("avx2") ? avx2Set : plainSet;
#endif
#endif
    }

    const char* instructionSet() { return chooseKernels().name; }
} // namespace CorvelKernels
