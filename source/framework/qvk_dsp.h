#pragma once

// The engine side of the framework. Nothing here depends on JUCE, so the
// engine can be built, tested and benchmarked without a host.

#include <cstdint>
#include <memory>

namespace QVK
{
    class BaseProcessor;

    /** The seam between the plug-in framework and an audio algorithm.

        The processor owns exactly one engine and forwards preparation,
        parameter changes, audio blocks and host bypass to it. The editor polls
        its meters from the message thread. The engine never calls back.
    */
    class BaseDsp
    {
    public:
        explicit BaseDsp (BaseProcessor* owner) : processor (owner) {}
        virtual ~BaseDsp() = default;

        virtual void prepareToPlay (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) = 0;
        virtual void releaseResources() = 0;
        virtual void parameterChanged (int index, float value) = 0;
        virtual void processFloat (int numSamples, float const* const* inputs, float* const* outputs) = 0;
        virtual void processDouble (int numSamples, double const* const* inputs, double* const* outputs) = 0;
        virtual void processBypassedFloat (int numSamples, float const* const* inputs, float* const* outputs) = 0;
        virtual void processBypassedDouble (int numSamples, double const* const* inputs, double* const* outputs) = 0;
        virtual double getMeterValue (int index) = 0;
        virtual double getHostMeterValue (int index);

        int latency = 0;
        int blockSize = 0;
        double sampleRate = 0.0;
        int inputChannels = 0;
        int outputChannels = 0;
        BaseProcessor* processor = nullptr;

        BaseDsp (const BaseDsp&) = delete;
        BaseDsp& operator= (const BaseDsp&) = delete;
    };

    namespace DSP
    {
        /** A multichannel delay line that stores every sample twice.

            With write index p and length N, data[ch][p] .. data[ch][p + N - 1]
            always hold the last N samples oldest first, so an FIR can run over
            its history as one contiguous span without wrapping.
        */
        class CircularBuffer
        {
        public:
            CircularBuffer() = default;
            ~CircularBuffer();

            /** Returns a new zeroed instance that replaces this one. This instance
                stays alive, untouched, as the new one's previous generation, so a
                pointer taken before the call stays valid until the next realloc;
                the generation before this one is freed now.
            */
            CircularBuffer* realloc (int numChannels, int delayLength);

            /** Stores x and returns the sample pushed delayLength pushes ago. */
            double push (int ch, double x) noexcept
            {
                auto* d = data[ch];
                auto& p = writeIndex[ch];
                const auto displaced = d[p + length];
                d[p + length] = x;
                d[p] = x;
                if (++p == length)
                    p = 0;
                return displaced;
            }

            /** The last `length` samples of a channel, oldest first. */
            const double* window (int ch) const noexcept { return data[ch] + writeIndex[ch]; }

            void clear() noexcept;

            int channels = 0;
            int length = 0;
            double** data = nullptr;
            int* writeIndex = nullptr;
            CircularBuffer* previous = nullptr;

            CircularBuffer (const CircularBuffer&) = delete;
            CircularBuffer& operator= (const CircularBuffer&) = delete;

        private:
            CircularBuffer (int numChannels, int delayLength, CircularBuffer* replaced);
            void freeStorage() noexcept;
        };
    } // namespace DSP
} // namespace QVK
