/*
 * Runs corvel-render: the standard streams and signal handlers are set up before anything else,
 * the arguments pick one action, and every exit goes through checkedOutput so a failed write to
 * standard output turns success into exit code 1. A Failure thrown anywhere is printed on standard
 * error with its own exit code.
 */
#include "Batch.h"
#include "Demo.h"
#include "Files.h"
#include "Listing.h"
#include "Plot.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
    /** Whatever was printed must have arrived: a full disk, a closed pipe or
        a closed standard output is a failure, not a success with nothing
        written.
    */
    int checkedOutput (int exitCode)
    {
        std::cout.flush();
        std::cerr.flush();
        // A failed standard error is exit code 1, whatever exitCode was.
        if (! std::cerr)
            return 1; // nowhere left to say so
        if (std::cout)
            return exitCode;
        const int error = errno;
        const bool closed = (::fcntl (STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY; // held by holdClosedStandardStreams
        std::cerr << "corvel-render: cannot write to standard output: "
                  << (closed ? juce::String ("it is closed") : juce::String (std::strerror (error)).toLowerCase()) << "\n";
        return 1;
    }
} // namespace

int main (int argc, char** argv)
{
    // First, so that no file or library opens a descriptor among 0 to 2 while one of them is
    // closed.
    render::holdClosedStandardStreams();
    // Before any temporary output exists, so every one is covered by the handlers.
    render::removeUnfinishedOutputOnSignals();
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const auto options = render::parseArguments (std::vector<std::string> (argv + 1, argv + argc));
        using Action = render::Options::Action;
        switch (options.action)
        {
            case Action::help:
                std::cout << render::helpText();
                return checkedOutput (0);
            case Action::version:
                std::cout << render::versionText();
                return checkedOutput (0);
            case Action::list:
                std::cout << render::listText();
                return checkedOutput (0);
            case Action::demo:
                render::writeDemoClip (options.demo, options.overwrite);
                return checkedOutput (0);
            case Action::plot:
            {
                const auto settings = render::checkSettings (options);
                // Warnings go to standard error, so standard output holds only the plot.
                for (const auto& warning : settings.warnings)
                    std::cerr << "corvel-render: warning: " << render::printable (warning) << "\n";
                std::cout << render::drawPlot (options, settings);
                return checkedOutput (0);
            }
            case Action::render:
                break;
        }

        const auto settings = render::checkSettings (options);
        for (const auto& warning : settings.warnings)
            std::cerr << "corvel-render: warning: " << render::printable (warning) << "\n";
        return checkedOutput (render::renderFiles (options, settings, std::cout, std::cerr));
    }
    catch (const render::Failure& failure)
    {
        std::cerr << "corvel-render: " << render::printable (failure.message) << "\n";
        // Exit code 2 is followed by the usage text.
        if (failure.exitCode == 2)
            std::cerr << render::usageText();
        return checkedOutput (failure.exitCode);
    }
}
