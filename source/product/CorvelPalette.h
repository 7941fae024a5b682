#pragma once

// Corvel's colours: the panel's pictures, the value readout and the focus
// ring on it, and the renderer's charts all take them from here.

#include <juce_graphics/juce_graphics.h>

struct CorvelPalette
{
    static inline const juce::Colour panel{ 0xff3b4249 }; // the panel, a chart's grid
    static inline const juce::Colour plate{ 0xff262b30 }; // darker plates on it
    static inline const juce::Colour ink{ 0xffe9e2cf };   // cream engraving
    static inline const juce::Colour inkDim{ 0xffb9b3a2 };
    static inline const juce::Colour accent{ 0xffd9a441 };    // amber
    static inline const juce::Colour phaseBlue{ 0xff8fc6e8 }; // the Phase switch's light
    static inline const juce::Colour powerRed{ 0xffe2483a };  // the Power switch's light
};
