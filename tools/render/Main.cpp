#include "Render.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = render::parseArguments (arguments);
        if (options.demo != juce::File())
        {
            render::writeDemoClip (options.demo);
            return 0;
        }
        std::cout << render::run (options);
        return 0;
    }
    catch (const render::Failure& failure)
    {
        std::cerr << "corvel-render: " << failure.message << "\n";
        if (failure.exitCode == 2)
            std::cerr << render::usage();
        return failure.exitCode;
    }
}
