#pragma once

// Corvel's panel: its pictures, and where each control sits on the
// background (in points; the pictures hold two pixels per point).

#include "CorvelParameters.h"
#include "qvk_gui_editor.h"

struct CorvelPanel
{
    /** A control: its picture strip and its place. */
    struct Control
    {
        const char* picture;
        juce::Rectangle<int> bounds;
    };

    static inline const Control gain{ "GainKnob_frames", { 128, 11, 148, 148 } };
    static inline const Control highShelf{ "HFKnob_frames", { 525, 11, 148, 148 } };
    static inline const Control trim{ "TrimKnob_frames", { 362, 26, 78, 78 } };
    static inline const Control highPass{ "ButtonHP_png", { 326, 114, 50, 54 } };
    static inline const Control phase{ "ButtonPhase_png", { 375, 114, 50, 54 } };
    static inline const Control power{ "ButtonIn_png", { 424, 114, 50, 54 } };
    static inline const Control lamp{ "SignalLED_png", { 59, 107, 22, 22 } };
    static constexpr int lampFrames = 15;

    /** The control of a parameter. */
    static const Control& control (CorvelParameters::Index parameter);

    /** Where a control's centre is on the pictures, in pixels. */
    static juce::Point<float> pixelCentre (const Control& control) { return control.bounds.toFloat().getCentre() * 2.0f; }

    /** The numbers printed around a knob: its range in six equal steps,
        with a sign where the range has both.
    */
    static juce::StringArray scaleLabels (CorvelParameters::Index knob);

    /** The arrow keys move a knob by half a dB of Gain or Trim, the page
        keys by 5 dB: both span 60 dB.
    */
    static constexpr double smallKeyStep = 1.0 / 120.0;
    static constexpr double largeKeyStep = 1.0 / 12.0;

    /** A picture of the product's resource table by name, not yet decoded;
        an unknown name gives an invalid picture.
    */
    static QVK::Picture picture (const char* resourceName);

    /** What the shared editor shows of Corvel: background, about screen and
        the hotspot that opens it.
    */
    static QVK::EditorLook look();
};
