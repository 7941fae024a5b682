#include "Batch.h"

#include "Decoding.h"
#include "Encoding.h"
#include "Files.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace render
{
    namespace
    {
        struct Job
        {
            juce::File input;
            fs::path output; // as named
            fs::path target; // what it writes: a link's target, or the output
        };

        bool isAudioFileName (const juce::File& f) { return audioExtensions().contains (f.getFileExtension().toLowerCase()); }

        /** The audio files in a folder, and in its sub-folders when asked.
            Each folder is read once, known by device and inode however it
            is reached, so links cannot lead round in circles; hidden files
            and folders (a name starting with a dot) are left alone.
        */
        void collectFolder (const fs::path& folder, bool recursive, std::set<std::pair<dev_t, ino_t>>& visited,
                            juce::Array<juce::File>& found)
        {
            struct stat s;
            if (::stat (folder.c_str(), &s) != 0 || ! visited.insert ({ s.st_dev, s.st_ino }).second)
                return;

            std::error_code error;
            for (const auto& entry : fs::directory_iterator (folder, fs::directory_options::skip_permission_denied, error))
            {
                const auto name = entry.path().filename().native();
                if (name.empty() || name[0] == '.')
                    continue;

                std::error_code typeError;
                if (fs::is_directory (entry.path(), typeError))
                {
                    if (recursive)
                        collectFolder (entry.path(), true, visited, found);
                }
                else if (isAudioFileName (juce::File (juce::String (entry.path().c_str()))))
                {
                    found.add (juce::File (juce::String (entry.path().c_str())));
                }
            }
        }

        /** The files a batch renders, in the order given, folders sorted. */
        std::vector<juce::File> expandInputs (const Options& options)
        {
            std::vector<juce::File> files;
            std::set<std::pair<dev_t, ino_t>> visited;
            for (const auto& typed : options.inputs)
            {
                const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (typed);
                if (! f.isDirectory())
                {
                    files.push_back (f);
                    continue;
                }

                juce::Array<juce::File> found;
                collectFolder (f.getFullPathName().toStdString(), options.recursive, visited, found);
                found.sort();
                files.insert (files.end(), found.begin(), found.end());
            }
            return files;
        }

        juce::String outputNameFor (const juce::File& input, const Options& options)
        {
            if (options.format.isEmpty())
                return input.getFileName();
            return input.getFileNameWithoutExtension() + outputFormat (options.format)->extensions.front();
        }

        /** Everything that can be known wrong before any work starts. */
        std::vector<Job> planBatch (const Options& options)
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputFolder);
            const auto folderIs = whatIsAt (folder.getFullPathName().toStdString());
            if (folderIs.isEmpty())
            {
                if (! folder.getParentDirectory().isDirectory())
                    fail ("no folder " + folder.getParentDirectory().getFullPathName() + " to make " + folder.getFileName() + " in");
            }
            else if (folderIs != "a folder")
                fail (folder.getFullPathName() + " is " + folderIs + ", not a folder to write into");
            else if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
                fail ("cannot write to " + folder.getFullPathName() + ": permission denied");

            const auto inputs = expandInputs (options);
            if (inputs.empty())
                usageError ("no audio files (" + audioExtensions().joinIntoString (", ") + ") in " + options.inputs.joinIntoString (", "));

            std::vector<Job> jobs;
            std::map<std::string, juce::File> byName;
            juce::StringArray inputPaths;
            for (const auto& input : inputs)
                inputPaths.add (input.getFullPathName());

            for (const auto& input : inputs)
            {
                const auto name = outputNameFor (input, options);
                const auto output = folder.getChildFile (name).getFullPathName().toStdString();
                const auto clash = byName.find (name.toStdString());
                if (clash != byName.end())
                    usageError ("two inputs would both be written to " + juce::String (output.c_str()) + ": "
                                + clash->second.getFullPathName() + " and " + input.getFullPathName());
                byName.emplace (name.toStdString(), input);

                const auto target = fileWrittenFor (output);
                for (const auto& other : inputPaths)
                    if (isSameFile (target, other.toStdString()) || target == fs::path (other.toStdString()))
                        usageError (juce::String (output.c_str()) + " is the input " + other
                                    + "; corvel-render never writes over its inputs: choose another -o FOLDER");
                jobs.push_back ({ input, output, target });
            }

            // Made only now that there is something to write into it; another
            // render may make it at the same moment, which is as good.
            if (folderIs.isEmpty())
            {
                std::error_code error;
                const fs::path path (folder.getFullPathName().toStdString());
                fs::create_directories (path, error);
                if (! fs::is_directory (path))
                    fail ("cannot make the folder " + folder.getFullPathName()
                          + (error ? ": " + juce::String (error.message()).toLowerCase() : juce::String()));
            }
            return jobs;
        }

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

            void start (int slot, const juce::String& name)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                names[(size_t) slot] = printable (name);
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
                auto fitted = [columns] (const juce::String& line) { return line.substring (0, columns - 1) + "\n"; };

                double sum = done;
                int lines = 0;
                for (size_t i = 0; i < fractions.size(); ++i)
                {
                    const double f = fractions[i];
                    if (f < 0.0)
                        continue;
                    sum += f;
                    err << fitted ("  " + names[i].substring (0, 28).paddedRight (' ', 28) + " " + bar (f, barWidth) + " "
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
        std::vector<Job> jobs;
        if (options.isBatch())
        {
            jobs = planBatch (options);
        }
        else
        {
            const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputs[0]);
            const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (options.output).getFullPathName().toStdString();
            const auto target = fileWrittenFor (output);
            jobs.push_back ({ input, output, target });
        }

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
            progress.start (slot, job.input.getFileName());
            auto& outcome = outcomes[i];
            try
            {
                juce::StringArray inputs;
                for (const auto& j : jobs)
                    inputs.add (j.input.getFullPathName());
                checkOutput (job.target, batch ? inputs : juce::StringArray{ job.input.getFullPathName() }, options.overwrite, ! batch);
                outcome.result =
                    renderFile (job.input, job.target, options, settings, [&progress, slot] (double f) { progress.update (slot, f); });
                outcome.ok = true;
            }
            catch (const Failure& failure)
            {
                outcome.error = failure.message;
            }
            catch (const std::exception& e)
            {
                outcome.error = job.input.getFullPathName() + ": " + e.what();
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
                    text << (batch ? printable (jobs[i].input.getFileName()) + "\t" : juce::String()) << outcome.result.summary;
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

        if (batch && ! options.quiet && ! options.summary)
            out << (int) jobs.size() - failures << " rendered, " << failures << " failed\n";
        else if (batch && failures > 0)
            err << "corvel-render: " << (int) jobs.size() - failures << " rendered, " << failures << " failed\n";
        out << std::flush;
        return failures > 0 ? 1 : 0;
    }
} // namespace render
