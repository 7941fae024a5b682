#pragma once

// The engine side of the framework. Nothing here depends on JUCE, so the
// engine can be built, tested and benchmarked without a host.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace QVK
{
    /** The seam between the plug-in framework and an audio algorithm.

        The processor owns exactly one engine and forwards preparation,
        parameter changes, audio blocks and host bypass to it. The editor polls
        its meters from the message thread. The engine never calls back.
    */
    class BaseDsp
    {
    public:
        BaseDsp() = default;
        virtual ~BaseDsp() = default;

        virtual void prepareToPlay (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) = 0;
        virtual void releaseResources() = 0;
        virtual void parameterChanged (int index, float value) = 0;
        virtual void processFloat (int numSamples, float const* const* inputs, float* const* outputs) = 0;
        virtual void processDouble (int numSamples, double const* const* inputs, double* const* outputs) = 0;
        virtual void processBypassedFloat (int numSamples, float const* const* inputs, float* const* outputs) = 0;
        virtual void processBypassedDouble (int numSamples, double const* const* inputs, double* const* outputs) = 0;
        virtual double getMeterValue (int index) = 0;

        /** In samples at the host's rate. */
        int getLatency() const noexcept { return latency; }

        /** True when the last prepareToPlay designed anew, which takes every
            parameter back to its default: the processor then sends them all
            again, whatever it thinks of the configuration itself.
        */
        bool wasRedesigned() const noexcept { return redesigned; }

        double getSampleRate() const noexcept { return sampleRate; }
        int getBlockSize() const noexcept { return blockSize; }
        int getNumInputs() const noexcept { return inputChannels; }
        int getNumOutputs() const noexcept { return outputChannels; }

        BaseDsp (const BaseDsp&) = delete;
        BaseDsp& operator= (const BaseDsp&) = delete;

    protected:
        /** Takes a preparation's figures, and says whether they differ from
            the last: then a new design is due.
        */
        bool takeConfiguration (double newSampleRate, int maximumBlockSize, int numInputs, int numOutputs) noexcept
        {
            redesigned =
                newSampleRate != sampleRate || maximumBlockSize != blockSize || numInputs != inputChannels || numOutputs != outputChannels;
            sampleRate = newSampleRate;
            blockSize = maximumBlockSize;
            inputChannels = numInputs;
            outputChannels = numOutputs;
            return redesigned;
        }

        void setLatency (int samples) noexcept { latency = samples; }

    private:
        int latency = 0;
        bool redesigned = false;
        int blockSize = 0;
        double sampleRate = 0.0;
        int inputChannels = 0;
        int outputChannels = 0;
    };

    namespace DSP
    {
        constexpr double pi = 3.141592653589793;

        /** A filter section's coefficients as the designs write them:
            b0, b1, b2, a1, a2 (a0 divided out).
        */
        constexpr int sectionCoefficients = 5;

        /** Equal within a relative 2^-52 (or both below the smallest normal
            number apart); what is not finite only equals itself.
        */
        inline bool nearlyEqual (double a, double b) noexcept
        {
            if (! std::isfinite (a) || ! std::isfinite (b))
                return a == b;

            const double difference = std::abs (a - b);
            return difference <= std::numeric_limits<double>::min()
                   || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
        }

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

            /** Replaces a channel's history by the given `length` samples,
                oldest first, as if they had just been pushed.
            */
            void assign (int ch, const double* oldestFirst) noexcept
            {
                auto* d = data[ch];
                for (int j = 0; j < length; ++j)
                    d[j] = d[j + length] = oldestFirst[j];
                writeIndex[ch] = 0;
            }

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

            int getNumChannels() const noexcept { return channels; }
            int getLength() const noexcept { return length; }

            CircularBuffer (const CircularBuffer&) = delete;
            CircularBuffer& operator= (const CircularBuffer&) = delete;

        private:
            CircularBuffer (int numChannels, int delayLength, CircularBuffer* replaced);
            void freeStorage() noexcept;

            int channels = 0;
            int length = 0;
            double** data = nullptr;
            int* writeIndex = nullptr;
            CircularBuffer* previous = nullptr;
        };

        //======================================================================
        // Filter sections are five doubles b0, b1, a1, b2, a2 (a0 = 1), run in
        // transposed direct form II. First-order sections leave b2 = a2 = 0.

        enum PrototypeFilterType
        {
            firstOrderLowPass = 1,
            firstOrderHighPass = 2,
            firstOrderLowShelf = 3,
            firstOrderHighShelf = 4,
            firstOrderAllPass = 5,
            lowPass = 6,
            highPass = 7,
            bandPass = 8,
            notch = 9,
            allPass = 10,
            lowShelf = 11,
            highShelf = 12
        };

        /** What a filter design is asked for, each value by name so that no
            two can be swapped: FilterSpec (highShelf, fs, f).withQ (q).withGain (g).
        */
        struct FilterSpec
        {
            FilterSpec (PrototypeFilterType filterType, double fs, double corner)
                : type (filterType)
                , sampleRate (fs)
                , frequency (corner)
            {
            }

            FilterSpec withQ (double newQ) const { return with (&FilterSpec::q, newQ); }
            FilterSpec withGain (double linearGain) const { return with (&FilterSpec::gain, linearGain); }

            /** A second-order shelf's separate numerator Q, if > 0. */
            FilterSpec withNumeratorQ (double newQ) const { return with (&FilterSpec::numeratorQ, newQ); }

            PrototypeFilterType type;
            double sampleRate, frequency, q = 0.0, gain = 1.0, numeratorQ = 0.0;

        private:
            FilterSpec with (double FilterSpec::*field, double value) const
            {
                auto spec = *this;
                spec.*field = value;
                return spec;
            }
        };

        /** Bilinear-transform design in the manner of the audio-EQ cookbook. */
        void prototype (double* coefficients, const FilterSpec& spec);

        /** Magnitude-matched design (not bilinear) for types 1, 6, 7 and 12:
            the response follows the analog prototype's magnitude up to
            Nyquist instead of being squeezed by the bilinear warping. Other
            types: prototype().
        */
        void prewarped (double* coefficients, const FilterSpec& spec);

        //======================================================================
        /** Monomial coefficients of sum h_k T_k (scale * x): a cosine of
            amplitude 1/scale comes out with exactly the harmonics h_k.
        */
        void chebyWaveshaper (int order, double* coefficients, double const* harmonics, double scale);

        /** The nearest real extrema of the polynomial either side of 0; the
            curve is monotonic between them. Both stay 0 unless both exist.
        */
        void chebyLimits (int order, double const* coefficients, double* lo, double* hi);

        //======================================================================
        /** Saturator oversampling: 4x below 50 kHz, 2x below 100 kHz, else 1x. */
        int oversamplingFactor (double sampleRate) noexcept;

        /** Host samples the two filters delay by together; the decimator
            has this many taps per oversampled step, and one more.
        */
        constexpr int oversamplingDelay = 32;
        constexpr int interpolatorLength = oversamplingDelay + 1;
        constexpr int maxOversampling = 4;
        constexpr int decimatorLength (int factor) { return oversamplingDelay * factor + 1; }
        constexpr int maxDecimatorLength = decimatorLength (maxOversampling);

        /** 72 dB Dolph-Chebyshev window of order N: N + 1 values, 1 at N/2. */
        void dolphChebyshevWindow (int order, double* window);

        /** Windowed-sinc polyphase interpolator (L rows of 33 taps) and a
            32L-order decimator; together they delay by 32 host samples.
        */
        void designOversamplingFilters (int factor, double (*interpolator)[interpolatorLength], double* decimator);
    } // namespace DSP
} // namespace QVK
