#include "Batch.h"
#include "Files.h"
#include "Plot.h"

#include <juce_events/juce_events.h>

#include <iostream>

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
                return 0;
            case Action::version:
                std::cout << render::versionText();
                return 0;
            case Action::list:
                std::cout << render::listText();
                return 0;
            case Action::demo:
                render::writeDemoClip (juce::File::getCurrentWorkingDirectory().getChildFile (options.demo));
                return 0;
            case Action::plot:
            {
                const auto settings = render::checkSettings (options);
                for (const auto& warning : settings.warnings)
                    std::cerr << "corvel-render: warning: " << warning << "\n";
                std::cout << render::drawPlot (options, settings);
                return 0;
            }
            case Action::render:
                break;
        }

        const auto settings = render::checkSettings (options);
        for (const auto& warning : settings.warnings)
            std::cerr << "corvel-render: warning: " << warning << "\n";
        return render::renderFiles (options, settings, std::cout, std::cerr);
    }
    catch (const render::Failure& failure)
    {
        std::cerr << "corvel-render: " << failure.message << "\n";
        if (failure.exitCode == 2)
            std::cerr << render::usageText();
        return failure.exitCode;
    }
}
