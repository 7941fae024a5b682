/*
 * Measures the processor for a performance model, entirely through the time-stamp counter. It
 * first finds the counter's rate against the steady clock and the counter ticks per core cycle
 * from a chain of dependent integer adds. It then measures the latencies of scalar double add,
 * multiply and max, the throughput of multiplies, adds and loads in the widest vector set chosen,
 * and scalar multiply and add throughput. Raw results are in ticks, and measure converts each to
 * core cycles with the ticks-per-cycle figure. Every timing is the fastest of fifteen runs of
 * inline assembly.
 */
#include "MachineModel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <x86intrin.h>

// Each figure is the best of several short runs, so an interruption by the
// system only ever makes a run slower and is dropped.

namespace
{
    // Passes of each assembly body per timed run; the divisors below (100, 1200 and 120
    // instructions per pass) all scale with it.
    constexpr int repeats = 20000;

    // Runs body fifteen times, timing each run in counter ticks, and keeps the fastest.
    template <typename Body>
    double bestTicks (Body&& body)
    {
        double best = 1e300;
        for (int attempt = 0; attempt < 15; ++attempt)
        {
            const auto t0 = __rdtsc();
            body();
            best = std::min (best, (double) (__rdtsc() - t0));
        }
        return best;
    }

    // Busy-waits 200 ms on the steady clock and divides the counter ticks by the elapsed
    // nanoseconds, giving ticks per ns, which is GHz.
    double measureTscGHz()
    {
        using clock = std::chrono::steady_clock;
        const auto c0 = clock::now();
        const auto t0 = __rdtsc();
        while (clock::now() - c0 < std::chrono::milliseconds (200))
        {
        }
        const auto t1 = __rdtsc();
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (clock::now() - c0).count();
        return (double) (t1 - t0) / ns;
    }

    // 100 dependent integer adds per pass: one cycle each on any x86 core.
    double ticksPerCycle()
    {
        // k is an in-out register operand, so each add waits on the one before, for 2,000,000 adds
        // per run. For example, 2,400,000 ticks gives 1.2 ticks per cycle, and a 3.0 GHz counter
        // then means a 2.5 GHz core.
        std::uint64_t k = 0;
        const double ticks = bestTicks (
            [&]
            {
                for (int r = 0; r < repeats; ++r)
                    asm volatile(".rept 100\n\tadd $1, %0\n\t.endr" : "+r"(k));
            });
        return ticks / (100.0 * repeats);
    }

// Latency of one scalar double instruction in ticks: each of the 100 repeats combines y into x and
// writes x, so every one waits on the last. With y = 1.0 the add chain grows by one per step and
// the multiply and max chains stay at 1.0, so the values stay finite.
#define CORVEL_CHAIN(name, instruction)                                                                                                    \
    double name()                                                                                                                          \
    {                                                                                                                                      \
        double x = 1.0, y = 1.0;                                                                                                           \
        return bestTicks (                                                                                                                 \
                   [&]                                                                                                                     \
                   {                                                                                                                       \
                       for (int r = 0; r < repeats; ++r)                                                                                   \
                           asm volatile(".rept 100\n\t" instruction " %1, %0\n\t.endr" : "+x"(x) : "x"(y));                                \
                   })                                                                                                                      \
               / (100.0 * repeats);                                                                                                        \
    }

    CORVEL_CHAIN (addChain, "addsd")
    CORVEL_CHAIN (mulChain, "mulsd")
    CORVEL_CHAIN (maxChain, "maxsd")

