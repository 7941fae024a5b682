#pragma once

#include <filesystem>

namespace render
{
    /** A few seconds of drum-like hits and a tone-like line, stereo, 48 kHz;
        an existing file is replaced only with `overwrite`.
    */
    void writeDemoClip (const std::filesystem::path& file, bool overwrite);
} // namespace render
