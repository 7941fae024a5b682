#pragma once

// A batch known before any work starts.

#include "Files.h"
#include "Options.h"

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
} // namespace render
