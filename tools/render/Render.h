#pragma once

// corvel-render: audio files through Corvel's own processor, no DAW needed.

#include "CorvelParameters.h"
#include "Options.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <vector>

class CorvelProcessor;

namespace render
{
    /** The program and parameter values the command line asks for, checked
        once and then given to every file's processor alike.
    */
    struct Settings
    {
        int program = -1;                          // -1: none
        std::vector<std::pair<int, float>> values; // host parameter index, normalised value
        juce::StringArray warnings;

        void applyTo (CorvelProcessor& processor) const;

        /** These settings with one parameter more. */
        Settings with (CorvelParameters::Index parameter, float normalisedValue) const;
    };

    /** Throws Failure (exit code 2) for a program or setting that names
        nothing or takes no such value; values beyond a range are held at
        its end, with a warning.
    */
    Settings checkSettings (const Options& options);

    /** What rendering one file printed and measured. */
    struct FileResult
    {
        juce::String report;  // the lines the one-file form prints
        juce::String summary; // its --summary line
        juce::StringArray notes;
    };

    /** Renders IN into OUT, writing `target` (the file OUT names: a link's
        target, or OUT); throws Failure. `progress` hears the share done,
        0 to 1.
    */
    FileResult renderFile (const std::filesystem::path& input, const std::filesystem::path& output, const std::filesystem::path& target,
                           const Options& options, const Settings& settings, const std::function<void (double)>& progress = {});

    /** A mono signal through Corvel as renderFile runs it, aligned with the
        input (the latency removed) and as long.
    */
    std::vector<float> renderMono (const Settings& settings, const std::vector<float>& input, double sampleRate);

    /** The programs and parameters, with ranges, defaults and typed forms. */
    juce::String listText();

    /** A few seconds of drum-like hits and a tone-like line, stereo, 48 kHz;
        an existing file is replaced only with `overwrite`.
    */
    void writeDemoClip (const std::filesystem::path& file, bool overwrite);

    /** A level as typed ("52 dB", "-6.5", "5e1"): the whole text must be one
        number, optionally followed by dB; false for anything else ("5-3",
        "1.2.3", "--5", "e5", "inf").
    */
    bool parseLevel (const juce::String& text, double& value);
} // namespace render
