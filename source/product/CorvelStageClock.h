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

    /** Time-stamp counter ticks spent in each stage, and the times it ran,
        since the last clear.
    */
    inline std::uint64_t ticks[numStages] = {};
    inline std::uint64_t runs[numStages] = {};

    inline void clear()
    {
        for (int s = 0; s < numStages; ++s)
            ticks[s] = runs[s] = 0;
    }

#if defined(CORVEL_STAGE_CLOCK)
    inline bool running = false;

    // No fences: they would drain the pipeline at every stage boundary, and
    // a stage of a few thousand cycles can take the few dozen by which the
    // processor overlaps it with its neighbours.
    inline std::uint64_t now() { return __rdtsc(); }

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
            {
                ticks[stage] += now() - start;
                ++runs[stage];
            }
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

    /** Runs two stages that the engine overlaps (`together`); while the
        clock runs, one after the other instead, each under its own clock,
        since it can only tell them apart when they run apart. They share no
        state, so the result is the same either way.
    */
    template <typename Together, typename First, typename Second>
    inline void overlapped (Together&& together, Stage firstStage, First&& first, Stage secondStage, Second&& second)
    {
        if (! running)
        {
            together();
            return;
        }
        {
            Scope clock (firstStage);
            first();
        }
        Scope clock (secondStage);
        second();
    }
} // namespace CorvelStageClock
