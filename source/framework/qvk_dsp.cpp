/*
 * Manages the storage of the twice-stored delay line: it allocates zeroed storage and frees
 * partial work if allocation fails, it zeroes history, and it replaces buffers by generation.
 * realloc hands out a new buffer that keeps the one it replaced alive until the next realloc.
 */
#include "qvk_dsp.h"

#include <algorithm>
#include <cmath>

namespace QVK
{
    namespace DSP
    {
        CircularBuffer::CircularBuffer (int numChannels, int delayLength, CircularBuffer* replaced)
            : channels (numChannels)
            , length (delayLength)
            , previous (replaced)
        {
            // A negative size throws std::bad_alloc from here; free what was
            // taken so far, the caller keeps the instance it called us on.
            try
            {
                writeIndex = new int[(size_t) numChannels]();
                data = new double*[(size_t) numChannels]();

                // Each channel gets 2 * delayLength doubles; for length 4 that is 8, so a 4-sample
                // window starting at any write index from 0 to 3 stays in bounds.
                for (int ch = 0; ch < numChannels; ++ch)
                    data[ch] = new double[2 * (size_t) delayLength]();
            }
            catch (...)
            {
                previous = nullptr;
                freeStorage();
                throw;
            }
        }

        void CircularBuffer::freeStorage() noexcept
        {
            // Channel entries not yet allocated are null from the value-initialising new, so
            // deleting them is harmless.
            if (data != nullptr)
                for (int ch = 0; ch < channels; ++ch)
                    delete[] data[ch];

            delete[] data;
            delete[] writeIndex;
            data = nullptr;
            writeIndex = nullptr;
        }

        CircularBuffer::~CircularBuffer()
        {
            freeStorage();
            delete previous;
        }

        CircularBuffer* CircularBuffer::realloc (int numChannels, int delayLength)
        {
            // Freeing the older generation first leaves at most two buffers alive: this one and
            // its replacement.
            delete previous;
            previous = nullptr;
            return new CircularBuffer (numChannels, delayLength, this);
        }

        void CircularBuffer::clear() noexcept
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                // Both copies of every sample are zeroed, so any window reads silence.
                std::fill (data[ch], data[ch] + 2 * length, 0.0);
                writeIndex[ch] = 0;
            }
        }
    } // namespace DSP
} // namespace QVK
