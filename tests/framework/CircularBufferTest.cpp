#include <gtest/gtest.h>

#include "qvk_dsp.h"

#include <memory>

using QVK::DSP::CircularBuffer;

namespace
{
    struct BufferOwner
    {
        CircularBuffer* buffer = new CircularBuffer();
        ~BufferOwner() { delete buffer; }
    };
} // namespace

TEST (CircularBuffer, ReallocOnEmptyInstanceGivesZeroedStorageAndKeepsThePrevious)
{
    BufferOwner owner;
    auto* empty = owner.buffer;
    owner.buffer = owner.buffer->realloc (2, 32);

    EXPECT_EQ (owner.buffer->previous, empty);
    EXPECT_EQ (owner.buffer->channels, 2);
    EXPECT_EQ (owner.buffer->length, 32);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (owner.buffer->writeIndex[ch], 0);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (owner.buffer->data[ch][i], 0.0) << "channel " << ch << " index " << i;
    }
}

TEST (CircularBuffer, KeepsExactlyOnePreviousGeneration)
{
    BufferOwner owner;
    auto* first = owner.buffer->realloc (1, 4);
    owner.buffer = first;
    auto* second = first->realloc (1, 8);
    owner.buffer = second;

    // The empty instance went with the second call; the first survives.
    EXPECT_EQ (second->previous, first);
    EXPECT_EQ (first->previous, nullptr);

    auto* third = second->realloc (2, 16);
    owner.buffer = third;
    EXPECT_EQ (third->previous, second);
    EXPECT_EQ (second->previous, nullptr);
}

TEST (CircularBuffer, PushIsAPureDelayAndTheWindowHoldsTheLastSamplesOldestFirst)
{
    BufferOwner owner;
    owner.buffer = owner.buffer->realloc (2, 32);
    auto& buffer = *owner.buffer;

    for (int n = 1; n <= 100; ++n)
    {
        const double displaced = buffer.push (0, n);
        EXPECT_EQ (displaced, n <= 32 ? 0.0 : (double) (n - 32)) << "push " << n;

        const double* window = buffer.window (0);
        for (int k = 0; k < 32; ++k)
        {
            const int expected = n - 31 + k;
            ASSERT_EQ (window[k], expected > 0 ? (double) expected : 0.0) << "push " << n << " slot " << k;
        }
    }

    // The other channel is untouched.
    EXPECT_EQ (buffer.writeIndex[1], 0);
    EXPECT_EQ (buffer.push (1, 5.0), 0.0);
}

TEST (CircularBuffer, ClearZeroesAllSamplesAndRewinds)
{
    BufferOwner owner;
    owner.buffer = owner.buffer->realloc (1, 5);
    for (int n = 0; n < 7; ++n)
        owner.buffer->push (0, 1.0 + n);

    owner.buffer->clear();

    EXPECT_EQ (owner.buffer->writeIndex[0], 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (owner.buffer->data[0][i], 0.0);
}

TEST (CircularBuffer, NegativeSizeIsAnAllocationFailure)
{
    BufferOwner owner;
    EXPECT_THROW (owner.buffer->realloc (1, -4), std::bad_alloc);
}
