// Realtime factor of the engine: seconds of audio processed per second of
// CPU, for the sample rates, block sizes, sample types and layouts hosts use.

#include "ReferenceDsp.h"

#include <CorvelDsp.h>
#include <CorvelParameters.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
    /** Flush-to-zero and denormals-are-zero, as the processor sets them
        around every block.
    */
    struct FlushDenormals
    {
        // Saves the control/status register for the destructor and, when enable is true, sets the
        // two modes named above; without SSE it does nothing.
        explicit FlushDenormals (bool enable)
        {
#if defined(__SSE__)
            saved = _mm_getcsr();
            if (enable)
                _mm_setcsr (saved | 0x8040);
#else
            (void) enable;
#endif
        }

        // Restores the saved register, so the mode does not outlast the benchmark that set it.
        ~FlushDenormals()
        {
#if defined(__SSE__)
            _mm_setcsr (saved);
#endif
        }

        unsigned saved = 0;
    };

    template <typename Sample>
    struct Signal
    {
        // Fills each channel with uniform noise in ±amplitude from a fixed seed, so every run
        // processes the same samples.
        Signal (int channels, int length, double amplitude, unsigned seed = 1)
            : data ((size_t) channels, std::vector<Sample> ((size_t) length))
        {
            std::mt19937 generator (seed);
            std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
            for (auto& channel : data)
                for (auto& x : channel)
                    x = (Sample) uniform (generator);
        }

        std::vector<std::vector<Sample>> data;
    };

    template <typename Sample>
    void process (QVK::BaseDsp& dsp, int n, Sample const* const* in, Sample* const* out)
    {
        // Chosen at compile time from the sample type, so one render serves both float and double.
        if constexpr (std::is_same_v<Sample, float>)
            dsp.processFloat (n, in, out);
        else
            dsp.processDouble (n, in, out);
    }

    /** Runs the whole signal through in blocks of blockSize. */
    template <typename Sample>
    void render (QVK::BaseDsp& dsp, const Signal<Sample>& input, Signal<Sample>& output, int blockSize)
    {
        const int channels = (int) input.data.size();
        const int length = (int) input.data[0].size();
        // Room for two channels only; every benchmark here passes one or two.
        const Sample* in[2];
        Sample* out[2];

        // The last block is whatever is left: 10 s at 44.1 kHz is 441,000 samples, which is 861
        // full blocks of 512 and one of 168.
        for (int start = 0; start < length; start += blockSize)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                in[ch] = input.data[(size_t) ch].data() + start;
                out[ch] = output.data[(size_t) ch].data() + start;
            }
            process (dsp, std::min (blockSize, length - start), in, out);
        }
    }

    // Arguments: sample rate, block size, channels.
    template <typename Sample>
    void noise (benchmark::State& state)
    {
        const double fs = (double) state.range (0);
        const int blockSize = (int) state.range (1);
        const int channels = (int) state.range (2);
        const double seconds = 10.0;

        // Ten seconds of noise at half scale, built once outside the timed loop.
        const Signal<Sample> input (channels, (int) (fs * seconds), 0.5);
        Signal<Sample> output (channels, (int) (fs * seconds), 0.0);
        CorvelDsp dsp;
        dsp.prepareToPlay (fs, blockSize, channels, channels);
        FlushDenormals flush (true);

        for (auto _ : state)
        {
            render (dsp, input, output, blockSize);
            benchmark::DoNotOptimize (output.data[0].data());
        }

        // kIsRate divides audio seconds by the measured time; for example, 10 s rendered in 20 ms
        // gives a realtime factor of 500.
        state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    // A loud burst, then three minutes of silence while the states decay:
    // with flushing on this must cost no more per sample than noise does.
    // Argument: 1 to flush denormals, 0 to leave them (for comparison).
    void silenceAfterBurst (benchmark::State& state)
    {
        const double fs = 48000.0, seconds = 180.0;
        const int blockSize = 512, channels = 2;
        const Signal<float> burst (channels, (int) fs, 1.0);
        const Signal<float> silence (channels, (int) (fs * seconds), 0.0);
        Signal<float> output (channels, (int) (fs * seconds), 0.0);
        Signal<float> burstOutput (channels, (int) fs, 0.0);
        FlushDenormals flush (state.range (0) != 0);

        for (auto _ : state)
        {
            // Each iteration gets a fresh engine, prepared and driven by a one-second full-scale
            // burst with gain at 1.0 while the timer is paused, so only the decay through silence
            // is timed.
            state.PauseTiming();
            CorvelDsp dsp;
            dsp.prepareToPlay (fs, blockSize, channels, channels);
            dsp.parameterChanged (CorvelParameters::gain, 1.0f);
            render (dsp, burst, burstOutput, blockSize);
            state.ResumeTiming();

            render (dsp, silence, output, blockSize);
            benchmark::DoNotOptimize (output.data[0].data());
        }

        state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    // Process CPU time, read directly so the two engines can be timed separately within one
    // iteration.
    double cpuSeconds()
    {
        timespec t{};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
    }

    // The product engine against the literal per-sample reference, side by
    // side in one run. Arguments: sample rate, channels; 512-sample blocks.
    void speedup (benchmark::State& state)
    {
        const double fs = (double) state.range (0);
        const int channels = (int) state.range (1), blockSize = 512;
        const double seconds = 10.0;
        const Signal<float> input (channels, (int) (fs * seconds), 0.5);
        Signal<float> output (channels, (int) (fs * seconds), 0.0);
        CorvelDsp product;
        ReferenceDsp reference;
        product.prepareToPlay (fs, blockSize, channels, channels);
        reference.prepareToPlay (fs, blockSize, channels, channels);
        FlushDenormals flush (true);

        double productTime = 0.0, referenceTime = 0.0;
        for (auto _ : state)
        {
            const double t0 = cpuSeconds();
            render (product, input, output, blockSize);
            const double t1 = cpuSeconds();
            render (reference, input, output, blockSize);
            const double t2 = cpuSeconds();
            productTime += t1 - t0;
            referenceTime += t2 - t1;
            // The manual iteration time covers both renders together.
            state.SetIterationTime (t2 - t0);
        }

        const double audio = seconds * (double) state.iterations();
        // Each counter is seconds of audio per CPU second. A ratio above 1 means the product
        // engine is faster by that factor: a reference time of 2 s against a product time of 0.5 s
        // gives 4.
        state.counters["product"] = audio / productTime;
        state.counters["reference"] = audio / referenceTime;
        state.counters["ratio"] = referenceTime / productTime;
    }

    // Every combination of four rates, two block sizes and one or two channels, 16 cases in all.
    void hostCases (benchmark::internal::Benchmark* b)
    {
        for (int fs : { 44100, 48000, 96000, 192000 })
            for (int block : { 64, 512 })
                for (int channels : { 1, 2 })
                    b->Args ({ fs, block, channels });
    }
} // namespace

BENCHMARK_TEMPLATE (noise, float)->ArgNames ({ "fs", "block", "channels" })->Apply (hostCases)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (noise, double)->ArgNames ({ "fs", "block", "channels" })->Apply (hostCases)->Unit (benchmark::kMillisecond);
BENCHMARK (speedup)
    ->ArgNames ({ "fs", "channels" })
    ->Args ({ 44100, 2 })
    ->Args ({ 48000, 2 })
    ->Args ({ 96000, 2 })
    ->Args ({ 48000, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
// Fixed at two iterations because each renders three minutes of audio.
BENCHMARK (silenceAfterBurst)->ArgName ("flush")->Arg (1)->Arg (0)->Iterations (2)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
