// What the processor adds around the engine: the same noise through the
// plug-in's processBlock and through the engine alone, in the same run.
// Prints per case the time-stamp counter ticks per frame of each, for
// corvel_stage_account --processor to set beside the stages.
//
//   corvel_processor_account [--quick]

#include <CorvelDsp.h>
#include <CorvelProcessor.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <x86intrin.h>
#include <xmmintrin.h>

namespace
{
    // One configuration: sample rate, channel count and block size.
    struct Case
    {
        int fs, channels, block;
    };

    struct Figures
    {
        // These start at 1e300 so that std::min keeps the first pass's figure.
        double engine = 1e300, processor = 1e300; // ticks per frame, best of the passes
    };

    // Renders one second of audio (frames equals fs) through each path, then keeps the smallest
    // ticks per frame over the passes.
    Figures measure (const Case& c, int passes)
    {
        const int frames = c.fs;
        // work holds one block per channel. Both paths copy into it, so the source noise stays the
        // same for every pass.
        juce::AudioBuffer<float> input (c.channels, frames), work (c.channels, c.block);
        // A fixed seed gives every case and every run the same noise.
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                input.setSample (ch, i, noise (generator));

        CorvelProcessor processor;
        const auto layout = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // The buses are set to the case's channel count before preparing, matching what the engine
        // is prepared for.
        processor.setBusesLayout ({ { layout }, { layout } });
        processor.setRateAndBufferSizeDetails ((double) c.fs, c.block);
        processor.prepareToPlay ((double) c.fs, c.block);

        CorvelDsp engine;
        engine.prepareToPlay ((double) c.fs, c.block, c.channels, c.channels);

        juce::MidiBuffer midi;
        auto throughProcessor = [&]
        {
            for (int start = 0; start < frames; start += c.block)
            {
                // The last block may be short: at 48 kHz with 512-frame blocks there are 93 full
                // blocks, then 384 frames.
                const int n = std::min (c.block, frames - start);
                // Wraps work's channel pointers at length n without copying the buffer.
                juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), c.channels, n);
                for (int ch = 0; ch < c.channels; ++ch)
                    block.copyFrom (ch, 0, input, ch, start, n);
                processor.processBlock (block, midi);
            }
        };

        auto throughEngine = [&]
        {
            // Set inside the lambda, so every engine pass runs with these bits whatever state the
            // preceding processor pass leaves.
            _mm_setcsr (_mm_getcsr() | 0x8040); // as the processor does for itself
            for (int start = 0; start < frames; start += c.block)
            {
                const int n = std::min (c.block, frames - start);
                for (int ch = 0; ch < c.channels; ++ch)
                    std::memcpy (work.getWritePointer (ch), input.getReadPointer (ch, start), (size_t) n * sizeof (float));
                engine.processFloat (n, work.getArrayOfReadPointers(), work.getArrayOfWritePointers());
            }
        };

        auto ticks = [&] (auto&& render)
        {
            const auto t0 = __rdtsc();
            render();
            return (double) (__rdtsc() - t0) / frames;
        };

        Figures best;
        // One unmeasured run of each path warms the caches before timing.
        throughProcessor();
        throughEngine();
        for (int pass = 0; pass < passes; ++pass)
        {
            // Both paths are timed within each pass, so drift between passes affects them alike.
            best.processor = std::min (best.processor, ticks (throughProcessor));
            best.engine = std::min (best.engine, ticks (throughEngine));
        }
        processor.releaseResources();
        return best;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool quick = argc > 1 && std::strcmp (argv[1], "--quick") == 0;

    for (int fs : { 48000, 96000 })
    {
        for (int channels : { 1, 2 })
        {
            for (int block : { 64, 256, 512 })
            {
                // A quick run measures only 48 kHz stereo with 256-frame blocks, using 7 passes
                // instead of 11.
                if (quick && (fs != 48000 || channels != 2 || block != 256))
                    continue;
                const auto f = measure ({ fs, channels, block }, quick ? 7 : 11);
                const std::string name =
                    std::to_string (fs / 1000) + " kHz " + (channels == 1 ? "mono" : "stereo") + " " + std::to_string (block);
                // Tab-separated case name, engine ticks and processor ticks, in the order
                // corvel_stage_account --processor reads them.
                std::printf ("%s\t%.4f\t%.4f\n", name.c_str(), f.engine, f.processor);
                std::fflush (stdout);
            }
        }
    }
    return 0;
}
