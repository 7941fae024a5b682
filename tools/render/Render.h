#pragma once

// corvel-render: audio files through Corvel's own processor, no DAW needed.

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace render
{
    struct Options
    {
        juce::File input, output;
        juce::String program;       // name or number, empty for none
        juce::StringArray settings; // "Name=value text"
        bool bypass = false;
        bool doublePrecision = false;
        bool keepLatency = false;
        bool overwrite = false;
        bool summary = false; // one tab-separated line instead of the report
        int blockSize = 512;
        juce::String format; // "wav", "aiff", "flac"; empty: as the input
        int bits = 0;        // 0: as the input
        juce::File demo;     // --make-demo OUT: write the demo clip and stop
    };

    /** An error with its one-line message; the exit code is 2 for wrong
        usage and 1 for everything else.
    */
    struct Failure
    {
        juce::String message;
        int exitCode = 1;
    };

    Options parseArguments (const juce::StringArray& arguments);
    juce::String usage();

    /** Renders and returns the report; throws Failure. */
    juce::String run (const Options& options);

    /** A few seconds of drum-like hits and a tone-like line, stereo, 48 kHz. */
    void writeDemoClip (const juce::File& file);
} // namespace render
