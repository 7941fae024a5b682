#include "Batch.h"
#include "Files.h"
#include "Plot.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace
{
    /** Whatever was printed must have arrived: a full disk or a closed pipe
        on standard output is a failure, not a success with nothing written.
    */
    int checkedOutput (int exitCode)
    {
        std::cout.flush();
        std::cerr.flush();
        if (! std::cerr)
            return 1; // nowhere left to say so
        if (std::cout)
            return exitCode;
        std::cerr << "corvel-render: cannot write to standard output: " << std::strerror (errno) << "\n";
        return 1;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    render::removeUnfinishedOutputOnSignals();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = render::parseArguments (arguments);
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
                render::writeDemoClip (juce::File::getCurrentWorkingDirectory().getChildFile (options.demo));
                return 0;
            case Action::plot:
            {
                const auto settings = render::checkSettings (options);
                for (const auto& warning : settings.warnings)
                    std::cerr << "corvel-render: warning: " << warning << "\n";
                std::cout << render::drawPlot (options, settings);
                return checkedOutput (0);
            }
            case Action::render:
                break;
        }

        const auto settings = render::checkSettings (options);
        for (const auto& warning : settings.warnings)
            std::cerr << "corvel-render: warning: " << warning << "\n";
        return checkedOutput (render::renderFiles (options, settings, std::cout, std::cerr));
    }
    catch (const render::Failure& failure)
    {
        std::cerr << "corvel-render: " << render::printable (failure.message) << "\n";
        if (failure.exitCode == 2)
            std::cerr << render::usageText();
        return failure.exitCode;
    }
}