    // Twelve independent accumulators keep every pipe busy; the result is
    // instructions per tick. Each pass starts from zeroed registers, so no
    // operation meets a denormal or a NaN. VEX (three-operand) and SSE forms.
#define CORVEL_OP3(op, r, n) op " %%" r "12, %%" r #n ", %%" r #n "\n\t"
#define CORVEL_OP2(op, r, n) op " %%" r "12, %%" r #n "\n\t"
#define CORVEL_VEX_ZERO(op, r, n) "vxorpd %%xmm" #n ", %%xmm" #n ", %%xmm" #n "\n\t"
#define CORVEL_SSE_ZERO(op, r, n) "xorpd %%xmm" #n ", %%xmm" #n "\n\t"
#define CORVEL_TWELVE(form, op, r)                                                                                                         \
    form (op, r, 0) form (op, r, 1) form (op, r, 2) form (op, r, 3) form (op, r, 4) form (op, r, 5) form (op, r, 6) form (op, r, 7)        \
        form (op, r, 8) form (op, r, 9) form (op, r, 10) form (op, r, 11)
#define CORVEL_STREAM(name, form, zero, op, r)                                                                                             \
    double name()                                                                                                                          \
    {                                                                                                                                      \
        const double ticks = bestTicks (                                                                                                   \
            [&]                                                                                                                            \
            {                                                                                                                              \
                for (int rep = 0; rep < repeats; ++rep)                                                                                    \
                    asm volatile(CORVEL_TWELVE (zero, op, r) zero (op, r, 12) ".rept 100\n\t" CORVEL_TWELVE (form, op, r) ".endr" ::       \
                                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",   \
                                       "xmm12");                                                                                           \
            });                                                                                                                            \
        return 1200.0 * repeats / ticks;                                                                                                   \
    }

    // Twelve independent vector loads a pass, one per cache line, from a
    // buffer in the first-level cache: at the line's start, or placed so that
    // each spans two lines.
    alignas (64) double loadBuffer[13 * 8] = {};

// Loads line n of the buffer, shifted by the base register's offset, into register n.
#define CORVEL_LOAD(op, r, n) op " " #n "*64(%0), %%" r #n "\n\t"
// Loads per tick, counting 120 per pass (ten repeats of twelve). offsetBytes is 0 for loads at a
// line's start or spanning(lanes) for loads that cross a line; the thirteenth line gives room,
// since with an offset of 8 the twelfth 64-byte load covers bytes 712 to 775 of 832.
#define CORVEL_LOADS(name, op, r)                                                                                                          \
    double name (int offsetBytes)                                                                                                          \
    {                                                                                                                                      \
        const char* p = reinterpret_cast<const char*> (loadBuffer) + offsetBytes;                                                          \
        const double ticks = bestTicks (                                                                                                   \
            [&]                                                                                                                            \
            {                                                                                                                              \
                for (int rep = 0; rep < repeats; ++rep)                                                                                    \
                    asm volatile(".rept 10\n\t" CORVEL_TWELVE (CORVEL_LOAD, op, r) ".endr" ::"r"(p)                                        \
                                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11");      \
            });                                                                                                                            \
        return 120.0 * repeats / ticks;                                                                                                    \
    }

    // Loads of 64, 32 and 16 bytes. Their spanning offsets are 8, 40 and 56, each putting the
    // load's last eight bytes in the next line.
    CORVEL_LOADS (zmmLoads, "vmovupd", "zmm")
    CORVEL_LOADS (ymmLoads, "vmovupd", "ymm")
    CORVEL_LOADS (xmmLoads, "movupd", "xmm")

    /** One double short of the line's end: the load's last lanes fall in the next line. */
    int spanning (int lanes) { return 64 - 8 * lanes + 8; }

    // Instructions per tick for each set. The 512- and 256-bit forms use three operands and are
    // zeroed with vxorpd on xmm, which also clears the register's upper part; the SSE forms use
    // two operands.
    CORVEL_STREAM (zmmMuls, CORVEL_OP3, CORVEL_VEX_ZERO, "vmulpd", "zmm")
    CORVEL_STREAM (zmmAdds, CORVEL_OP3, CORVEL_VEX_ZERO, "vaddpd", "zmm")
    CORVEL_STREAM (ymmMuls, CORVEL_OP3, CORVEL_VEX_ZERO, "vmulpd", "ymm")
    CORVEL_STREAM (ymmAdds, CORVEL_OP3, CORVEL_VEX_ZERO, "vaddpd", "ymm")
    CORVEL_STREAM (xmmMuls, CORVEL_OP2, CORVEL_SSE_ZERO, "mulpd", "xmm")
    CORVEL_STREAM (xmmAdds, CORVEL_OP2, CORVEL_SSE_ZERO, "addpd", "xmm")
    CORVEL_STREAM (scalarMuls, CORVEL_OP2, CORVEL_SSE_ZERO, "mulsd", "xmm")
    CORVEL_STREAM (scalarAdds, CORVEL_OP2, CORVEL_SSE_ZERO, "addsd", "xmm")
} // namespace

MachineModel MachineModel::measure()
{
    MachineModel m;
    m.tscGHz = measureTscGHz();
    // Ticks per core cycle: tick figures are divided by it to give cycles, and per-tick rates are
    // multiplied by it to give per-cycle rates.
    const double tpc = ticksPerCycle();
    m.coreGHz = m.tscGHz / tpc;
    m.addLatency = addChain() / tpc;
    m.mulLatency = mulChain() / tpc;
    m.maxLatency = maxChain() / tpc;

    // The engine runs the widest set the processor has, in this order, or
    // the one set its build names.
#if defined(CORVEL_KERNEL_TARGET)
    const std::string only = CORVEL_KERNEL_TARGET;
#else
    const std::string only;
#endif
    // Decides whether vzeroupper, itself an AVX instruction, may be run below.
    const bool avx = __builtin_cpu_supports ("avx");
    // Fills in one set's vector figures. Lanes × instructions per tick × ticks per cycle gives
    // double operations per cycle: for AVX2, 0.8 per tick at 1.25 ticks per cycle is 4 × 0.8 ×
    // 1.25 = 4. Loads are counted per instruction, not per lane.
    auto set = [&] (const char* name, int lanes, double (*muls)(), double (*adds)(), double (*loads) (int))
    {
        m.vectorSet = name;
        m.lanes = lanes;
        m.mulsPerCycle = lanes * muls() * tpc;
        m.addsPerCycle = lanes * adds() * tpc;
        m.alignedLoadsPerCycle = loads (0) * tpc;
        m.splitLoadsPerCycle = loads (spanning (lanes)) * tpc;
    };

    // The first set that the processor supports and the build allows is used. A target naming
    // neither of the two wide sets, or one the processor lacks, falls to SSE2.
    if (__builtin_cpu_supports ("avx512f") && (only.empty() || only == "avx512f"))
        set ("AVX-512", 8, zmmMuls, zmmAdds, zmmLoads);
    else if (__builtin_cpu_supports ("avx2") && (only.empty() || only == "avx2"))
        set ("AVX2", 4, ymmMuls, ymmAdds, ymmLoads);
    else
        set ("SSE2", 2, xmmMuls, xmmAdds, xmmLoads);
    // Clears the vector registers' upper parts after the wide streams, so the scalar SSE streams
    // that follow do not pay a transition cost that would lower their figures.
    if (avx)
        asm volatile("vzeroupper" ::: "memory");
    // Scalar double multiplies and adds per cycle, with one lane each.
    m.scalarMulsPerCycle = scalarMuls() * tpc;
    m.scalarAddsPerCycle = scalarAdds() * tpc;
    return m;
}
