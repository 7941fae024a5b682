// Where the engine's time goes: cycles per frame in each stage, beside the
// least that stage's work could take on this processor.
//
//   corvel_stage_account [--tsv] [--baseline FILE] [--quick]
//
// --tsv prints the raw figures for another build to compare with;
// --baseline reads such a file and shows its figures beside this build's.
// Links a build of the engine with the stage clock (CORVEL_STAGE_CLOCK).

#include "MachineModel.h"

#include <CorvelDsp.h>
#include <CorvelParameters.h>
#include <CorvelStageClock.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <x86intrin.h>
#include <xmmintrin.h>

namespace
{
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

    /** Ticks per frame for every row, each the best of several passes. */
    std::vector<double> measure (const Case& c, int passes)
    {
        const int frames = c.fs;
        std::vector<std::vector<float>> in ((size_t) c.channels, std::vector<float> ((size_t) frames));
        auto out = in;
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (auto& channel : in)
            for (auto& x : channel)
                x = noise (generator);

        CorvelDsp dsp (nullptr);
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
            best[engineRow] = std::min (best[engineRow], (double) (__rdtsc() - t0) / frames);
            Clock::running = false;
            for (int s = 0; s < Clock::numStages; ++s)
                best[(size_t) s] = std::min (best[(size_t) s], (double) Clock::ticks[s] / frames);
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
        b[Clock::interpolator] = C * L * QVK::DSP::interpolatorLength / macs;
        b[Clock::saturator] = C * L * std::max (15 / m.mulsPerCycle, 7 / m.addsPerCycle); // drive, 7 powers, 7 terms
        b[Clock::decimator] = C * QVK::DSP::decimatorLength ((int) L) / macs;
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

    using Figures = std::map<std::string, double>; // "case|row": ticks per frame

    Figures readBaseline (const char* path, double& tscGHz, double& coreGHz)
    {
        Figures figures;
        std::ifstream file (path);
        std::string line;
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
                figures[name + "|" + row] = ticks;
        }
        return figures;
    }
} // namespace

int main (int argc, char** argv)
{
    bool tsv = false, quick = false;
    const char* baselinePath = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--tsv") == 0)
            tsv = true;
        else if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp (argv[i], "--baseline") == 0 && i + 1 < argc)
            baselinePath = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--tsv] [--baseline FILE] [--quick]\n", argv[0]);
            return 2;
        }
    }

    // As the processor sets them around every block.
    _mm_setcsr (_mm_getcsr() | 0x8040);

    const auto machine = MachineModel::measure();
    double baseTsc = 0.0, baseCore = 0.0;
    const Figures baseline = baselinePath != nullptr ? readBaseline (baselinePath, baseTsc, baseCore) : Figures{};
    const int passes = quick ? 7 : 11;

    if (tsv)
    {
        std::printf ("#machine\t%.6f\t%.6f\n", machine.tscGHz, machine.coreGHz);
        for (const auto& c : cases (quick))
        {
            const auto ticks = measure (c, passes);
            for (int row = 0; row < numRows; ++row)
                std::printf ("%s\t%s\t%.4f\n", c.name().c_str(), rowName (row), ticks[(size_t) row]);
            std::fflush (stdout);
        }
        return 0;
    }

    std::printf ("Core %.2f GHz (time-stamp counter %.3f GHz); latency in cycles: add %.2f, multiply %.2f, max %.2f; "
                 "doubles per cycle: %s %.1f multiplies and %.1f adds, scalar %.1f and %.1f.\n\n",
                 machine.coreGHz, machine.tscGHz, machine.addLatency, machine.mulLatency, machine.maxLatency, machine.vectorSet.c_str(),
                 machine.mulsPerCycle, machine.addsPerCycle, machine.scalarMulsPerCycle, machine.scalarAddsPerCycle);

    const bool compare = ! baseline.empty();
    if (compare)
        std::printf ("| case | stage | before ns | before cycles | ns | cycles | bound | cycles / bound | before / now |\n"
                     "|---|---|--:|--:|--:|--:|--:|--:|--:|\n");
    else
        std::printf ("| case | stage | ns | cycles | bound | cycles / bound |\n|---|---|--:|--:|--:|--:|\n");

    for (const auto& c : cases (quick))
    {
        const auto ticks = measure (c, passes);
        const auto bound = bounds (c, machine);
        for (int row = 0; row < numRows; ++row)
        {
            const double ns = ticks[(size_t) row] / machine.tscGHz, cycles = ticks[(size_t) row] * machine.cyclesPerTick();
            std::printf ("| %s | %s |", c.name().c_str(), rowName (row));
            const auto before = baseline.find (c.name() + "|" + rowName (row));
            const bool hasBefore = before != baseline.end();
            if (compare && hasBefore)
                std::printf (" %.2f | %.1f |", before->second / baseTsc, before->second / baseTsc * baseCore);
            else if (compare)
                std::printf (" | |");
            // A stage this build does not time on its own (it runs inside another).
            if (row < Clock::numStages && ticks[(size_t) row] == 0.0)
                std::printf (" — | — | — | — |");
            else if (bound[(size_t) row] > 0.0)
                std::printf (" %.2f | %.1f | %.1f | %.2f |", ns, cycles, bound[(size_t) row], cycles / bound[(size_t) row]);
            else
                std::printf (" %.2f | %.1f | — | — |", ns, cycles);
            if (compare && hasBefore && ns > 0.0)
                std::printf (" %.2f |", before->second / baseTsc / ns);
            else if (compare)
                std::printf (" |");
            std::printf ("\n");
        }
        std::fflush (stdout);
    }
    return 0;
}
