#pragma once

// libsndfile keeps the error of a failed sf_open in one global, which any
// other thread's sf_open overwrites: a batch's jobs open their files one at
// a time, and read that error before letting the next one open.

#include <juce_core/juce_core.h>

#include <mutex>

namespace render
{
    inline std::mutex& sndfileOpening()
    {
        static std::mutex lock;
        return lock;
    }

    /** A libsndfile error in corvel-render's words, the library's own text
        after them where it tells more than they do.
    */
    juce::String sndfileWords (int code, const char* libraryText);
} // namespace render
