#pragma once

// corvel-render's command line: what the user asked for, checked.

#include <juce_core/juce_core.h>

namespace render
{
    /** An error with its one-line message. Exit code 2 for wrong usage,
        1 for everything that goes wrong while working.
    */
    struct Failure
    {
        juce::String message;
        int exitCode = 1;
    };

    [[noreturn]] inline void fail (const juce::String& message, int exitCode = 1) { throw Failure{ message, exitCode }; }

    [[noreturn]] inline void usageError (const juce::String& message) { throw Failure{ message, 2 }; }

    struct Options
    {
        enum class Action
        {
            render,
            help,
            version,
            list,
            demo,
            plot
        };

        Action action = Action::render;

        juce::StringArray inputs;  // files or folders, as typed
        juce::String output;       // OUT, the one-file form
        juce::String outputFolder; // -o DIR, the batch form
        bool recursive = false;
        int jobs = 0; // 0: one per core

        juce::String program; // name or number from 1
        bool hasProgram = false;
        juce::StringArray settings; // "Name=value text"
        bool bypass = false;
        bool doublePrecision = false;
        bool keepLatency = false;
        bool overwrite = false;
        bool summary = false; // one tab-separated line instead of the report
        bool quiet = false;
        int blockSize = 512;
        juce::String format; // "wav", "aiff", "flac", "ogg", ...; empty: by OUT's extension, else as the input
        int bits = 0;        // 0: as the input

        juce::String demo;      // --make-demo OUT
        juce::String plotFile;  // --plot OUT.png
        juce::String plotChart; // "response", "shelf", "highpass", "programs", "harmonics"

        bool isBatch() const { return outputFolder.isNotEmpty(); }
    };

    /** Throws Failure (exit code 2) for anything the command line gets wrong. */
    Options parseArguments (const juce::StringArray& arguments);

    /** What --help prints: every option, with examples. */
    juce::String helpText();

    /** The short reminder that follows a usage error. */
    juce::String usageText();

    juce::String versionText();
} // namespace render
