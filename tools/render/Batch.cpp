#include "Batch.h"

#include "Decoding.h"
#include "Encoding.h"
#include "Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace render
{
    namespace
    {
        bool isAudioFileName (const fs::path& name)
        {
            return audioExtensions().contains (juce::String::fromUTF8 (name.extension().c_str()).toLowerCase());
        }

        /** The audio files in a folder, and in its sub-folders when asked.
            Each folder is read once, known by device and inode however it
            is reached, so links cannot lead round in circles; hidden files
            and folders (a name starting with a dot) are left alone. Names
            stay the bytes the folder holds.
        */
        void collectFolder (const fs::path& folder, bool recursive, std::set<FileId>& visited, std::vector<fs::path>& found)
        {
            struct stat s;
            if (! statOf (folder, s) || ! visited.insert ({ s.st_dev, s.st_ino }).second)
                return;

            const int fd = openPath (folder, O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return;
            DIR* listing = ::fdopendir (fd);
            if (listing == nullptr)
            {
                ::close (fd);
                return;
            }

            std::vector<std::pair<std::string, bool>> entries;
            while (const auto* entry = ::readdir (listing))
            {
                const std::string name (entry->d_name);
                if (name.empty() || name[0] == '.')
                    continue;
                struct stat e;
                const bool isFolder = ::fstatat (::dirfd (listing), entry->d_name, &e, 0) == 0 && S_ISDIR (e.st_mode);
                entries.emplace_back (name, isFolder);
            }
            ::closedir (listing);

            const auto prefix = folder.native().back() == '/' ? folder.native() : folder.native() + "/";
            for (const auto& [name, isFolder] : entries)
            {
                const fs::path path (prefix + name);
                if (isFolder)
                {
                    if (recursive)
                        collectFolder (path, true, visited, found);
                }
                else if (isAudioFileName (path))
                    found.push_back (path);
            }
        }

        /** The files a batch renders, in the order given, folders sorted. */
        std::vector<fs::path> expandInputs (const Options& options)
        {
            std::vector<fs::path> files;
            std::set<FileId> visited;
            for (const auto& typed : options.inputs)
            {
                struct stat s;
                if (! statOf (typed, s) || ! S_ISDIR (s.st_mode))
                {
                    files.push_back (typed);
                    continue;
                }

                std::vector<fs::path> found;
                collectFolder (typed, options.recursive, visited, found);
                std::sort (found.begin(), found.end(), [] (const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
                files.insert (files.end(), found.begin(), found.end());
            }
            return files;
        }

        fs::path outputNameFor (const fs::path& input, const Options& options)
        {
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
            if (errno == ENAMETOOLONG)
                fail ("cannot use " + shown (folder) + ": a name in it is longer than the file system takes");
            struct stat parent;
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
            const auto [clash, added] = byName.emplace (output.filename().native(), plan.jobs.size());
            if (! added)
                usageError ("two inputs would both be written to " + shown (output) + ": " + shown (plan.jobs[clash->second].input)
                            + " and " + shown (input));

            const auto target = fileWrittenFor (output);
            struct stat t;
            if (statOf (target, t))
            {
                const auto same = plan.inputs.find ({ t.st_dev, t.st_ino });
                if (same != plan.inputs.end())
                    usageError (shown (output) + " is the input " + shown (same->second)
                                + "; corvel-render never writes over its inputs: choose another -o FOLDER");
            }
            plan.jobs.push_back ({ input, output, target });
        }
        return plan;
    }

    namespace
    {
        //======================================================================
        juce::String clock (double seconds)
        {
            const int s = (int) std::lround (std::max (0.0, seconds));
            return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
        }

        /** The width of the terminal standard error goes to, or 80. */
        int terminalColumns()
        {
            winsize size{};
            if (::ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
                return size.ws_col;
            return 80;
        }

        juce::String bar (double fraction, int width)
        {
            const int filled = juce::jlimit (0, width, (int) (fraction * width));
            return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "]";
        }

        /** A line per file in progress and one for the whole batch, redrawn
            in place on a terminal; nothing at all elsewhere.
        */
        class Progress
        {
        public:
            Progress (std::ostream& stream, bool show, int slots, int files)
                : err (stream)
                , enabled (show)
                , fractions ((size_t) slots)
                , names ((size_t) slots)
                , total (files)
            {
                for (auto& f : fractions)
                    f = -1.0;
            }

            void start (int slot, const juce::String& name) // as shown()
            {
                const std::lock_guard<std::mutex> lock (mutex);
                names[(size_t) slot] = name;
                fractions[(size_t) slot] = 0.0;
            }

            void update (int slot, double fraction) { fractions[(size_t) slot] = fraction; }

            void finish (int slot)
            {
                fractions[(size_t) slot] = -1.0;
                ++done;
            }

            /** Lines that stay, printed above the progress lines. */
            void print (std::ostream& to, const juce::String& text)
            {
                erase();
                to << text << std::flush;
            }

            void redraw()
            {
                if (! enabled)
                    return;

                erase();
                const std::lock_guard<std::mutex> lock (mutex);

                // A line longer than the terminal wraps onto a second row,
                // which the next redraw would not erase: every line fits.
                const int columns = terminalColumns();
                const int barWidth = juce::jlimit (8, 24, columns - 64);
                auto fitted = [columns] (const juce::String& line) { return fitColumns (line, columns - 1).trimEnd() + "\n"; };

                double sum = done;
                int lines = 0;
                for (size_t i = 0; i < fractions.size(); ++i)
                {
                    const double f = fractions[i];
                    if (f < 0.0)
                        continue;
                    sum += f;
                    err << fitted ("  " + fitColumns (names[i], 28) + " " + bar (f, barWidth) + " "
                                   + juce::String ((int) (100 * f)).paddedLeft (' ', 3) + "%");
                    ++lines;
                }

                const double fraction = sum / std::max (1, total);
                const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - begun).count();
                const auto left = fraction > 0.0 ? clock (elapsed / fraction - elapsed) : juce::String ("-:--");
                err << fitted ("  " + (juce::String (done.load()) + " of " + juce::String (total) + " files").paddedRight (' ', 28) + " "
                               + bar (fraction, barWidth) + " " + juce::String ((int) (100 * fraction)).paddedLeft (' ', 3) + "%  elapsed "
                               + clock (elapsed) + "  left " + left)
                    << std::flush;
                shownLines = lines + 1;
            }

            void erase()
            {
                if (! enabled || shownLines == 0)
                    return;
                for (int i = 0; i < shownLines; ++i)
                    err << "\x1b[1A\r\x1b[2K";
                err << std::flush;
                shownLines = 0;
            }

        private:
            std::ostream& err;
            const bool enabled;
            std::vector<std::atomic<double>> fractions;
            std::vector<juce::String> names;
            std::mutex mutex;
            std::atomic<int> done{ 0 };
            const int total;
            int shownLines = 0;
            const std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
        };

        struct Outcome
        {
            bool ok = false;
            FileResult result;
            juce::String error;
        };
    } // namespace

    int renderFiles (const Options& options, const Settings& settings, std::ostream& out, std::ostream& err)
    {
        BatchPlan plan;
        if (options.isBatch())
        {
            plan = planBatch (options);

            // Made only now that there is something to write into it; another
            // render may make it at the same moment, which is as good.
            if (plan.folderMissing && ! makeFolders (plan.folder))
                fail ("cannot make the folder " + shown (plan.folder) + ": " + juce::String (std::strerror (errno)).toLowerCase());
        }
        else
        {
            addInput (plan.inputs, options.inputs[0]);
            plan.jobs.push_back ({ options.inputs[0], options.output, fileWrittenFor (options.output) });
        }
        const auto& jobs = plan.jobs;

        const bool batch = options.isBatch();
        const int workers =
            std::min ((int) jobs.size(), options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency()));
        Progress progress (err, ! options.quiet && ! options.summary && ::isatty (STDERR_FILENO) != 0, workers, (int) jobs.size());

        std::vector<Outcome> outcomes (jobs.size());
        std::mutex finishedLock;
        std::condition_variable finishedSignal;
        std::vector<size_t> finished;
        size_t reported = 0;

        // Each file in progress shows on a line of its own: a worker takes a
        // free line for the file it renders.
        std::vector<int> freeSlots;
        for (int slot = workers; --slot >= 0;)
            freeSlots.push_back (slot);

        auto render = [&] (size_t i)
        {
            int slot;
            {
                const std::lock_guard<std::mutex> lock (finishedLock);
                slot = freeSlots.back();
                freeSlots.pop_back();
            }

            const auto& job = jobs[i];
            progress.start (slot, shown (job.input.filename()));
            auto& outcome = outcomes[i];
            try
            {
                checkOutput (job.target, plan.inputs, options.overwrite, ! batch);
                outcome.result = renderFile (job.input, job.output, job.target, options, settings,
                                             [&progress, slot] (double f) { progress.update (slot, f); });
                outcome.ok = true;
            }
            catch (const Failure& failure)
            {
                outcome.error = failure.message;
            }
            catch (const std::exception& e)
            {
                outcome.error = shown (job.input) + ": " + juce::String::fromUTF8 (e.what());
            }
            progress.finish (slot);

            const std::lock_guard<std::mutex> lock (finishedLock);
            freeSlots.push_back (slot);
            finished.push_back (i);
            finishedSignal.notify_one();
        };

        juce::ThreadPool pool (workers);
        for (size_t i = 0; i < jobs.size(); ++i)
            pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
                [&render, i]
                {
                    render (i);
                    return juce::ThreadPoolJob::jobHasFinished;
                }));

        // This thread prints: reports as files finish, progress in between.
        int failures = 0;
        progress.redraw();
        for (;;)
        {
            // Woken by each finished file; the progress lines are redrawn
            // ten times a second in between.
            std::vector<size_t> ready;
            {
                std::unique_lock<std::mutex> lock (finishedLock);
                finishedSignal.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! finished.empty(); });
                ready.swap (finished);
            }
            reported += ready.size();
            const bool allDone = reported == jobs.size();

            for (auto i : ready)
            {
                const auto& outcome = outcomes[i];
                juce::String text, errors;
                for (const auto& note : outcome.result.notes)
                    errors << "corvel-render: " << printable (note) << "\n";
                if (! outcome.ok)
                {
                    errors << "corvel-render: " << printable (outcome.error) << "\n";
                    ++failures;
                }
                else if (options.summary)
                    text << (batch ? shown (jobs[i].input.filename()) + "\t" : juce::String()) << outcome.result.summary;
                else if (! options.quiet)
                    text << outcome.result.report << (batch ? "\n" : "");

                if (errors.isNotEmpty())
                    progress.print (err, errors);
                if (text.isNotEmpty())
                    progress.print (out, text);
            }

            if (allDone)
                break;
            progress.redraw();
        }

        progress.erase();

        // A folder made for a batch that wrote nothing into it goes again.
        if (plan.folderMissing && failures == (int) jobs.size())
        {
            const PathAt at (plan.folder);
            ::unlinkat (at.folder(), at.name(), AT_REMOVEDIR);
        }

        if (batch && ! options.quiet && ! options.summary)
            out << (int) jobs.size() - failures << " rendered, " << failures << " failed\n";
        else if (batch && failures > 0)
            err << "corvel-render: " << (int) jobs.size() - failures << " rendered, " << failures << " failed\n";
        out << std::flush;
        return failures > 0 ? 1 : 0;
    }
} // namespace render
