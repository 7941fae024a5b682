#pragma once

// What a file's own structure says, read before any decoder sees it: the
// kind of stream by its first bytes (not its name), how many frames its
// header announces, whether it stops in the middle of a page or frame, and
// the header fields libsndfile would misread, with their true values.

#include "Source.h"

#include <cstdint>

namespace render
{
    struct Container
    {
        enum class Kind
        {
            other,  // for libsndfile to recognise, or not
            chunks, // WAV, RF64, Wave64, AIFF, AIFF-C, CAF: libsndfile decodes, with the corrections patched in
            flac,
            oggFlac,
            vorbis,
            opus,
            mpeg
        };

        Kind kind = Kind::other;
        std::int64_t claimed = -1;     // frames the header announces; -1 where it announces none
        std::int64_t lastFrame = -1;   // a block codec's end (a WAV 'fact' chunk): frames past it are padding
        bool cutShort = false;         // the last page or frame stops before its end
        int streams = 0;               // Ogg: logical streams one after another (chained or joined)
        bool lengthTag = false;        // MP3: a Xing, Info or VBRI frame gives the length
        const char* refusal = nullptr; // a layout no library here decodes right, in words
    };

    /** Looks at the file's structure; patches `source` where libsndfile
        would otherwise misread it.
    */
    Container examine (ByteSource& source);
} // namespace render
