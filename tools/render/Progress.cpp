/*
 * Shows live progress for several files rendered at once, as a block of lines on standard error
 * that is rewritten in place. Each slot holds a fraction, or -1 while idle, and a name. A slot is
 * used through start, update and finish, while redraw repaints the block from that shared state,
 * guarded by a mutex and atomics. The block is cleared with ANSI cursor-up and erase-line codes
 * before anything permanent is printed.
 */
#include "Progress.h"

#include "Names.h"

#include <cmath>
#include <ostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace render
{
    namespace
    {
        // Formats seconds as minutes and zero-padded seconds, so 125.4 gives "2:05"; negative
        // input shows as "0:00".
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

        // Fraction 0.5 at width 10 gives five '#' and five '.'; the fill is clamped to the width.
        juce::String bar (double fraction, int width)
        {
            const int filled = juce::jlimit (0, width, (int) (fraction * width));
            return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "]";
        }
    } // namespace

    Progress::Progress (std::ostream& stream, bool show, int slots, int files)
        : err (stream)
        , enabled (show)
        , fractions ((size_t) slots)
        , names ((size_t) slots)
        , total (files)
    {
        // -1 marks an idle slot, which redraw skips.
        for (auto& f : fractions)
            f = -1.0;
    }

    void Progress::start (int slot, const juce::String& name)
    {
        // The lock protects names, since strings are not atomic; fractions and done are atomics
        // and need no lock.
        const std::lock_guard<std::mutex> lock (mutex);
        names[(size_t) slot] = name;
        fractions[(size_t) slot] = 0.0;
    }

    void Progress::finish (int slot)
    {
        fractions[(size_t) slot] = -1.0;
        ++done;
    }

    void Progress::print (std::ostream& to, const juce::String& text)
    {
        // Clearing the progress block first puts the text where the block was; the next redraw
        // draws the block below it.
        erase();
        to << text << std::flush;
    }

    void Progress::redraw()
    {
        if (! enabled)
            return;

        erase();
        const std::lock_guard<std::mutex> lock (mutex);

        // A line longer than the terminal wraps onto a second row,
        // which the next redraw would not erase: every line fits.
        const int columns = terminalColumns();
        // An 80-column terminal gives a bar of 16; the width stays between 8 and 24.
        const int barWidth = juce::jlimit (8, 24, columns - 64);
        auto fitted = [columns] (const juce::String& line) { return fitColumns (line, columns - 1).trimEnd() + "\n"; };

        // Finished files count as whole units and running ones by their fraction: 3 of 10 done
        // plus two at 0.5 gives 4/10.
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
        // Remaining time is estimated from the pace so far: 40 % done after 20 s gives 50 − 20 =
        // 30 s.
        const auto left = fraction > 0.0 ? clock (elapsed / fraction - elapsed) : juce::String ("-:--");
        err << fitted ("  " + (juce::String (done.load()) + " of " + juce::String (total) + " files").paddedRight (' ', 28) + " "
                       + bar (fraction, barWidth) + " " + juce::String ((int) (100 * fraction)).paddedLeft (' ', 3) + "%  elapsed "
                       + clock (elapsed) + "  left " + left)
            << std::flush;
        // The extra line is the total line; erase moves up this many rows.
        shownLines = lines + 1;
    }

    void Progress::erase()
    {
        if (! enabled || shownLines == 0)
            return;
        // Each pass moves up one row, returns to column 0 and clears the whole line.
        for (int i = 0; i < shownLines; ++i)
            err << "\x1b[1A\r\x1b[2K";
        err << std::flush;
        shownLines = 0;
    }
} // namespace render
