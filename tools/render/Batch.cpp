/*
 * Renders one IN to one OUT, or a batch of inputs into a folder, on a thread pool, and reports
 * each file from the calling thread as it finishes. A worker takes a progress slot from freeSlots,
 * renders one job into its own entry of outcomes, then returns the slot and queues the job's index
 * in finished, all under finishedLock. The calling thread waits on finishedSignal, takes every
 * queued index at once, and prints notes, errors and reports in order of finishing, redrawing
 * progress in between. Each outcome is written by one worker before its index is queued and read
 * only afterwards, so outcomes needs no lock of its own. At the end it removes a folder it made if
 * every job failed, prints the tally, and returns 1 if anything failed.
 */
#include "Batch.h"

#include "Files.h"
#include "Names.h"
#include "Plan.h"
#include "Progress.h"
#include "Render.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace render
{
    namespace
    {
        // One job's result; `ok` stays false and `error` holds the message when the render throws.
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
            // A single IN OUT becomes a one-job plan; its input still goes into plan.inputs, which
            // checkOutput receives along with the target.
            addInput (plan.inputs, options.inputs[0]);
            plan.jobs.push_back ({ options.inputs[0], options.output, fileWrittenFor (options.output) });
        }
        const auto& jobs = plan.jobs;

        const bool batch = options.isBatch();
        // Never more workers than jobs: options.jobs if positive, otherwise hardware_concurrency,
        // or 1 when that reports 0. For example, 3 files on an 8-thread machine without a job
        // count gives min(3, 8) = 3 workers.
        const int workers =
            std::min ((int) jobs.size(), options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency()));
        // Progress lines are drawn only when neither quiet nor summary output is asked for and
        // stderr is a terminal.
        Progress progress (err, ! options.quiet && ! options.summary && ::isatty (STDERR_FILENO) != 0, workers, (int) jobs.size());

        std::vector<Outcome> outcomes (jobs.size());
        std::mutex finishedLock;
        std::condition_variable finishedSignal;
        std::vector<size_t> finished;
        size_t reported = 0;

        // Each file in progress shows on a line of its own: a worker takes a
        // free line for the file it renders.
        std::vector<int> freeSlots;
        // Slots are pushed from workers-1 down to 0 so that back() hands out 0 first; with 3
        // workers freeSlots is {2, 1, 0}.
        for (int slot = workers; --slot >= 0;)
            freeSlots.push_back (slot);

        auto render = [&] (size_t i)
        {
            // A slot is always free here: the pool runs at most `workers` jobs at once, and each
            // job returns its slot before it ends.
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
                // A Failure carries its full message already; any other exception gets the input's
                // name in front.
                outcome.error = failure.message;
            }
            catch (const std::exception& e)
            {
                outcome.error = shown (job.input) + ": " + juce::String::fromUTF8 (e.what());
            }
            // The slot's line is finished before the slot goes back to freeSlots, where another
            // worker may take it at once.
            progress.finish (slot);

            // Returning the slot, queueing the index and signalling happen under one lock, so the
            // printer sees the index only once the outcome is complete.
            const std::lock_guard<std::mutex> lock (finishedLock);
            freeSlots.push_back (slot);
            finished.push_back (i);
            finishedSignal.notify_one();
        };

        // Declared after render and the state it captures, so the pool is destroyed first and no
        // job outlives what it refers to.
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
                // Returns as soon as finished is non-empty, or after 100 ms. The swap takes every
                // queued index and leaves finished empty for the workers.
                finishedSignal.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! finished.empty(); });
                ready.swap (finished);
            }
            reported += ready.size();
            // Worked out before printing, so the last indices are still printed before the loop
            // breaks.
            const bool allDone = reported == jobs.size();

            for (auto i : ready)
            {
                const auto& outcome = outcomes[i];
                juce::String text, errors;
                // Notes go to err even when the render succeeded.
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

        // The tally goes to out normally; in quiet or summary mode it goes to err, and only when
        // something failed. A single IN OUT prints no tally.
        if (batch && ! options.quiet && ! options.summary)
            out << (int) jobs.size() - failures << " rendered, " << failures << " failed\n";
        else if (batch && failures > 0)
            err << "corvel-render: " << (int) jobs.size() - failures << " rendered, " << failures << " failed\n";
        out << std::flush;
        return failures > 0 ? 1 : 0;
    }
} // namespace render
