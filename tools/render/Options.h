#pragma once

// corvel-render's command line: what the user asked for, checked.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>
#include <vector>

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

        // Names as the system has them (bytes, UTF-8 or not), as typed.
        std::vector<std::filesystem::path> inputs; // files or folders
        std::filesystem::path output;              // OUT, the one-file form
        std::filesystem::path outputFolder;        // -o DIR, the batch form (or OUT ending in "/")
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

        std::filesystem::path demo;     // --make-demo OUT
        std::filesystem::path plotFile; // --plot OUT.png
        juce::String plotChart;         // "response", "shelf", "highpass", "programs", "harmonics"

        bool isBatch() const { return ! outputFolder.empty(); }
    };

    /** The words after the program's name, as bytes; throws Failure (exit
        code 2) for anything the command line gets wrong.
    */
    Options parseArguments (const std::vector<std::string>& arguments);

    /** What --help prints: every option, with examples. */
    juce::String helpText();

    /** The short reminder that follows a usage error. */
    juce::String usageText();

    juce::String versionText();
} // namespace render
