// The audio thread must never wait for the allocator: every way into it
// (malloc, calloc, realloc, free, the aligned and nothrow forms of new and
// delete) is counted while a processing call runs. JUCE's HeapBlock,
// MemoryBlock and Array use malloc and realloc, not new.

#include "TestProcessors.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>

#include "AllocationCount.h"

#ifdef CORVEL_COUNTS_ALLOCATIONS
using allocationcount::allocatorCalls;
using allocationcount::Counting;

// Every form of new and delete comes down to the counted allocator.
namespace
{
    // Plain new reaches the allocator through malloc; a zero size asks for one byte so that each
    // new still returns a distinct non-null pointer, and a failed malloc throws bad_alloc as a
    // throwing new must.
    void* allocate (std::size_t size)
    {
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // A zero size becomes one alignment unit, so an aligned new of nothing still gets its own
    // non-null block from aligned_alloc.
    void* allocate (std::size_t size, std::align_val_t alignment)
    {
        if (void* p = aligned_alloc ((std::size_t) alignment, size == 0 ? (std::size_t) alignment : size))
            return p;
        throw std::bad_alloc();
    }
} // namespace

// The throwing single and array forms share allocate, so they follow the same size rule and fail
// the same way.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms call malloc directly, returning null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, a); }
// Same size rule as the aligned allocate, but a failure yields null rather than an exception.
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return aligned_alloc ((std::size_t) a, size == 0 ? (std::size_t) a : size);
}
// The array form forwards to the single-object form above, so the two cannot drift apart.
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t& tag) noexcept { return operator new (size, a, tag); }
// Every delete, sized or aligned, ends in free and ignores the size and alignment, since both
// malloc and aligned_alloc memory is released by free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
#endif

#ifdef CORVEL_COUNTS_ALLOCATIONS
TEST (AudioThread, TheCounterSeesEveryWayIntoTheAllocator)
{
    // 64 bytes is above the default new alignment of common platforms, so new Wide and new Wide[2]
    // go through the align_val_t forms.
    struct alignas (64) Wide
    {
        double lanes[8];
    };

    // Each way in and out again: two calls.
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "malloc", [] { std::free (std::malloc (16)); } },
        { "calloc", [] { std::free (std::calloc (2, 8)); } },
        { "realloc", [] { std::free (std::realloc (nullptr, 8)); } },
        { "new", [] { delete new int (1); } },
        { "new[]", [] { delete[] new int[4]; } },
        { "nothrow new", [] { delete new (std::nothrow) double (1.0); } },
        { "aligned new", [] { delete new Wide(); } },
        { "aligned new[]", [] { delete[] new Wide[2]; } },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> heap (32); } },
        { "juce::MemoryBlock", [] { juce::MemoryBlock block (64); } },
    };
    for (const auto& [name, action] : ways)
    {
        {
            // The inner braces end scope before the check, so the check itself is not counted.
            Counting scope;
            action();
        }
        // exchange reads and resets the count, so each way is judged alone; the name in the
        // message shows which one missed.
        EXPECT_EQ (allocatorCalls.exchange (0), 2) << name;
    }
}

TEST (AudioThread, ProcessingAllocatesNothing)
{
    using juce::AudioChannelSet;
    // The last two layouts change the channel count between input and output.
    const std::pair<AudioChannelSet, AudioChannelSet> layouts[] = { { AudioChannelSet::mono(), AudioChannelSet::mono() },
                                                                    { AudioChannelSet::stereo(), AudioChannelSet::stereo() },
                                                                    { AudioChannelSet::mono(), AudioChannelSet::stereo() },
                                                                    { AudioChannelSet::stereo(), AudioChannelSet::mono() } };

    for (const auto& [in, out] : layouts)
    {
        SCOPED_TRACE (in.getDescription() + " to " + out.getDescription());
        CorvelProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        // The buffer must carry both sides, so mono to stereo gives 2 channels.
        const int channels = std::max (in.size(), out.size()), announced = 256;
        processor.prepareToPlay (48000.0, announced);

        juce::AudioBuffer<float> floats (channels, 1024);
        juce::AudioBuffer<double> doubles (channels, 1024);
        juce::MidiBuffer midi;
        // The fixed seed gives every run the same parameter values and samples.
        std::mt19937 generator (11);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        // Allocations made by construction and prepareToPlay are cleared so that only processing
        // counts.
        allocatorCalls = 0;

        for (int block = 0; block < 60; ++block)
        {
            // The message thread's work happens between blocks, uncounted.
            parameter (processor, block % CorvelParameters::count).setValueNotifyingHost (value (generator));
            // Blocks 9, 19, … 59 switch program; (block / 10) % 6 runs 0 to 5, so block 29 picks
            // program 2.
            if (block % 10 == 9)
                processor.setCurrentProgram ((block / 10) % 6);

            // Sizes include one past the announced block size, which hosts send.
            const int n = std::array<int, 4>{ 1, 64, announced, 1024 }[(size_t) block % 4];
            // The buffers were built at 1024 samples and n never exceeds that, so with
            // avoidReallocating set, resizing keeps the existing storage.
            floats.setSize (channels, n, false, false, true);
            doubles.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    // Both precisions get the same samples, in the range -0.5 to 0.5.
                    const float x = value (generator) - 0.5f;
                    floats.setSample (ch, i, x);
                    doubles.setSample (ch, i, x);
                }
            }

            // Declared in the loop body, the scope covers only the four processing calls and ends
            // before the next block's parameter changes.
            Counting scope;
            processor.processBlock (floats, midi);
            processor.processBlock (doubles, midi);
            // The bypassed path must stay allocation-free too, in both precisions.
            processor.processBlockBypassed (floats, midi);
            processor.processBlockBypassed (doubles, midi);
        }

        // One check per layout, over all 60 blocks and their 240 processing calls.
        EXPECT_EQ (allocatorCalls.load(), 0);
    }
}
#endif
