/*
 * Gives tests direct access to CorvelDsp's internal state: the level meter, the transformer flux,
 * the DC-block and filter recursions, and the resampler histories. Each template accessor returns
 * a reference or pointer into the engine itself, so a test can read this state or overwrite it, as
 * the tests do with the meter.
 */
#pragma once

// The tests' view of an engine's recursions: the states the engines keep to
// themselves, for the tests that check a reset or compare two engines.

#include "CorvelDsp.h"

struct CorvelDspProbe
{
    template <typename Engine>
    static std::atomic<double>& meter (Engine& e)
    {
        return e.meter;
    }
    template <typename Engine>
    static double* inputFlux (Engine& e)
    {
        return e.inputFlux;
    }
    template <typename Engine>
    static double* outputFlux (Engine& e)
    {
        return e.outputFlux;
    }
    template <typename Engine>
    static double* inputDcState (Engine& e)
    {
        return e.inputDcState;
    }
    template <typename Engine>
    static double* outputDcState (Engine& e)
    {
        return e.outputDcState;
    }
    template <typename Engine>
    static double (*bandLimitState (Engine& e))[2]
    {
        return e.bandLimitState;
    }
    template <typename Engine>
    static double (*shelfState (Engine& e))[2]
    {
        return e.shelfState;
    }
    template <typename Engine>
    static double (*highPassState (Engine& e))[2]
    {
        return e.highPassState;
    }
    template <typename Engine>
    static QVK::DSP::CircularBuffer* interpolatorHistory (Engine& e)
    {
        return e.interpolatorHistory;
    }
    template <typename Engine>
    static QVK::DSP::CircularBuffer* decimatorHistory (Engine& e)
    {
        return e.decimatorHistory;
    }
};
