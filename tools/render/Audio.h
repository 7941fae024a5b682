#pragma once

// Reading audio files as they really are: the audio a file holds, not what
// its header claims, and a plain word for what cannot be read.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{
    /** What is in an input file, found before any audio is read. */
    struct InputFile
    {
        juce::File file;
        juce::String format; // "wav", "aiff" or "flac"
        int channels = 0;
        double sampleRate = 0.0;
        int bits = 0;            // of the samples as stored
        bool floating = false;   // floating-point samples
        juce::int64 claimed = 0; // frames the header announces
        juce::int64 frames = 0;  // frames the file really holds

        /** Reads frames into the buffer from a position, as floats. */
        bool read (juce::AudioBuffer<float>& buffer, int startInBuffer, juce::int64 startInFile, int numFrames);

        struct Reader;
        std::shared_ptr<Reader> reader;
    };

    /** Looks at a file and gets it ready to read; throws Failure with what is
        wrong: missing, a folder, unreadable, not audio, no audio in it, an
        encoding that cannot be read, more than two channels.
    */
    InputFile openInput (const juce::File& file);

    /** The format an OUT name asks for by its extension, or empty. */
    juce::String formatForExtension (const juce::File& file);

    std::unique_ptr<juce::AudioFormat> makeFormat (const juce::String& key);

    /** The bit depth a format writes for samples of `bits`: the same, or the
        next it supports, or its largest.
    */
    int writableBits (const juce::String& format, int bits);
} // namespace render
