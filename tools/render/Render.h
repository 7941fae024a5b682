#pragma once

// Audio through Corvel's own processor, as a host would run it.

#include "Options.h"
#include "Report.h"
#include "Settings.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace render
{
    /** Renders IN into OUT, writing `target` (the file OUT names: a link's
        target, or OUT); throws Failure. `progress` hears the share done,
        0 to 1.
    */
    FileResult renderFile (const std::filesystem::path& input, const std::filesystem::path& output, const std::filesystem::path& target,
                           const Options& options, const Settings& settings, const std::function<void (double)>& progress = {});

    /** A mono signal through Corvel as renderFile runs it, aligned with the
        input (the latency removed) and as long.
    */
    std::vector<float> renderMono (const Settings& settings, const std::vector<float>& input, double sampleRate);
} // namespace render
