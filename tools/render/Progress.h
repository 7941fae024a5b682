#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <mutex>
#include <vector>

namespace render
{
    /** A line per file in progress and one for the whole batch, redrawn
        in place on a terminal; nothing at all elsewhere.
    */
    class Progress
    {
    public:
        Progress (std::ostream& stream, bool show, int slots, int files);

        /** A file begins, ends, or has that share done; the name as shown(). */
        void start (int slot, const juce::String& name);
        void update (int slot, double fraction) { fractions[(size_t) slot] = fraction; }
        void finish (int slot);

        /** Lines that stay, printed above the progress lines. */
        void print (std::ostream& to, const juce::String& text);

        /** Draws the progress lines again, in place of the last ones. */
        void redraw();
        void erase();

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
} // namespace render
