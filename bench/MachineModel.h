#pragma once

// What this processor can do per cycle, measured rather than looked up: the
// lower bounds in the stage account are computed from these figures.

#include <string>

struct MachineModel
{
    double tscGHz = 0.0;                                         ///< time-stamp counter ticks per nanosecond
    double coreGHz = 0.0;                                        ///< core cycles per nanosecond, from a chain of dependent integer adds
    double addLatency = 0.0, mulLatency = 0.0, maxLatency = 0.0; ///< cycles, scalar double
    std::string vectorSet;                                       ///< the instruction set the engine's kernels run
    double addsPerCycle = 0.0, mulsPerCycle = 0.0;               ///< doubles, in that set's widest vectors
    double scalarAddsPerCycle = 0.0, scalarMulsPerCycle = 0.0;   ///< scalar double operations
    int lanes = 0;                                               ///< doubles in that set's vectors
    double alignedLoadsPerCycle = 0.0, splitLoadsPerCycle = 0.0; ///< such vectors, within a cache line or across two

    static MachineModel measure();

    double cyclesPerTick() const { return coreGHz / tscGHz; }
};
