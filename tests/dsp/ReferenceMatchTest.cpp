/*
 * Runs the product engine and the sample-by-sample reference engine side by side and demands
 * identical output samples. It covers five sample rates, one and two channels, and both the float
 * and double paths. The input uses random block sizes of 1 to 700 and random parameter changes.
 * Occasional loud bursts and spikes drive the curve limits, and in the second half a 7 Hz swell is
 * added. The first assertions check that the build runs the kernel set it was compiled for. At the
 * end the meter, the input flux and one shelf state value are compared as well.
 */
#include "ReferenceDsp.h"
#include "dsp/EngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

// The product engine processes in chunks and vector lanes; the reference
// sample by sample. Same sums in the same order: the same bits.
TEST (CorvelDspSpeedPath, MatchesTheLiteralAlgorithmBitForBit)
{
#ifdef CORVEL_KERNEL_TARGET
    // The build targets a specific instruction set; on a processor without it the kernels cannot
    // run, so the test skips rather than fails.
    if (! __builtin_cpu_supports (CORVEL_KERNEL_TARGET))
        GTEST_SKIP() << "this processor has no " CORVEL_KERNEL_TARGET;
    // Maps the build target to the name instructionSet reports: "avx2" gives "AVX2" and any other
    // target gives "AVX-512".
    const std::string expected = std::string (CORVEL_KERNEL_TARGET) == "avx2" ? "AVX2" : "AVX-512";
    ASSERT_EQ (CorvelKernels::instructionSet(), expected) << "the build runs the set it names";
#elif defined(CORVEL_PORTABLE_KERNELS)
    ASSERT_STREQ (CorvelKernels::instructionSet(), "plain");
#endif

    for (double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (int channels : { 1, 2 })
        {
            for (bool useDouble : { false, true })
            {
                SCOPED_TRACE (std::to_string (fs) + " Hz, " + std::to_string (channels) + " ch, " + (useDouble ? "double" : "float"));
                CorvelDsp fast;
                ReferenceDsp reference;
                fast.prepareToPlay (fs, 512, channels, channels);
                reference.prepareToPlay (fs, 512, channels, channels);

                // A fixed seed makes every run feed the same blocks, so a reported block and
                // sample number point at the same input each time.
                std::mt19937 generator (17);
                std::uniform_real_distribution<double> noise (-1.0, 1.0), value (0.0, 1.0);
                // Block sizes go up to 700, the per-channel length of the buffers.
                std::uniform_int_distribution<int> blockSize (1, 700);
                // One and a half seconds, e.g. 72000 samples at 48 kHz; the swell starts after
                // total / 2.
                const int total = (int) (1.5 * fs);

                std::vector<double> a (2 * 700), b (2 * 700);
                std::vector<float> af (2 * 700), bf (2 * 700);
                for (int done = 0, block = 0; done < total; ++block)
                {
                    const int n = std::min (total - done, blockSize (generator));
                    // Every third block, one of the six parameters (index 0 to 5) gets the same
                    // random value in both engines before the block runs.
                    if (block % 3 == 0)
                    {
                        const int index = (int) (generator() % 6);
                        const float v = (float) value (generator);
                        fast.parameterChanged (index, v);
                        reference.parameterChanged (index, v);
                    }

                    // Loud bursts now and then, so the curve limits take part;
                    // in the second half a loud 7 Hz swell that saturates the
                    // transformer cores and passes the input limit, and now
                    // and then a spike far beyond it.
                    const double level = block % 17 == 0 ? 4.0 : 0.3;
                    // Fills both 700-sample channel halves; i % 700 makes t the absolute sample
                    // time in either half, so the swell stays continuous from block to block.
                    for (int i = 0; i < 2 * 700; ++i)
                    {
                        const int t = done + i % 700;
                        const double swell = t > total / 2 ? 6.0 * std::sin (2.0 * 3.141592653589793 * 7.0 * t / fs) : 0.0;
                        // The chain assigns from right to left, so the double buffers receive the
                        // float-rounded value and both paths see the same input.
                        a[(size_t) i] = b[(size_t) i] = af[(size_t) i] = bf[(size_t) i] = (float) (level * noise (generator) + swell);
                    }
                    if (block % 29 == 0)
                        a[0] = b[0] = af[0] = bf[0] = (block & 32) != 0 ? 3.0e4f : -3.0e4f;

                    if (useDouble)
                    {
                        double* pa[2] = { a.data(), a.data() + 700 };
                        double* pb[2] = { b.data(), b.data() + 700 };
                        // Input and output pointers are the same, so the engines process in place,
                        // as hosts often do.
                        fast.processDouble (n, pa, pa);
                        reference.processDouble (n, pb, pb);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ (pa[ch][i], pb[ch][i]) << "block " << block << " sample " << i;
                    }
                    else
                    {
                        float* pa[2] = { af.data(), af.data() + 700 };
                        float* pb[2] = { bf.data(), bf.data() + 700 };
                        fast.processFloat (n, pa, pa);
                        reference.processFloat (n, pb, pb);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ (pa[ch][i], pb[ch][i]) << "block " << block << " sample " << i;
                    }
                    done += n;
                }

                // Equal output can hide different internal state, so the meter, the first
                // channel's input flux and one shelf state value are compared after the last
                // block.
                EXPECT_EQ (CorvelDspProbe::meter (fast).load(), CorvelDspProbe::meter (reference).load());
                EXPECT_EQ (CorvelDspProbe::inputFlux (fast)[0], CorvelDspProbe::inputFlux (reference)[0]);
                EXPECT_EQ (CorvelDspProbe::shelfState (fast)[0][1], CorvelDspProbe::shelfState (reference)[0][1]);
            }
        }
    }
}
