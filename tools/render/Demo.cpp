/*
 * Synthesizes six seconds of stereo test audio at 48 kHz in memory, then writes it as a 24-bit
 * WAV. The output path is checked first, the samples go to a temporary output through an
 * OutputFile, and the temporary is committed only after the writer has closed.
 */
#include "Demo.h"

#include "Encoding.h"
#include "Files.h"

#include <cmath>
#include <random>

namespace render
{
    void writeDemoClip (const std::filesystem::path& file, bool overwrite)
    {
        const double fs = 48000.0;
        const int length = (int) (6.0 * fs);
        juce::AudioBuffer<float> clip (2, length);
        // A fixed seed gives the same snare noise on every run.
        std::mt19937 generator (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double pi = juce::MathConstants<double>::pi;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / fs;
            // beat restarts every 0.5 s and snare holds in the second half of each second; at t =
            // 0.7 s, beat is 0.2 and snare is true.
            const double beat = std::fmod (t, 0.5);
            const bool snare = std::fmod (t, 1.0) >= 0.5;

            // Drum-like: a falling low thump on the beat, a noise snap off it.
            double drum = std::sin (2.0 * pi * (55.0 + 90.0 * std::exp (-beat * 30.0)) * beat) * std::exp (-beat * 9.0);
            if (snare)
                drum = 0.6 * noise (generator) * std::exp (-beat * 25.0) + 0.4 * drum;

            // Tone-like: a soft three-note chord with a slow swell.
            const double swell = 0.5 - 0.5 * std::cos (2.0 * pi * t / 6.0);
            double tone = 0.0;
            for (double f : { 220.0, 277.18, 329.63 })
                tone += std::sin (2.0 * pi * f * t) + 0.3 * std::sin (4.0 * pi * f * t);

            const double x = 0.35 * drum + 0.08 * swell * tone;
            clip.setSample (0, i, (float) x);
            clip.setSample (1, i, (float) (0.9 * x + 0.05 * swell * std::sin (2.0 * pi * 440.0 * t)));
        }

        const auto target = fileWrittenFor (file);
        checkOutput (target, {}, overwrite, false);
        TemporaryOutput temporary (target);
        // The expected audio size is 288000 frames × 2 channels × 3 bytes = 1,728,000, passed
        // ahead so the writer can choose its container before any audio is written.
        OutputFile writer (temporary.descriptor(), shown (file), *outputFormat ("wav"), fs, 2, 24, (juce::int64) length * 2 * 3);
        writer.write (clip, 0, length);
        writer.close();
        temporary.commit (overwrite);
    }
} // namespace render
