// Where the engine's time goes: cycles per frame in each stage, beside the
// least that stage's work could take on this processor.
//
//   corvel_stage_account [--tsv] [--baseline FILE] [--processor FILE] [--quick]
//
// --tsv prints the raw figures for another build to compare with;
// --baseline reads such a file and shows its figures beside this build's;
// --processor adds what corvel_processor_account measured around the engine.
// Links a build of the engine with the stage clock (CORVEL_STAGE_CLOCK).

#include "MachineModel.h"

#include <CorvelDsp.h>
#include <CorvelParameters.h>
#include <CorvelStageClock.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#include <x86intrin.h>
#include <xmmintrin.h>

namespace
{
    /** The engine, built as its version takes it: the baseline's earlier
        engines took their owner, which the account has none of.
    */
    template <typename Engine>
    std::unique_ptr<Engine> makeEngine()
    {
        if constexpr (std::is_default_constructible_v<Engine>)
            return std::make_unique<Engine>();
        else
            return std::make_unique<Engine> (nullptr);
    }

    namespace Clock = CorvelStageClock;

    struct Case
    {
        int fs, channels, block;
        bool automated; // a parameter moves every block, so the glide never settles

        std::string name() const
        {
            std::string s = std::to_string (fs / 1000) + " kHz " + (channels == 1 ? "mono" : "stereo") + " " + std::to_string (block);
            return automated ? s + ", automated" : s;
        }
    };

    // The rows of the account: the clock's stages, then the whole engine with
    // the clock on (stages run apart) and off (the product's schedule).
    constexpr int restRow = Clock::numStages, engineRow = restRow + 1, plainRow = restRow + 2, numRows = restRow + 3;

    const char* rowName (int row)
    {
        static const char* names[numRows] = {
            "control glide", "input stage",          "interpolator",         "saturator", "decimator", "output stage",
            "meter",         "rest (copies, calls)", "engine, stages apart", "engine",
        };
        return names[row];
    }

