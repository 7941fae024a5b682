#pragma once

// libsndfile keeps the error of a failed sf_open in one global, which any
// other thread's sf_open overwrites: a batch's jobs open their files one at
// a time, and read that error before letting the next one open.

#include <mutex>

namespace render
{
    inline std::mutex& sndfileOpening()
    {
        static std::mutex lock;
        return lock;
    }
} // namespace render
