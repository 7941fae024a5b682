#pragma once

// The product's artwork, drawn with JUCE's software renderer. Everything is
// deterministic: fixed seeds, fixed fonts loaded from files, no system fonts.

#include "CorvelPalette.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace artwork
{
    struct Fonts
    {
        juce::Typeface::Ptr regular, bold;

        juce::Font body (float height) const { return juce::Font (regular).withHeight (height); }
        juce::Font heavy (float height) const { return juce::Font (bold).withHeight (height); }
    };

    namespace colours
    {
        const juce::Colour panel = CorvelPalette::panel;
        const juce::Colour panelDark = CorvelPalette::plate;
        const juce::Colour ink = CorvelPalette::ink;
        const juce::Colour inkDim = CorvelPalette::inkDim;
        const juce::Colour accent = CorvelPalette::accent;
        const juce::Colour black{ 0xff0d0e10 };
    } // namespace colours

    /** The knob's pointer angle for a frame, clockwise from 12 o'clock: the
        same 288-degree travel the scales on the panel are printed for.
    */
    inline float pointerAngle (int frame, int numFrames)
    {
        const float start = juce::MathConstants<float>::pi * 1.2f;
        const float end = juce::MathConstants<float>::pi * 2.8f;
        return start + (end - start) * (float) frame / (float) (numFrames - 1);
    }

    inline juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    /** Every text the drawing functions print, as printed: a test reads it
        back to measure the letters. Records while one exists.
    */
    class TextLog
    {
    public:
        struct Entry
        {
            juce::String text;
            juce::Font font;
            juce::Rectangle<float> area;
        };

        TextLog();
        ~TextLog();

        std::vector<Entry> entries;

        static void note (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area);
    };

    /** Text in an area, as every picture prints it. */
    void print (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                juce::Justification justification, juce::Colour colour);

    /** Text centred on a point. */
    void drawCentred (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Point<float> centre, juce::Colour colour);

    /** Text with letter spacing, centred on a point. */
    void drawSpaced (juce::Graphics& g, const juce::String& text, juce::Font font, float spacing, juce::Point<float> centre,
                     juce::Colour colour);

    void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle);
    void drawLogoBadge (juce::Graphics& g, juce::Rectangle<float> area, const Fonts& fonts);

    juce::Image drawBackground (const Fonts& fonts);
    juce::Image drawAbout (const Fonts& fonts);
    juce::Image drawKnobStrip (int frameSize, bool large, juce::Colour capTint);
    juce::Image drawSwitch (int columns, juce::Colour lit);
    juce::Image drawSignalLamp();
    juce::Image drawBanner (const Fonts& fonts);
    juce::Image drawSettingsButton();

    juce::MemoryBlock makeIco (const juce::Image& source);
    juce::MemoryBlock makeIcns (const juce::Image& source);
    juce::Image drawAppIcon (int size, const Fonts& fonts, bool folder);
} // namespace artwork
