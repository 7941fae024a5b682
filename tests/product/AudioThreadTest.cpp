// The audio thread must never wait for the allocator: count every heap
// allocation made while a processing call runs.

#include "TestProcessors.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace
{
    thread_local bool counting = false;
    std::atomic<int> allocations{ 0 };

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    struct Counting
    {
        Counting() { counting = true; }
        ~Counting() { counting = false; }
    };
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (AudioThread, ProcessingAllocatesNothing)
{
    CorvelProcessor processor;
    const int channels = 2, announced = 256;
    processor.setPlayConfigDetails (channels, channels, 48000.0, announced);
    processor.prepareToPlay (48000.0, announced);

    juce::AudioBuffer<float> floats (channels, 1024);
    juce::AudioBuffer<double> doubles (channels, 1024);
    juce::MidiBuffer midi;
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    // Proof the counter counts.
    {
        Counting scope;
        auto* probe = new int (1);
        delete probe;
    }
    ASSERT_EQ (allocations.exchange (0), 1);

    for (int block = 0; block < 60; ++block)
    {
        // The message thread's work happens between blocks, uncounted.
        parameter (processor, block % 6).setValueNotifyingHost (value (generator));
        if (block % 10 == 9)
            processor.setCurrentProgram ((block / 10) % 6);

        // Sizes include one past the announced block size, which hosts send.
        const int n = std::array<int, 4>{ 1, 64, announced, 1024 }[(size_t) block % 4];
        floats.setSize (channels, n, false, false, true);
        doubles.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < n; ++i)
            {
                const float x = value (generator) - 0.5f;
                floats.setSample (ch, i, x);
                doubles.setSample (ch, i, x);
            }
        }

        Counting scope;
        processor.processBlock (floats, midi);
        processor.processBlock (doubles, midi);
        processor.processBlockBypassed (floats, midi);
        processor.processBlockBypassed (doubles, midi);
    }

    EXPECT_EQ (allocations.load(), 0);
}
