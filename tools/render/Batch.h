#pragma once

// Many files at once: inputs and folders expanded, outputs planned before any
// work, files rendered side by side, progress shown on a terminal.

#include "Render.h"

#include <iosfwd>

namespace render
{
    /** Renders IN OUT, or IN... -o FOLDER; returns the exit code. Reports go
        to `out`, errors and notes to `err`.
    */
    int renderFiles (const Options& options, const Settings& settings, std::ostream& out, std::ostream& err);
} // namespace render
