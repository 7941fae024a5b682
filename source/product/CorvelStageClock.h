#pragma once

// Where the engine's time goes, stage by stage, for the benchmark's account.
// Only a build of the engine with CORVEL_STAGE_CLOCK defined can read the
// clock, and only while `running` is set; in every other build a Scope is
// empty and compiles to nothing.

#include <cstdint>

#if defined(CORVEL_STAGE_CLOCK)
#include <x86intrin.h>
#endif

namespace CorvelStageClock
{
    enum Stage
    {
        glide,
        input,
        interpolator,
        saturator,
        decimator,
        output,
        meter,
        numStages
    };

    /** Time-stamp counter ticks spent in each stage since the last clear. */
    inline std::uint64_t ticks[numStages] = {};

    inline void clear()
    {
        for (auto& t : ticks)
            t = 0;
    }

#if defined(CORVEL_STAGE_CLOCK)
    inline bool running = false;

    // The fences keep the stage's own instructions between the two readings.
    inline std::uint64_t now()
    {
        _mm_lfence();
        const auto t = __rdtsc();
        _mm_lfence();
        return t;
    }

    struct Scope
    {
        explicit Scope (Stage s)
            : stage (s)
            , start (running ? now() : 0)
        {
        }

        ~Scope()
        {
            if (running)
                ticks[stage] += now() - start;
        }

        Stage stage;
        std::uint64_t start;
    };
#else
    constexpr bool running = false;

    struct Scope
    {
        explicit Scope (Stage) {}
    };
#endif
} // namespace CorvelStageClock
