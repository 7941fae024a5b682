/*
 * Builds a BatchPlan from the options without writing anything. It checks the output folder, or,
 * when the folder is still to be made, that its parent exists; it then expands the inputs and
 * records each input's file identity. Each input then gets an output name in the folder, and the
 * plan is refused when two inputs share a name or when the file to be written is one of the
 * inputs.
 */
#include "Plan.h"

#include "Decoding.h"
#include "Encoding.h"
#include "Walk.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace render
{
    namespace
    {
        fs::path outputNameFor (const fs::path& input, const Options& options)
        {
            // Without --format the input's own name is kept; with it, the stem takes the format's
            // first listed extension, so "kick.flac" under a wav format becomes "kick" plus that
            // extension.
            if (options.format.isEmpty())
                return input.filename();
            return input.stem().native() + outputFormat (options.format)->extensions.front();
        }
    } // namespace

    BatchPlan planBatch (const Options& options)
    {
        BatchPlan plan;
        const auto& folder = options.outputFolder;
        plan.folder = folder;
        struct stat s;
        if (! statOf (folder, s))
        {
            // Only the folder's parent has to exist: a missing FOLDER is made later, but missing
            // levels above it are not.
            if (errno == ENAMETOOLONG)
                fail ("cannot use " + shown (folder) + ": a name in it is longer than the file system takes");
            struct stat parent;
            // For "out/new/" the filename is empty, so the message names "new", taken from the
            // parent path.
            if (! statOf (folderOf (folder), parent) || ! S_ISDIR (parent.st_mode))
                fail ("no folder " + shown (folderOf (folder)) + " to make "
                      + shown (folder.filename().empty() ? folder.parent_path().filename() : folder.filename()) + " in");
            plan.folderMissing = true;
        }
        else if (! S_ISDIR (s.st_mode))
            fail (shown (folder) + " is " + describeKind (s.st_mode) + ", not a folder to write into");
        else
        {
            const PathAt at (folder);
            // Creating files in a folder needs both write and search permission on it.
            if (::faccessat (at.folder(), at.name(), W_OK | X_OK, 0) != 0)
                fail ("cannot write to " + shown (folder) + ": permission denied");
        }

        const auto inputs = expandInputs (options);
        if (inputs.empty())
        {
            juce::StringArray typed;
            for (const auto& i : options.inputs)
                typed.add (shown (i));
            usageError ("no audio files (" + audioExtensions().joinIntoString (", ") + ") in " + typed.joinIntoString (", "));
        }

        for (const auto& input : inputs)
            addInput (plan.inputs, input);

        // Each name once: a hash of the names, so that planning stays
        // linear in the number of files.
        std::unordered_map<std::string, size_t> byName;
        byName.reserve (inputs.size());
        const auto prefix = folder.native().back() == '/' ? folder.native() : folder.native() + "/";
        plan.jobs.reserve (inputs.size());
        for (const auto& input : inputs)
        {
            const fs::path output (prefix + outputNameFor (input, options).native());
            // Keyed by the output's file name alone; the first input to claim a name keeps its job
            // index for the message, so "a/take.wav" and "b/take.wav" clash.
            const auto [clash, added] = byName.emplace (output.filename().native(), plan.jobs.size());
            if (! added)
                usageError ("two inputs would both be written to " + shown (output) + ": " + shown (plan.jobs[clash->second].input)
                            + " and " + shown (input));

            const auto target = fileWrittenFor (output);
            struct stat t;
            if (statOf (target, t))
            {
                // Matched by device and inode, so an OUT that is a symbolic or hard link to an
                // input is found whatever its name.
                const auto same = plan.inputs.find ({ t.st_dev, t.st_ino });
                if (same != plan.inputs.end())
                    usageError (shown (output) + " is the input " + shown (same->second)
                                + "; corvel-render never writes over its inputs: choose another -o FOLDER");
            }
            plan.jobs.push_back ({ input, output, target });
        }
        return plan;
    }
} // namespace render