    /** What reading the clock around a stage costs by itself, in ticks. */
    double clockCost()
    {
        double best = 1e300;
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            Clock::clear();
            Clock::running = true;
            for (int i = 0; i < 1000; ++i)
                Clock::Scope scope (Clock::glide);
            Clock::running = false;
            best = std::min (best, (double) Clock::ticks[Clock::glide] / 1000.0);
        }
        return best;
    }

    /** Ticks per frame for every row, each the best of several passes; the
        stages' figures without the clock's own cost.
    */
    std::vector<double> measure (const Case& c, int passes)
    {
        static const double clockTicks = clockCost();
        const int frames = c.fs;
        std::vector<std::vector<float>> in ((size_t) c.channels, std::vector<float> ((size_t) frames));
        auto out = in;
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (auto& channel : in)
            for (auto& x : channel)
                x = noise (generator);

        auto engine = makeEngine<CorvelDsp>();
        auto& dsp = *engine;
        dsp.prepareToPlay ((double) c.fs, c.block, c.channels, c.channels);

        auto render = [&]
        {
            const float* ins[2];
            float* outs[2];
            for (int start = 0, block = 0; start < frames; start += c.block, ++block)
            {
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    ins[ch] = in[(size_t) ch].data() + start;
                    outs[ch] = out[(size_t) ch].data() + start;
                }
                if (c.automated)
                    dsp.parameterChanged (CorvelParameters::gain, (block & 1) != 0 ? 0.6f : 0.4f);
                dsp.processFloat (std::min (c.block, frames - start), ins, outs);
            }
        };

        std::vector<double> best (numRows, 1e300);
        render(); // warm the caches and the branch predictors
        for (int pass = 0; pass < passes; ++pass)
        {
            Clock::running = false;
            auto t0 = __rdtsc();
            render();
            best[plainRow] = std::min (best[plainRow], (double) (__rdtsc() - t0) / frames);

            Clock::clear();
            Clock::running = true;
            t0 = __rdtsc();
            render();
            double total = (double) (__rdtsc() - t0);
            Clock::running = false;
            for (int s = 0; s < Clock::numStages; ++s)
                total -= (double) Clock::runs[s] * clockTicks;
            best[engineRow] = std::min (best[engineRow], total / frames);
            for (int s = 0; s < Clock::numStages; ++s)
            {
                const double own = (double) Clock::ticks[s] - (double) Clock::runs[s] * clockTicks;
                best[(size_t) s] = std::min (best[(size_t) s], std::max (0.0, own) / frames);
            }
        }

        best[restRow] = best[engineRow];
        for (int s = 0; s < Clock::numStages; ++s)
            best[restRow] -= best[(size_t) s];
        return best;
    }

    /** The least each stage's work could take, in cycles per frame: its
        arithmetic over the issue ports, or its longest chain of dependent
        operations, whichever is longer. No operation fuses a multiply and an
        add, so each multiply-add costs one of each.
    */
    std::vector<double> bounds (const Case& c, const MachineModel& m)
    {
        const double C = c.channels;
        const double L = QVK::DSP::oversamplingFactor (c.fs);
        const double macs = std::min (m.mulsPerCycle, m.addsPerCycle);

        // Serial stages run the channels side by side in as many lanes.
        const double serialMuls = std::min (m.mulsPerCycle, C * m.scalarMulsPerCycle);
        const double serialAdds = std::min (m.addsPerCycle, C * m.scalarAddsPerCycle);
        auto serial = [&] (double chain, double muls, double adds) {
            return std::max ({ chain, C * muls / serialMuls, C * adds / serialAdds });
        };

        // The transformer core's flux recursion: phi^2, phi^4, 1 - phi^4, * x,
        // * dc0, + state, * 1/fs, * flux gain, - leak phi, + phi, then the
        // clamp (max and select).
        const double flux = 6 * m.mulLatency + 4 * m.addLatency + 2 * m.maxLatency;

        std::vector<double> b (numRows, 0.0);
        b[Clock::glide] = 2 * m.addLatency + m.mulLatency; // (target - current) * k + current
        b[Clock::input] = serial (flux, 10, 5);
        // Each multiply-add of the decimator, and each tap of the interpolator
        // for a vector of inputs, reads a vector from anywhere in a line: of
        // W lanes, it spans two lines W - 1 times in 8. A floor of its own
        // where loads are slower than arithmetic.
        const double W = m.lanes, spanning = (W - 1.0) / 8.0;
        auto loads = [&] (double values)
        { return values / W * (spanning / m.splitLoadsPerCycle + (1.0 - spanning) / m.alignedLoadsPerCycle); };
        b[Clock::interpolator] = std::max (C * L * QVK::DSP::interpolatorLength / macs, C * loads (QVK::DSP::interpolatorLength));
        b[Clock::saturator] = C * L * std::max (14 / m.mulsPerCycle, 7 / m.addsPerCycle); // drive, 6 powers past u, 7 terms
        b[Clock::decimator] = std::max (C * QVK::DSP::decimatorLength ((int) L) / macs, C * loads (QVK::DSP::decimatorLength ((int) L)));
        b[Clock::output] = serial (flux, 27, 21);      // three sections, the high-pass mix, transformer, Power
        b[Clock::meter] = m.mulLatency + m.maxLatency; // max (peak, meter * release)
        b[engineRow] = b[Clock::glide] + b[Clock::input] + b[Clock::interpolator] + b[Clock::saturator] + b[Clock::decimator]
                       + b[Clock::output] + b[Clock::meter];
        // Run together, input and output stages share one floor.
        b[plainRow] = b[engineRow] - b[Clock::input] - b[Clock::output] + serial (flux, 37, 26);
        return b;
    }

    std::vector<Case> cases (bool quick)
    {
        if (quick)
            return { { 48000, 2, 256, false }, { 48000, 2, 256, true } };

        std::vector<Case> all;
        for (int fs : { 48000, 96000 })
            for (int channels : { 1, 2 })
                for (int block : { 64, 256, 512 })
                    all.push_back ({ fs, channels, block, false });
        all.push_back ({ 48000, 2, 256, true });
        return all;
    }

    /** A time per frame, in nanoseconds and in core cycles. */
    struct Time
    {
        double ns = 1e300, cycles = 1e300;

        void keepBest (Time t)
        {
            ns = std::min (ns, t.ns);
            cycles = std::min (cycles, t.cycles);
        }
    };

    using Figures = std::map<std::string, Time>; // by "case|row"

    /** Lines of --tsv output (several files: the best of each figure). */
    Figures readFigures (const std::vector<const char*>& paths)
    {
        Figures figures;
        for (const char* path : paths)
        {
            std::ifstream file (path);
            std::string line;
            double tscGHz = 1.0, coreGHz = 1.0;
            while (std::getline (file, line))
            {
                std::istringstream fields (line);
                std::string name, row;
                std::getline (fields, name, '\t');
                if (name == "#machine")
                {
                    fields >> tscGHz >> coreGHz;
                    continue;
                }
                std::getline (fields, row, '\t');
                double ticks = 0.0;
                if (fields >> ticks)
                    figures[name + "|" + row].keepBest ({ ticks / tscGHz, ticks / tscGHz * coreGHz });
            }
        }
        return figures;
    }

    /** corvel_processor_account's lines (case, then ticks per frame through
        the engine alone and through the processor): what the processor adds.
    */
    Figures readProcessor (const char* path, const MachineModel& machine)
    {
        Figures figures;
        std::ifstream file (path);
        std::string line;
        while (std::getline (file, line))
        {
            std::istringstream fields (line);
            std::string name;
            std::getline (fields, name, '\t');
            double engine = 0.0, processor = 0.0;
            if (fields >> engine >> processor)
            {
                const double ticks = std::max (0.0, processor - engine);
                figures[name + "|processor around the engine"].keepBest ({ ticks / machine.tscGHz, ticks * machine.cyclesPerTick() });
            }
        }
        return figures;
    }

    Figures measureAll (const std::vector<Case>& all, const MachineModel& machine, int passes, bool printTsv)
    {
        if (printTsv)
            std::printf ("#machine\t%.6f\t%.6f\n", machine.tscGHz, machine.coreGHz);

        Figures figures;
        for (const auto& c : all)
        {
            const auto ticks = measure (c, passes);
            for (int row = 0; row < numRows; ++row)
            {
                // Not timed in this build: the stage runs inside another.
                if (row < Clock::numStages && ticks[(size_t) row] == 0.0)
                    continue;
                const double t = ticks[(size_t) row];
                figures[c.name() + "|" + rowName (row)].keepBest ({ t / machine.tscGHz, t * machine.cyclesPerTick() });
                if (printTsv)
                    std::printf ("%s\t%s\t%.4f\n", c.name().c_str(), rowName (row), t);
            }
            std::fflush (stdout);
        }
        return figures;
    }

    void printTable (const std::vector<Case>& all, const MachineModel& machine, const Figures& now, const Figures& before)
    {
        std::printf ("Core %.2f GHz (time-stamp counter %.3f GHz); latency in cycles: add %.2f, multiply %.2f, max %.2f; "
                     "doubles per cycle: %s %.1f multiplies and %.1f adds, scalar %.1f and %.1f.\n",
                     machine.coreGHz, machine.tscGHz, machine.addLatency, machine.mulLatency, machine.maxLatency, machine.vectorSet.c_str(),
                     machine.mulsPerCycle, machine.addsPerCycle, machine.scalarMulsPerCycle, machine.scalarAddsPerCycle);
        std::printf ("Vector loads (%d doubles) per cycle: %.2f within a cache line, %.2f across two.\n\n", machine.lanes,
                     machine.alignedLoadsPerCycle, machine.splitLoadsPerCycle);

        const bool compare = ! before.empty();
        if (compare)
            std::printf ("| case | stage | before ns | before cycles | ns | cycles | bound | cycles / bound | before / now |\n"
                         "|---|---|--:|--:|--:|--:|--:|--:|--:|\n");
        else
            std::printf ("| case | stage | ns | cycles | bound | cycles / bound |\n|---|---|--:|--:|--:|--:|\n");

        for (const auto& c : all)
        {
            const auto bound = bounds (c, machine);
            for (int row = 0; row <= numRows; ++row)
            {
                const std::string name = row < numRows ? rowName (row) : "processor around the engine";
                const auto a = before.find (c.name() + "|" + name), b = now.find (c.name() + "|" + name);
                if (a == before.end() && b == now.end())
                    continue;

                std::printf ("| %s | %s |", c.name().c_str(), name.c_str());
                if (compare)
                {
                    if (a != before.end())
                        std::printf (" %.2f | %.1f |", a->second.ns, a->second.cycles);
                    else
                        std::printf (" | |");
                }

                const double limit = row < numRows ? bound[(size_t) row] : 0.0;
                if (b == now.end())
                    std::printf (" — | — | — | — |"); // runs inside another stage now
                else if (limit > 0.0)
                    std::printf (" %.2f | %.1f | %.1f | %.2f |", b->second.ns, b->second.cycles, limit, b->second.cycles / limit);
                else
                    std::printf (" %.2f | %.1f | — | — |", b->second.ns, b->second.cycles);

                if (compare)
                {
                    if (a != before.end() && b != now.end() && b->second.ns > 0.0)
                        std::printf (" %.2f |", a->second.ns / b->second.ns);
                    else
                        std::printf (" |");
                }
                std::printf ("\n");
            }
        }
    }
} // namespace

