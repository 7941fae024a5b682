#pragma once

// What corvel-render says about a file it rendered.

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{
    /** A gain as dB with one decimal, "-inf" for none. */
    juce::String decibels (double gain);

    /** Peak and RMS over everything it has seen. */
    struct Level
    {
        /** `clipsAtFullScale`: what the file holds is held at +-1. */
        void add (const juce::AudioBuffer<float>& buffer, int start, int n, bool clipsAtFullScale = false);

        double rms() const;

        double peak = 0.0, unclippedPeak = 0.0, sumOfSquares = 0.0;
        juce::int64 count = 0;
    };

    /** What rendering one file printed and measured. */
    struct FileResult
    {
        juce::String report;  // the lines the one-file form prints
        juce::String summary; // its --summary line
        juce::StringArray notes;
    };

    /** The facts of a finished render that its report and summary show. */
    struct RenderFacts
    {
        juce::String inputLeaf, outputLeaf, formatKey, programName;
        int channels = 0, bits = 0, block = 0, latency = 0;
        double sampleRate = 0.0, lamp = 0.0;
        juce::int64 length = 0, clipped = 0;
        bool latencyKept = false, bypassed = false, doublePrecision = false;
        juce::StringArray settings; // "Name=text" in the host's order
        Level in, out;
    };

    /** Fills the report and the summary line. */
    void describe (FileResult& result, const RenderFacts& facts);

    /** The warning for samples clipped in an integer output. */
    juce::String clippingWarning (const juce::String& outputName, juce::int64 clipped, const Level& out);
} // namespace render
