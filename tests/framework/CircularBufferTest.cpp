/*
 * Tests `QVK::DSP::CircularBuffer` as a per-channel delay line. `push` stores a sample and returns
 * the one pushed `length` samples earlier; `window` gives a channel's last `length` samples,
 * oldest first; `realloc` returns the buffer of the new shape. `BufferOwner` deletes whatever
 * pointer it holds, so each test assigns `realloc`'s result back to it.
 */
#include <gtest/gtest.h>

#include "qvk_dsp.h"

#include <memory>

using QVK::DSP::CircularBuffer;

namespace
{
    struct BufferOwner
    {
        // Starts empty; `realloc` sets the channels and length before use.
        CircularBuffer* buffer = new CircularBuffer();
        ~BufferOwner() { delete buffer; }
    };
} // namespace

TEST (CircularBuffer, ANewBufferHoldsSilenceOfItsLength)
{
    BufferOwner owner;
    owner.buffer = owner.buffer->realloc (2, 32);
    EXPECT_EQ (owner.buffer->getNumChannels(), 2);
    EXPECT_EQ (owner.buffer->getLength(), 32);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ (owner.buffer->window (ch)[k], 0.0) << "channel " << ch << " slot " << k;
        // The first 32 pushes return zeros: the delay starts from silence.
        for (int n = 0; n < 32; ++n)
            EXPECT_EQ (owner.buffer->push (ch, 1.0), 0.0) << "channel " << ch << " push " << n;
    }
}

// The engine reads a window while it prepares anew: what it took before a
// realloc stays readable, unchanged, until the next one (AddressSanitizer
// in the sanitized engine tests would see it freed).
TEST (CircularBuffer, AWindowTakenBeforeAReallocStaysReadableUntilTheNext)
{
    BufferOwner owner;
    owner.buffer = owner.buffer->realloc (1, 4);
    for (int n = 1; n <= 4; ++n)
        owner.buffer->push (0, n);
    // A window pointer taken before the realloc.
    const double* before = owner.buffer->window (0);

    owner.buffer = owner.buffer->realloc (2, 8);
    owner.buffer->push (0, 99.0);
    // The old samples 1 to 4 are still there after a realloc to two channels of length 8.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (before[k], (double) (k + 1));
    EXPECT_EQ (owner.buffer->window (0)[7], 99.0) << "the new buffer is its own";
}

TEST (CircularBuffer, PushIsAPureDelayAndTheWindowHoldsTheLastSamplesOldestFirst)
{
    BufferOwner owner;
    owner.buffer = owner.buffer->realloc (2, 32);
    auto& buffer = *owner.buffer;

    for (int n = 1; n <= 100; ++n)
    {
        const double displaced = buffer.push (0, n);
        // With length 32, push 40 returns 8, the sample pushed 32 pushes earlier.
        EXPECT_EQ (displaced, n <= 32 ? 0.0 : (double) (n - 32)) << "push " << n;

        const double* window = buffer.window (0);
        for (int k = 0; k < 32; ++k)
        {
            // After push n the window holds n-31 to n. At n=10, slots 0 to 21 are 0 and slot 31 is
            // 10.
            const int expected = n - 31 + k;
            ASSERT_EQ (window[k], expected > 0 ? (double) expected : 0.0) << "push " << n << " slot " << k;
        }
    }

    // The other channel is untouched.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ (buffer.window (1)[k], 0.0);
    EXPECT_EQ (buffer.push (1, 5.0), 0.0);
}

TEST (CircularBuffer, ClearZeroesAllSamplesAndRewinds)
{
    BufferOwner owner;
    owner.buffer = owner.buffer->realloc (1, 5);
    for (int n = 0; n < 7; ++n)
        owner.buffer->push (0, 1.0 + n);

    // Seven pushes into length 5 have wrapped the write position; clearing must also send it back
    // to the start.
    owner.buffer->clear();

    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (owner.buffer->window (0)[k], 0.0);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ (owner.buffer->push (0, 10.0 + n), 0.0) << "push " << n;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (owner.buffer->window (0)[k], 10.0 + k) << "oldest first from the start";
}

TEST (CircularBuffer, NegativeSizeIsAnAllocationFailure)
{
    BufferOwner owner;
    // A negative length throws, and the owner keeps and deletes its original buffer.
    EXPECT_THROW (owner.buffer->realloc (1, -4), std::bad_alloc);
}