int main (int argc, char** argv)
{
    bool tsv = false, quick = false;
    std::vector<const char*> baselinePaths, reportPaths;
    const char* processorPath = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--tsv") == 0)
            tsv = true;
        else if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp (argv[i], "--baseline") == 0 && i + 1 < argc)
            baselinePaths.push_back (argv[++i]);
        else if (std::strcmp (argv[i], "--report") == 0 && i + 1 < argc)
            reportPaths.push_back (argv[++i]);
        else if (std::strcmp (argv[i], "--processor") == 0 && i + 1 < argc)
            processorPath = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--tsv | --report FILE...] [--baseline FILE...] [--processor FILE] [--quick]\n", argv[0]);
            return 2;
        }
    }

    // As the processor sets them around every block.
    _mm_setcsr (_mm_getcsr() | 0x8040);

    const auto machine = MachineModel::measure();
    const auto all = cases (quick);
    Figures now = reportPaths.empty() ? measureAll (all, machine, quick ? 15 : 25, tsv) : readFigures (reportPaths);
    if (tsv)
        return 0;

    if (processorPath != nullptr)
        for (const auto& [key, time] : readProcessor (processorPath, machine))
            now[key] = time;

    printTable (all, machine, now, readFigures (baselinePaths));
    return 0;
}
