#pragma once

// Audio files as other tools write and read them, through libsndfile: the
// fixtures of formats JUCE does not write, and read-back of any output.

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace clitest
{
    struct Sound
    {
        int channels = 0, sampleRate = 0, format = 0;
        std::vector<float> samples; // interleaved

        juce::int64 frames() const { return channels > 0 ? (juce::int64) samples.size() / channels : 0; }

        double rms() const
        {
            double sum = 0.0;
            for (float x : samples)
                sum += (double) x * x;
            return samples.empty() ? 0.0 : std::sqrt (sum / (double) samples.size());
        }
    };

    /** The whole file; channels 0 if it does not open. */
    inline Sound readSound (const juce::File& file)
    {
        SF_INFO info{};
        Sound sound;
        if (auto* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info))
        {
            sound.channels = info.channels;
            sound.sampleRate = info.samplerate;
            sound.format = info.format;
            sound.samples.resize ((size_t) (info.frames * info.channels));
            sound.samples.resize ((size_t) (sf_readf_float (f, sound.samples.data(), info.frames) * info.channels));
            sf_close (f);
        }
        return sound;
    }

    /** A mono tone at `level`, in any format libsndfile writes. */
    inline bool writeTone (const juce::File& file, int format, int sampleRate, int frames, double level = 0.25)
    {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = sampleRate;
        info.format = format;
        auto* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        if (f == nullptr)
            return false;
        std::vector<float> tone ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            tone[(size_t) i] = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / sampleRate));
        const bool whole = sf_writef_float (f, tone.data(), frames) == frames;
        return sf_close (f) == 0 && whole;
    }
} // namespace clitest
