#pragma once

// The program and parameter values the command line asks for.

#include "CorvelParameters.h"
#include "Options.h"

#include <juce_core/juce_core.h>

#include <vector>

class CorvelProcessor;

namespace render
{
    /** The program and parameter values the command line asks for, checked
        once and then given to every file's processor alike.
    */
    struct Settings
    {
        int program = -1;                          // -1: none
        std::vector<std::pair<int, float>> values; // host parameter index, normalised value
        juce::StringArray warnings;

        void applyTo (CorvelProcessor& processor) const;

        /** These settings with one parameter more. */
        Settings with (CorvelParameters::Index parameter, float normalisedValue) const;
    };

    /** Throws Failure (exit code 2) for a program or setting that names
        nothing or takes no such value; values beyond a range are held at
        its end, with a warning.
    */
    Settings checkSettings (const Options& options);

    /** A level as typed ("52 dB", "-6.5", "5e1"): the whole text must be one
        number, optionally followed by dB; false for anything else ("5-3",
        "1.2.3", "--5", "e5", "inf").
    */
    bool parseLevel (const juce::String& text, double& value);

    /** What a parameter takes, as a user types it: "Off or On", "18.0 dB to 78.0 dB". */
    juce::String rangeText (const CorvelParameters::Parameter& parameter);
} // namespace render
