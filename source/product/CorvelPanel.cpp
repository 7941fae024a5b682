/*
 * Turns names from the product's resource table into panel pictures, maps parameters to their
 * controls, prints each knob's scale from the parameter table and fills the look that the shared
 * editor draws.
 */
#include "CorvelPanel.h"

#include "CorvelPalette.h"

#include <PluginBinaryData.h>

QVK::Picture CorvelPanel::picture (const char* resourceName)
{
    int size = 0;
    const char* data = PluginBinaryData::getNamedResource (resourceName, size);
    return QVK::Picture (data, size);
}

const CorvelPanel::Control& CorvelPanel::control (CorvelParameters::Index parameter)
{
    namespace P = CorvelParameters;
    const std::pair<P::Index, const Control*> controls[] = { { P::power, &power },   { P::highPass, &highPass },
                                                             { P::phase, &phase },   { P::gain, &gain },
                                                             { P::trimGain, &trim }, { P::highShelfGain, &highShelf } };
    for (const auto& [index, control] : controls)
        if (index == parameter)
            return *control;
    // An unknown parameter asserts in debug builds and falls back to Gain, so a caller always gets
    // a control.
    jassertfalse;
    return gain;
}

juce::StringArray CorvelPanel::scaleLabels (CorvelParameters::Index knob)
{
    const auto range = CorvelParameters::get (knob).range;
    juce::StringArray labels;
    for (int step = 0; step <= 6; ++step)
    {
        // Trim, spanning 60 dB from -30, gives -30, -20, -10, 0, +10, +20, +30; Gain, from +18,
        // never gets a sign, as its lowest value is not negative: 18, 28 up to 78.
        const auto value = juce::roundToInt (range.decibels (step / 6.0));
        labels.add ((value > 0 && range.lowest < 0.0 ? "+" : "") + juce::String (value));
    }
    return labels;
}

QVK::EditorLook CorvelPanel::look()
{
    QVK::EditorLook look;
    look.background = picture ("Background_png");
    look.aboutPicture = picture ("About_png");
    look.aboutHotspot = { 680, 37, 100, 100 };
    look.versionPosition = { look.background.getWidth() / 2 - 140, 15 };
    look.readout = { CorvelPalette::plate, CorvelPalette::ink, CorvelPalette::accent };
    return look;
}
