/*
 * Opens a file with JUCE's basic formats and returns an empty buffer when no reader accepts it.
 * Otherwise it reads every channel over the file's full length, and reports the format name and
 * bit depth through whichever pointers are non-null.
 */
#pragma once

// What corvel-render wrote, read back as any player would read it.

#include <juce_audio_formats/juce_audio_formats.h>

namespace clitest
{
    inline juce::AudioBuffer<float> readBack (const juce::File& file, juce::String* formatName = nullptr, int* bits = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        // The two trues read both halves of a stereo file rather than one side.
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (formatName != nullptr)
            *formatName = reader->getFormatName();
        if (bits != nullptr)
            *bits = (int) reader->bitsPerSample;
        return audio;
    }
} // namespace clitest
