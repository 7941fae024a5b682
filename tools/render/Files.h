#pragma once

// Where corvel-render writes, and what it must never destroy: existing files
// it was not told to replace, inputs, anything that is not a regular file.

#include <juce_core/juce_core.h>

#include <filesystem>

namespace render
{
    namespace fs = std::filesystem;

    /** What is at a path, in words ("a folder", "a FIFO (named pipe)", ...),
        following links; empty when nothing is there.
    */
    juce::String whatIsAt (const fs::path& path);

    /** The same file by device and inode, however the two are spelt or
        linked; false when either does not exist.
    */
    bool isSameFile (const fs::path& a, const fs::path& b);

    /** The file OUT writes: the one a symbolic link points to (through any
        chain of links), or OUT itself.
    */
    fs::path fileWrittenFor (const fs::path& out);

    /** Refuses, with a message naming the reason, to write `target` when it
        is anything but a regular file or nothing, is one of the inputs
        (unless `mayReplaceInput`), exists without `overwrite`, or lies in a
        missing or unwritable folder.
    */
    void checkOutput (const fs::path& target, const juce::StringArray& inputs, bool overwrite, bool mayReplaceInput);

    /** A short-named temporary file in the target's folder, removed unless
        committed, and removed too if a signal ends the program first.
    */
    class TemporaryOutput
    {
    public:
        explicit TemporaryOutput (const fs::path& target);
        ~TemporaryOutput();

        const fs::path& path() const { return temporary; }

        /** Moves the finished file into place in one step. Without `replace`
            it never replaces a file that is there by then, whenever that
            appeared (another render, say): it fails with "exists" instead.
        */
        void commit (bool replace);

    private:
        fs::path target, temporary;
        int slot = -1;
        bool committed = false;

        JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
    };

    /** SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every unfinished temporary
        file and end the program with 128 + the signal's number. SIGPIPE is
        ignored: a closed pipe is a write error, reported as such.
    */
    void removeUnfinishedOutputOnSignals();

    /** A name as it may go to a terminal or into a one-line-per-file
        listing: control characters escaped (\t, \n, \r, \x1b).
    */
    juce::String printable (const juce::String& text);
} // namespace render
