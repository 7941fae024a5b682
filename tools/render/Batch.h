#pragma once

// Many files at once: inputs and folders expanded, outputs planned before any
// work, files rendered side by side, progress shown on a terminal.

#include "Files.h"
#include "Render.h"

#include <iosfwd>
#include <vector>

namespace render
{
    /** One file of a batch: what it reads, the OUT it is written to, and
        what that writes (a link's target, or OUT).
    */
    struct Job
    {
        fs::path input, output, target;
    };

    /** A batch, known before any work starts. */
    struct BatchPlan
    {
        std::vector<Job> jobs;
        InputIds inputs;
        fs::path folder;
        bool folderMissing = false; // made once the plan stands
    };

    /** Everything that can be known wrong about IN... -o FOLDER before any
        file is read: the files in the folders, names that clash, an output
        that is an input. Linear in the number of files; makes nothing.
    */
    BatchPlan planBatch (const Options& options);

    /** Renders IN OUT, or IN... -o FOLDER; returns the exit code. Reports go
        to `out`, errors and notes to `err`.
    */
    int renderFiles (const Options& options, const Settings& settings, std::ostream& out, std::ostream& err);
} // namespace render
