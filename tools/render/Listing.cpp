/*
 * Builds the text of --list from a CorvelProcessor made just for it: its programs, numbered from
 * 1, and for each row of CorvelParameters::table its name, range, default as the parameter itself
 * prints it, and sample ways to type a value.
 */
#include "Listing.h"

#include "CorvelProcessor.h"
#include "Settings.h"

namespace render
{
    juce::String listText()
    {
        CorvelProcessor processor;
        juce::String text;
        text << "Programs (--program NAME or N):\n";
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            text << "  " << (i + 1) << "  " << processor.getProgramName (i) << "\n";

        text << "\nParameters (--set \"Name=value\"):\n";
        for (const auto& p : CorvelParameters::table)
        {
            // Found by the table's name; the default is printed through the parameter's own
            // getText, so it reads as the plug-in would show it.
            auto* parameter = processor.findParameter (p.name);
            text << "  " << juce::String (p.name).paddedRight (' ', 18) << rangeText (p).paddedRight (' ', 22) << "default "
                 << parameter->getText (parameter->getDefaultValue(), 100).paddedRight (' ', 10)
                 << (p.isSwitch ? "Off, On (any case)" : "52 dB, 52, -6.5 dB") << "\n";
        }
        text << "\nNames ignore case; dB is optional; values beyond a range are held at its end.\n";
        return text;
    }
} // namespace render
