#pragma once

#include "Options.h"

#include <filesystem>
#include <vector>

namespace render
{
    /** The files a batch renders, in the order given, folders sorted. Each
        folder is read once, known by device and inode however it is reached,
        so links cannot lead round in circles; hidden files and folders (a
        name starting with a dot) are left alone. Names stay the bytes the
        folder holds.
    */
    std::vector<std::filesystem::path> expandInputs (const Options& options);
} // namespace render
