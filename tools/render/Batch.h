#pragma once

// Many files at once: files rendered side by side, reports in order of
// finishing, progress shown on a terminal.

#include "Options.h"
#include "Settings.h"

#include <iosfwd>

namespace render
{
    /** Renders IN OUT, or IN... -o FOLDER; returns the exit code. Reports go
        to `out`, errors and notes to `err`.
    */
    int renderFiles (const Options& options, const Settings& settings, std::ostream& out, std::ostream& err);
} // namespace render
