/*
 * Draws the small control bitmaps as sheets of frames stacked top to bottom: a 101-frame knob
 * strip, a switch sheet with an off row and an on row per column, a 15-frame signal lamp, and
 * two-frame banner and gear buttons. Each private helper draws one frame in its own coordinates:
 * drawKnob in a size-by-size square, drawSwitchCell in the cell it is given. drawKnobStrip moves
 * the origin and clips to each frame in turn, so one frame's shadow cannot spill into the next,
 * and its frame k takes pointerAngle (k, 101), the same mapping the panel scales use for their
 * ticks.
 */
#include "Artwork.h"

namespace artwork
{
    namespace
    {
        // Used for the knurl lines and the gear teeth, which go all the way round.
        constexpr float twoPi = juce::MathConstants<float>::twoPi;

        // The square that bounds a circle of this radius around the centre, for the ellipse calls.
        juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
        {
            return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
        }

        // Draws one knob centred in a size-by-size square, with r = size × bodyRatio; at size 200
        // and ratio 0.31, r is 62.
        void drawKnob (juce::Graphics& g, float size, float bodyRatio, float angle, juce::Colour capTint)
        {
            const juce::Point<float> c (size * 0.5f, size * 0.5f);
            const float r = size * bodyRatio;

            // Soft shadow on the panel, light from the upper left.
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), c.translated (r * 0.06f, r * 0.12f),
                                                     juce::Colours::transparentBlack, c.translated (r * 1.2f, r * 0.12f), true));
            // The shadow disc is 1.16 r across from a centre moved 0.06 r right and 0.12 r down,
            // and its radial fade reaches transparent 1.2 r out, so the dark side falls to the
            // lower right.
            g.fillEllipse (circle (c.translated (r * 0.06f, r * 0.12f), r * 1.16f));

            // Knurled metal skirt, turning with the knob.
            g.setGradientFill (
                juce::ColourGradient (juce::Colour (0xffe4e4e0), c.x - r, c.y - r, juce::Colour (0xff5d6064), c.x + r, c.y + r, false));
            g.fillEllipse (circle (c, r));
            // 72 radial lines, 5 degrees apart, alternating dark and light and offset by angle, so
            // the knurling turns with the pointer; each is at least 1 pixel wide.
            for (int i = 0; i < 72; ++i)
            {
                const float a = angle + twoPi * (float) i / 72.0f;
                g.setColour ((i % 2 == 0 ? juce::Colours::black : juce::Colours::white).withAlpha (0.22f));
                g.drawLine ({ onCircle (c, r * 0.88f, a), onCircle (c, r * 0.995f, a) }, juce::jmax (1.0f, r * 0.018f));
            }
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.drawEllipse (circle (c, r), juce::jmax (1.0f, r * 0.02f));

            // Skirt index mark.
            g.setColour (colours::ink);
            g.drawLine ({ onCircle (c, r * 0.8f, angle), onCircle (c, r * 0.99f, angle) }, r * 0.07f);

            // Bakelite cap with a fixed highlight.
            const float capR = r * 0.76f;
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.fillEllipse (circle (c.translated (0.0f, r * 0.03f), capR * 1.02f));
            g.setGradientFill (juce::ColourGradient (capTint.brighter (0.9f), c.x - capR * 0.45f, c.y - capR * 0.55f, capTint.darker (0.6f),
                                                     c.x + capR * 0.9f, c.y + capR * 0.9f, true));
            g.fillEllipse (circle (c, capR));
            g.setGradientFill (juce::ColourGradient (capTint.brighter (0.35f), c.x, c.y - capR * 0.7f, capTint.darker (0.3f), c.x,
                                                     c.y + capR * 0.7f, false));
            g.fillEllipse (circle (c, capR * 0.8f));
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillEllipse (circle (c.translated (-capR * 0.25f, -capR * 0.3f), capR * 0.35f));

            // Pointer line engraved into the cap.
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            // A wider, darker copy 1 pixel lower is drawn first and the ink line over it, so the
            // pointer reads as cut into the cap.
            g.drawLine ({ onCircle (c, r * 0.2f, angle).translated (0.0f, 1.0f), onCircle (c, r * 0.72f, angle).translated (0.0f, 1.0f) },
                        r * 0.085f);
            g.setColour (colours::ink);
            g.drawLine ({ onCircle (c, r * 0.2f, angle), onCircle (c, r * 0.72f, angle) }, r * 0.07f);
        }

        void drawSwitchCell (juce::Graphics& g, juce::Rectangle<float> cell, bool on, juce::Colour lit, bool variant)
        {
            // For a 100 by 109 cell the bezel is 84 by 95 and the cap inside it 68 by 79.
            const auto bezel = cell.reduced (8.0f, 7.0f);
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillRoundedRectangle (bezel.translated (1.0f, 3.0f), 10.0f);
            // The second column is the black-chrome edition of the switch.
            const auto light = variant ? juce::Colour (0xff6a6d72) : juce::Colour (0xffd6d6d2);
            const auto dark = variant ? juce::Colour (0xff1c1d20) : juce::Colour (0xff505357);
            g.setGradientFill (juce::ColourGradient (light, bezel.getX(), bezel.getY(), dark, bezel.getRight(), bezel.getBottom(), false));
            g.fillRoundedRectangle (bezel, 10.0f);

            auto cap = bezel.reduced (8.0f);
            if (on)
                cap = cap.translated (0.0f, 1.5f); // latched in

            if (on)
            {
                // When on, a halo 4 pixels larger than the cap is filled first in the lit colour,
                // then the cap itself gets a radial gradient of that colour.
                g.setColour (lit.withAlpha (0.35f));
                g.fillRoundedRectangle (cap.expanded (4.0f), 8.0f);
                g.setGradientFill (juce::ColourGradient (lit.brighter (0.6f), cap.getCentreX(), cap.getY() + cap.getHeight() * 0.35f,
                                                         lit.darker (0.5f), cap.getRight(), cap.getBottom(), true));
            }
            else
            {
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4d52), cap.getX(), cap.getY(), juce::Colour (0xff17181a),
                                                         cap.getRight(), cap.getBottom(), false));
            }
            g.fillRoundedRectangle (cap, 6.0f);
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.drawRoundedRectangle (cap, 6.0f, 1.5f);

            // A frosted lens across the cap's upper part.
            const auto lens =
                cap.reduced (cap.getWidth() * 0.22f, 0.0f).withHeight (cap.getHeight() * 0.18f).translated (0.0f, cap.getHeight() * 0.16f);
            g.setColour (on ? juce::Colours::white.withAlpha (0.85f) : juce::Colour (0xff26282b));
            g.fillRoundedRectangle (lens, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (on ? 0.25f : 0.07f));
            // A faint strip along the cap's top edge, brighter when the switch is on.
            g.fillRoundedRectangle (cap.reduced (4.0f).withHeight (cap.getHeight() * 0.08f), 3.0f);
        }
    } // namespace

    juce::Image drawKnobStrip (int frameSize, bool large, juce::Colour capTint)
    {
        const int numFrames = 101;
        // One column of 101 square frames; frame k fills rows k × frameSize to (k + 1) ×
        // frameSize.
        juce::Image strip (juce::Image::ARGB, frameSize, frameSize * numFrames, true);
        juce::Graphics g (strip);

        for (int k = 0; k < numFrames; ++k)
        {
            // setOrigin moves relative to the current origin, so restoring the state on each pass
            // keeps frame k at k × frameSize instead of adding the offsets up.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, k * frameSize);
            g.reduceClipRegion (0, 0, frameSize, frameSize);
            // large changes only the body's share of the frame, 0.31 against 0.30.
            drawKnob (g, (float) frameSize, large ? 0.31f : 0.30f, pointerAngle (k, numFrames), capTint);
        }
        return strip;
    }

    juce::Image drawSwitch (int columns, juce::Colour lit)
    {
        // Each column is one 100 by 109 switch: row 0 off, row 1 on; only column index 1 gets the
        // variant finish.
        juce::Image image (juce::Image::ARGB, 100 * columns, 218, true);
        juce::Graphics g (image);
        for (int column = 0; column < columns; ++column)
            for (int row = 0; row < 2; ++row)
                drawSwitchCell (g, { 100.0f * (float) column, 109.0f * (float) row, 100.0f, 109.0f }, row == 1, lit, column == 1);
        return image;
    }

    juce::Image drawSignalLamp()
    {
        const int numFrames = 15;
        juce::Image image (juce::Image::ARGB, 44, 44 * numFrames, true);
        juce::Graphics g (image);

        for (int k = 0; k < numFrames; ++k)
        {
            const juce::Point<float> c (22.0f, 22.0f + 44.0f * (float) k);
            // Frame 0 is unlit, frames 1 to 13 blend from dark green to bright green with t = (k −
            // 1) / 12, and the last frame is red.
            juce::Colour lens;
            if (k == 0)
                lens = juce::Colour (0xff14261a);
            else if (k < numFrames - 1)
                lens = juce::Colour (0xff1f4a24).interpolatedWith (juce::Colour (0xff8dff6e), (float) (k - 1) / (float) (numFrames - 3));
            else
                lens = juce::Colour (0xffff3a28);

            // glow is 0 for frame 0, k / 13 for frames 1 to 13 and 1 for the last; at k = 7 the
            // blend is 0.5 and glow about 0.54.
            const float glow = k == 0 ? 0.0f : (k == numFrames - 1 ? 1.0f : (float) k / (float) (numFrames - 2));
            // The halo, out to 21 pixels, is drawn only for lit frames.
            if (glow > 0.0f)
            {
                g.setGradientFill (
                    juce::ColourGradient (lens.withAlpha (0.7f * glow), c, lens.withAlpha (0.0f), c.translated (21.0f, 0.0f), true));
                g.fillEllipse (circle (c, 21.5f));
            }

            // The lens brightens by 0.2 plus 0.8 × glow, so even the unlit frame keeps some
            // shading.
            g.setGradientFill (juce::ColourGradient (lens.brighter (0.8f * glow + 0.2f), c.translated (-4.0f, -5.0f), lens.darker (0.8f),
                                                     c.translated (14.0f, 14.0f), true));
            g.fillEllipse (circle (c, 14.0f));
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawEllipse (circle (c, 14.0f), 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.35f + 0.3f * glow));
            g.fillEllipse (circle (c.translated (-4.5f, -5.0f), 3.5f));
        }
        return image;
    }

    juce::Image drawBanner (const Fonts& fonts)
    {
        juce::Image image (juce::Image::ARGB, 342, 108, true);
        juce::Graphics g (image);

        for (int frame = 0; frame < 2; ++frame)
        {
            const bool pressed = frame == 1;
            // Two 54-pixel frames, normal above and pressed below; each is first filled black,
            // then its ring, letter and name swap colours when pressed.
            const float top = 54.0f * (float) frame;
            g.setColour (juce::Colours::black);
            g.fillRect (0.0f, top, 342.0f, 54.0f);

            const juce::Point<float> badge (30.0f, top + 27.0f);
            g.setColour (pressed ? colours::ink : colours::accent);
            g.drawEllipse (circle (badge, 17.0f), 2.5f);
            drawCentred (g, "Q", fonts.heavy (31.0f), badge.translated (0.0f, -1.0f), pressed ? colours::ink : colours::accent);
            drawSpaced (g, "QUENMARK", fonts.heavy (31.0f), 0.2f, { 192.0f, top + 28.0f }, pressed ? juce::Colours::white : colours::ink);
        }
        return image;
    }

    juce::Image drawSettingsButton()
    {
        juce::Image image (juce::Image::ARGB, 46, 108, true);
        juce::Graphics g (image);

        for (int frame = 0; frame < 2; ++frame)
        {
            const juce::Point<float> c (23.0f, 27.0f + 54.0f * (float) frame);
            juce::Path gear;
            const int teeth = 8;
            // 16 segments alternate between radius 17 (teeth) and 13 (gaps), each trimmed 0.06
            // radians at both ends, so the lines joining them form sloped flanks.
            for (int i = 0; i < teeth * 2; ++i)
            {
                const float a0 = twoPi * (float) i / (float) (teeth * 2);
                const float a1 = twoPi * (float) (i + 1) / (float) (teeth * 2);
                const float radius = i % 2 == 0 ? 17.0f : 13.0f;
                const auto p0 = onCircle (c, radius, a0 + 0.06f);
                const auto p1 = onCircle (c, radius, a1 - 0.06f);
                if (i == 0)
                    gear.startNewSubPath (p0);
                else
                    gear.lineTo (p0);
                gear.lineTo (p1);
            }
            gear.closeSubPath();
            gear.addEllipse (circle (c, 6.0f));
            // Even-odd filling cuts the 6-pixel circle out as a hole, whichever way each sub-path
            // winds.
            gear.setUsingNonZeroWinding (false);

            // Frame 0 is the dimmer, resting gear and frame 1 the bright one.
            g.setColour (frame == 0 ? juce::Colour (0xff9c9a94) : juce::Colour (0xfff2eee2));
            g.fillPath (gear);
        }
        return image;
    }
} // namespace artwork
