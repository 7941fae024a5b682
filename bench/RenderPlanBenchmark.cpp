// corvel-render's batch planning (folders listed, names checked for clashes,
// outputs checked against inputs) for folders of 1 000 to 10 000 files: the
// time per file must stay flat, and 10 000 files plan in well under a second.

#include "Plan.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** A folder of empty .wav files (planning reads no audio), made once per size. */
    std::string folderOf (int files)
    {
        const auto folder = "/tmp/corvel-plan-bench-" + std::to_string (::getpid()) + "-" + std::to_string (files);
        if (::mkdir (folder.c_str(), 0755) == 0)
            for (int i = 0; i < files; ++i)
                ::close (::open ((folder + "/take-" + std::to_string (i) + ".wav").c_str(), O_WRONLY | O_CREAT, 0644));
        return folder;
    }

    void planFolder (benchmark::State& state)
    {
        const auto files = (int) state.range (0);
        render::Options options;
        options.inputs = { folderOf (files) };
        options.outputFolder = "/tmp/corvel-plan-bench-" + std::to_string (::getpid()) + "-out";

        for (auto _ : state)
        {
            const auto plan = render::planBatch (options);
            benchmark::DoNotOptimize (plan.jobs.data());
            if ((int) plan.jobs.size() != files)
                state.SkipWithError ("the plan lost files");
        }
        state.SetComplexityN (files);
        state.counters["per file"] =
            benchmark::Counter ((double) files, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        std::system (("rm -rf '" + options.inputs[0].native() + "'").c_str());
    }
} // namespace

BENCHMARK (planFolder)->Arg (1000)->Arg (2000)->Arg (4000)->Arg (10000)->Unit (benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
