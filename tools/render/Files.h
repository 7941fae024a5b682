#pragma once

// Where corvel-render writes, and what it must never destroy: existing files
// it was not told to replace, inputs, anything that is not a regular file.

#include "Names.h"
#include "Paths.h"

#include <map>

namespace render
{
    /** A file by device and inode, however it is spelt or linked. */
    using FileId = std::pair<dev_t, ino_t>;

    /** The inputs of a render, by identity, with the names they were given. */
    using InputIds = std::map<FileId, fs::path>;

    /** Adds a file's identity (nothing if it is not there). */
    void addInput (InputIds& inputs, const fs::path& path);

    /** What a mode is, in words ("a folder", "a FIFO (named pipe)", ...). */
    juce::String describeKind (mode_t mode);

    /** The file OUT writes: the one a symbolic link points to (through any
        chain of links), or OUT itself.
    */
    fs::path fileWrittenFor (const fs::path& out);

    /** Refuses, with a message naming the reason, to write `target` when it
        is anything but a regular file or nothing, is one of the inputs
        (unless `mayReplaceInput`), exists without `overwrite`, or lies in a
        missing or unwritable folder.
    */
    void checkOutput (const fs::path& target, const InputIds& inputs, bool overwrite, bool mayReplaceInput);

    /** A short-named temporary file in the target's folder, open for
        writing, removed unless committed, and removed too if a signal ends
        the program first.
    */
    class TemporaryOutput
    {
    public:
        explicit TemporaryOutput (const fs::path& target);
        ~TemporaryOutput();

        int descriptor() const { return fd; }

        /** Moves the finished file into place in one step. Without `replace`
            it never replaces a file that is there by then, whenever that
            appeared (another render, say): it fails with "exists" instead.
            A file it replaces gives the result its permissions.
        */
        void commit (bool replace);

    private:
        fs::path target;
        std::string leaf;
        char name[16] = {};
        int folder = -1, fd = -1, slot = -1;
        bool committed = false;

        JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
    };

    /** Every signal that would end the program removes every unfinished
        temporary file first, and ends it with 128 + the signal's number (a
        fault's signal ends it as the fault would). SIGPIPE and SIGXFSZ are
        ignored: a closed pipe or a file-size limit is a write error,
        reported as such.
    */
    void removeUnfinishedOutputOnSignals();

    /** Standard input, output and error closed by the caller are kept
        occupied, so that no file opened later takes their numbers and
        receives a report; writing to a closed standard output then fails
        and is reported.
    */
    void holdClosedStandardStreams();
} // namespace render
