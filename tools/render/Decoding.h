#pragma once

// Reading audio files through libsndfile, as they really are: the audio a
// file holds, not what its header claims, and a plain word for what cannot
// be read.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace render
{
    /** What is in an input file, found before any audio is read. */
    struct InputFile
    {
        juce::File file;
        juce::String format; // the output format of the same kind: "wav", "aiff", "flac", "ogg", ...
        int channels = 0;
        double sampleRate = 0.0;
        int bits = 0;            // of the samples as stored; decoded lossy audio counts as 24
        bool floating = false;   // floating-point samples
        juce::int64 claimed = 0; // frames the header announces
        juce::int64 frames = 0;  // frames the file really holds

        /** Reads the next frames into the buffer, as floats; on failure
            `error` says why, in the library's words.
        */
        bool read (juce::AudioBuffer<float>& buffer, int startInBuffer, int numFrames);
        juce::String error;

        struct Reader;
        std::shared_ptr<Reader> reader;
    };

    /** Looks at a file and gets it ready to read; throws Failure with what is
        wrong: missing, a folder, unreadable, not audio, damaged, no audio in
        it, more than two channels.
    */
    InputFile openInput (const juce::File& file);

    /** The extensions a batch takes a folder's files by. */
    const juce::StringArray& audioExtensions();
} // namespace render
