// One figure for comparing builds of the engine across systems: its realtime
// factor (seconds of audio per second of wall-clock time) for 48 kHz stereo
// noise in 256-sample float blocks, the default settings, best of five runs
// of 20 seconds' audio. Built for Linux and for Windows (run under Wine) by
// scripts/bench, with the same input on both.

#include <CorvelDsp.h>
#include <CorvelDspKernels.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <xmmintrin.h>

int main()
{
    constexpr double fs = 48000.0;
    constexpr int block = 256, seconds = 20;
    const int frames = (int) fs * seconds;

    std::minstd_rand generator (7);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    std::vector<float> source ((size_t) (2 * frames));
    for (auto& x : source)
        x = noise (generator);

    // Flush-to-zero and denormals-are-zero, as the processor sets them.
    _mm_setcsr (_mm_getcsr() | 0x8040);

    double best = 0.0;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    for (int run = 0; run < 5; ++run)
    {
        CorvelDsp engine;
        engine.prepareToPlay (fs, block, 2, 2);
        float* channels[2] = { left.data(), right.data() };
        const auto start = std::chrono::steady_clock::now();
        for (int done = 0; done < frames; done += block)
        {
            std::copy_n (source.data() + done, block, left.data());
            std::copy_n (source.data() + frames + done, block, right.data());
            engine.processFloat (block, channels, channels);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max (best, seconds / took.count());
    }
    std::printf ("%.0f x realtime (%s kernels)\n", best, CorvelKernels::instructionSet());
    return 0;
}
