#pragma once

// The sample-by-sample stages' arithmetic on one channel (a double) or on two
// channels side by side (a Pair, one channel per lane). Every operation acts
// on each lane alone, exactly as on a double, so both give the same bits as
// the one-channel-at-a-time algorithm; two recursions simply share the
// instructions.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CorvelLanes
{
    typedef double Pair __attribute__ ((vector_size (2 * sizeof (double))));
    typedef std::int64_t PairBits __attribute__ ((vector_size (2 * sizeof (double))));

    template <typename T>
    inline T splat (double x)
    {
        return T{} + x;
    }

    inline double lane (double v, int) { return v; }
    inline double lane (Pair v, int l) { return v[l]; }
    inline void setLane (double& v, int, double x) { v = x; }
    inline void setLane (Pair& v, int l, double x) { v[l] = x; }

    /** x where it is finite, otherwise silence. */
    inline double finiteOrZero (double x) { return std::isfinite (x) ? x : 0.0; }
    inline Pair finiteOrZero (Pair x) { return x - x == 0.0 ? x : Pair{}; }

    /** The input transformer's core takes at most +-8 (+18 dBFS). One sample
        far beyond that pins its flux at a limit, where the DC block's answer
        to the sample can no longer cancel it: the core stayed saturated, and
        the output low or silent, for seconds. Nothing within the limit
        changes, so no real signal sounds different.
    */
    constexpr double inputLimit = 8.0;

    inline double limitInput (double x)
    {
        const double t = x > -inputLimit ? x : -inputLimit;
        return t < inputLimit ? t : inputLimit;
    }

#if defined(__SSE2__)
    inline Pair limitInput (Pair x)
    {
        const __m128d t = _mm_max_pd ((__m128d) x, _mm_set1_pd (-inputLimit)); // x > -8 ? x : -8
        return (Pair) _mm_min_pd (t, _mm_set1_pd (inputLimit));                // t < 8 ? t : 8
    }
#else
    inline Pair limitInput (Pair x)
    {
        const Pair lo = splat<Pair> (-inputLimit), hi = splat<Pair> (inputLimit);
        const Pair t = x > lo ? x : lo;
        return t < hi ? t : hi;
    }
#endif

    inline double magnitude (double x) { return std::abs (x); }

    inline Pair magnitude (Pair x)
    {
        PairBits bits;
        std::memcpy (&bits, &x, sizeof (x));
        bits &= INT64_MAX;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    /** The flux stays within -1..1: max (-1, phi), -1 for NaN, then at most
        1. Written as a maximum and a minimum, in the one order that keeps
        those results, so each is a single instruction on the flux's
        dependency chain.
    */
    inline double clampFlux (double phi)
    {
        const double t = phi > -1.0 ? phi : -1.0;
        return t < 1.0 ? t : 1.0;
    }

#if defined(__SSE2__)
    inline Pair clampFlux (Pair phi)
    {
        const __m128d t = _mm_max_pd ((__m128d) phi, _mm_set1_pd (-1.0)); // phi > -1 ? phi : -1
        return (Pair) _mm_min_pd (t, _mm_set1_pd (1.0));                  // t < 1 ? t : 1
    }
#else
    inline Pair clampFlux (Pair phi)
    {
        const Pair lo = splat<Pair> (-1.0), hi = splat<Pair> (1.0);
        const Pair t = phi > lo ? phi : lo;
        return t < hi ? t : hi;
    }
#endif

    /** One transposed-direct-form-II section, coefficients b0, b1, a1, b2, a2. */
    template <typename T>
    inline T section (T x, const double* c, T* state)
    {
        const T y = c[0] * x + state[0];
        state[0] = (c[1] * x - c[2] * y) + state[1];
        state[1] = c[3] * x - c[4] * y;
        return y;
    }

    /** One sample through a transformer core (see CorvelDsp::transformer). */
    template <typename T>
    inline T transformer (T x, T& flux, T& dcState, const double* dc, double inverseSampleRate, double fluxGain, double leak)
    {
        T phi = flux;
        const T x1 = (1.0 - (phi * phi) * (phi * phi)) * x;
        const T y = dc[0] * x1 + dcState;
        dcState = x1 * dc[1] - dc[2] * y;
        phi = ((inverseSampleRate * y) * fluxGain - leak * phi) + phi;
        flux = clampFlux (phi);
        return y;
    }
} // namespace CorvelLanes
