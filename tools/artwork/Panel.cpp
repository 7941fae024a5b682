/*
 * Draws the two full-size panel pictures, the front-panel background behind the controls and the
 * about page, each 1600 by 338 pixels. Both start with paintMetal for a seeded brushed plate and
 * drawPanelBase for bevels, a border and four screws, then lay out lettering, knob scales, titles,
 * the switch well and the round badge at fixed pixel positions, with control centres taken from
 * CorvelPanel::pixelCentre. Every string here reaches the image through print, which also records
 * it in the TextLog that currently exists, so a caller can collect each text, font and box drawn
 * while a log is alive. drawCentred and drawSpaced only size a box around the text and pass it on
 * to print.
 */
#include "Artwork.h"

#include "CorvelPanel.h"

namespace artwork
{
    namespace
    {
        // Used by drawScrew to find the far end of the slot, half a turn from the near end.
        constexpr float pi = juce::MathConstants<float>::pi;

        /** Painted metal: a vertical shade with fine horizontal grain. */
        void paintMetal (juce::Image& image, juce::Colour top, juce::Colour bottom, juce::int64 seed)
        {
            {
                // The Graphics lives in its own scope so the gradient is finished and the context
                // gone before BitmapData below reads and rewrites the same pixels.
                juce::Graphics g (image);
                g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) image.getHeight()));
                g.fillAll();
            }

            // A seeded generator makes the grain the same on every run; drawBackground passes seed
            // 1 and drawAbout seed 2, so the two plates differ.
            juce::Random random (seed);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
            // One smoothed noise value per column, refilled for each row.
            std::vector<float> grain ((size_t) image.getWidth());

            for (int y = 0; y < image.getHeight(); ++y)
            {
                // Noise smoothed along the row reads as brushed grain.
                const float rowShade = (random.nextFloat() - 0.5f) * 0.03f;
                // running is a one-pole low-pass: each value keeps 85 % of the last and adds a
                // step within ±0.075, so neighbouring pixels stay alike and the row reads as a
                // streak rather than as speckle.
                float running = 0.0f;
                for (auto& v : grain)
                {
                    running = running * 0.85f + (random.nextFloat() - 0.5f) * 0.15f;
                    v = running;
                }

                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto c = pixels.getPixelColour (x, y);
                    // Three parts add up: a whole-row shade within ±0.015, a quarter of the row's
                    // grain, and per-pixel speckle within ±0.0125. A positive delta brightens by
                    // that amount and a negative one darkens by its size, because brighter and
                    // darker both take a non-negative amount.
                    const float delta = rowShade + grain[(size_t) x] * 0.25f + (random.nextFloat() - 0.5f) * 0.025f;
                    pixels.setPixelColour (x, y, delta >= 0.0f ? c.brighter (delta) : c.darker (-delta));
                }
            }
        }

        /** An engraved line: a dark cut with a light lower edge. */
        void engrave (juce::Graphics& g, juce::Line<float> line, float width)
        {
            // The cut is drawn first and the highlight over it, so where the two overlap the light
            // edge stays visible.
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.drawLine (line, width);
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            // Shifted down by the stroke width: for width 2 the highlight line, 1 pixel wide, sits
            // 2 pixels below the centre of the cut.
            g.drawLine ({ line.getStart().translated (0.0f, width), line.getEnd().translated (0.0f, width) }, width * 0.5f);
        }

        /** The height of a capital or a digit, as a share of the font height. */
        constexpr float capitalShare = 0.47f;

        /** The smallest print on the panel: 7 pixels to a capital at 100 %. */
        constexpr float printHeight = 31.0f;

        /** A knob's scale: ticks on its pointer positions, a number by each
            major tick, as close as its size allows. With `endsBeside`, the
            numbers at the two ends stand level with their ticks, beside them,
            to keep clear of what is below the knob.
        */
        void drawScale (juce::Graphics& g, juce::Point<float> centre, float tickInner, float majorOuter, float minorOuter,
                        const juce::StringArray& labels, bool endsBeside, const Fonts& fonts)
        {
            // One label per major tick; a minor tick sits between each pair, so 11 labels give
            // steps = 20, that is 21 ticks, and the even indices are the majors.
            const int majors = labels.size();
            const int steps = (majors - 1) * 2;

            for (int i = 0; i <= steps; ++i)
            {
                // Ticks use the same index-to-angle mapping, pointerAngle (index, count), that
                // drawKnobStrip uses for its frames, so the ticks meet the pointer.
                const float angle = pointerAngle (i, steps + 1);
                const bool major = i % 2 == 0;
                const auto a = onCircle (centre, tickInner, angle);
                const auto b = onCircle (centre, major ? majorOuter : minorOuter, angle);
                g.setColour (colours::ink.withAlpha (major ? 1.0f : 0.75f));
                g.drawLine ({ a, b }, major ? 3.0f : 2.0f);
            }

            // A fine arc joins the ticks' inner ends.
            juce::Path arc;
            // Positions 0 and 1 of a two-position sweep, the angles the first and last ticks take,
            // so the arc spans exactly the ticked range.
            arc.addCentredArc (centre.x, centre.y, tickInner, tickInner, 0.0f, pointerAngle (0, 2), pointerAngle (1, 2), true);
            g.setColour (colours::ink.withAlpha (0.6f));
            g.strokePath (arc, juce::PathStrokeType (1.5f));

            const auto font = fonts.body (printHeight);
            const float gap = 7.0f;
            for (int i = 0; i < majors; ++i)
            {
                // Label i takes position i of majors, which lines up with tick 2i of steps + 1.
                const float angle = pointerAngle (i, majors);
                const float width = font.getStringWidthFloat (labels[i]);
                // Capital height rather than font height: 31 × 0.47 ≈ 14.6 pixels, so digits are
                // spaced by their ink and not by the font's ascent and descent.
                const float height = printHeight * capitalShare;

                // Only the two end labels move, and only when endsBeside is set; drawBackground
                // sets it for the trim knob alone.
                if (endsBeside && (i == 0 || i == majors - 1))
                {
                    const auto tip = onCircle (centre, majorOuter, angle);
                    // The first label's centre sits gap plus half its width to the left of its
                    // tick's tip and the last to the right, both at the tip's height.
                    const float x = i == 0 ? tip.x - gap - width * 0.5f : tip.x + gap + width * 0.5f;
                    drawCentred (g, labels[i], font, { x, tip.y }, colours::ink);
                    continue;
                }

                // Out along the tick by the text's half-extent in that direction.
                const float extent = std::abs (std::sin (angle)) * width * 0.5f + std::abs (std::cos (angle)) * height * 0.5f;
                // For a 30-pixel label where |sin| is 1 the extent is 15 and its centre lands 116
                // + 7 + 15 = 138 from the knob centre; where |cos| is 1 the extent is about 7.3,
                // giving about 130.3.
                drawCentred (g, labels[i], font, onCircle (centre, majorOuter + gap + extent, angle), colours::ink);
            }
        }

        /** A knob's name with its unit beside it, the pair centred. */
        void drawTitle (juce::Graphics& g, const juce::String& name, const juce::String& unit, juce::Point<float> centre,
                        const Fonts& fonts)
        {
            // The name's font carries extra kerning before it is measured, so nameWidth includes
            // that spacing.
            auto title = fonts.heavy (printHeight);
            title.setExtraKerningFactor (0.12f);
            const auto unitFont = fonts.body (printHeight);
            const float nameWidth = title.getStringWidthFloat (name);
            const float space = 12.0f;
            const float total = nameWidth + space + unitFont.getStringWidthFloat (unit);
            // With a name 100 wide and a unit 30 wide, total is 142 and left is centre − 71, so
            // the name's centre is at centre − 21 and the unit's at centre + 56, 12 pixels to the
            // right of the name.
            const float left = centre.x - total * 0.5f;
            drawCentred (g, name, title, { left + nameWidth * 0.5f, centre.y }, colours::ink);
            drawCentred (g, unit, unitFont, { left + nameWidth + space + unitFont.getStringWidthFloat (unit) * 0.5f, centre.y },
                         colours::inkDim);
        }

        // Lays the frame shared by both panel pictures: a light 3-pixel top edge, a dark 4-pixel
        // bottom edge, darker 3-pixel sides, a rounded border 12 pixels in and a screw 24 pixels
        // from each corner, each screw with its own slot angle.
        void drawPanelBase (juce::Image& image, juce::Graphics& g)
        {
            const auto bounds = image.getBounds().toFloat();

            // Bevelled edges of the front plate.
            g.setColour (juce::Colours::white.withAlpha (0.18f));
            g.fillRect (bounds.withHeight (3.0f));
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.fillRect (bounds.withTop (bounds.getBottom() - 4.0f));
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.fillRect (bounds.withWidth (3.0f));
            g.fillRect (bounds.withLeft (bounds.getRight() - 3.0f));

            g.setColour (colours::ink.withAlpha (0.35f));
            g.drawRoundedRectangle (bounds.reduced (12.0f), 10.0f, 1.5f);

            const float inset = 24.0f;
            drawScrew (g, { inset, inset }, 11.0f, 0.4f);
            drawScrew (g, { inset, bounds.getBottom() - inset }, 11.0f, 1.3f);
            drawScrew (g, { bounds.getRight() - inset, inset }, 11.0f, 2.2f);
            drawScrew (g, { bounds.getRight() - inset, bounds.getBottom() - inset }, 11.0f, 0.9f);
        }
    } // namespace

    namespace
    {
        // The one log that print records into; null when no TextLog exists, and then nothing is
        // recorded.
        TextLog* currentLog = nullptr;
    }

    // Only one log records at a time: constructing a log makes it the target, and destroying any
    // log stops recording altogether.
    TextLog::TextLog() { currentLog = this; }
    TextLog::~TextLog() { currentLog = nullptr; }

    // Appends when a log exists and otherwise does nothing, so drawing works the same with or
    // without a log.
    void TextLog::note (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area)
    {
        if (currentLog != nullptr)
            currentLog->entries.push_back ({ text, font, area });
    }

    void print (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                juce::Justification justification, juce::Colour colour)
    {
        // Recorded before drawing, and the entry is the box given rather than the area the glyphs
        // cover.
        TextLog::note (text, font, area);
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, area, justification, false);
    }

    void drawCentred (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Point<float> centre, juce::Colour colour)
    {
        // The box is the measured string plus 4 pixels wide and as tall as the font, centred on
        // the point; a 100-pixel string at height 31 gets a 104 by 31 box.
        const float width = font.getStringWidthFloat (text) + 4.0f;
        const float height = font.getHeight();
        print (g, text, font, juce::Rectangle<float> (width, height).withCentre (centre), juce::Justification::centred, colour);
    }

    void drawSpaced (juce::Graphics& g, const juce::String& text, juce::Font font, float spacing, juce::Point<float> centre,
                     juce::Colour colour)
    {
        // The font arrives by value, so the added spacing applies to this call alone; at 0.12 of a
        // 31-pixel font that is about 3.7 extra pixels between characters.
        font.setExtraKerningFactor (spacing);
        drawCentred (g, text, font, centre, colour);
    }

    void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle)
    {
        // The head is the square around the circle; its shadow is shifted 1 right and 2 down and
        // grown by 1 on each side, then a diagonal gradient runs from the top left to the bottom
        // right.
        const auto head = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillEllipse (head.translated (1.0f, 2.0f).expanded (1.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd8d8d4), head.getX(), head.getY(), juce::Colour (0xff6e7072),
                                                 head.getRight(), head.getBottom(), false));
        g.fillEllipse (head);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (head, 1.0f);

        // The slot spans 0.8 of the radius on both sides of the centre, so with radius 11 it is
        // 17.6 long and 3.3 thick.
        const auto a = onCircle (centre, radius * 0.8f, slotAngle);
        const auto b = onCircle (centre, radius * 0.8f, slotAngle + pi);
        g.setColour (juce::Colour (0xff2a2b2d));
        g.drawLine ({ a, b }, radius * 0.3f);
    }

    void drawLogoBadge (juce::Graphics& g, juce::Rectangle<float> area, const Fonts& fonts)
    {
        // The disc is 10 % in from each side of the area, so a 200-pixel area gives a 160-pixel
        // disc; the dark inner face is 7 % further in, about 137.6 pixels across.
        const auto disc = area.reduced (area.getWidth() * 0.1f);
        const auto centre = disc.getCentre();

        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillEllipse (disc.translated (2.0f, 4.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6dcc2), disc.getX(), disc.getY(), juce::Colour (0xff8f8670),
                                                 disc.getRight(), disc.getBottom(), false));
        g.fillEllipse (disc);
        const auto inner = disc.reduced (disc.getWidth() * 0.07f);
        g.setColour (juce::Colour (0xff1b1d20));
        g.fillEllipse (inner);
        g.setColour (colours::accent);
        g.drawEllipse (inner.reduced (4.0f), 2.0f);

        // The name where the disc is widest enough for it to be read.
        drawCentred (g, "Q", fonts.heavy (inner.getHeight() * 0.5f), centre.translated (0.0f, -inner.getHeight() * 0.17f), colours::ink);
        // The word's size never drops below printHeight: for a 137.6-pixel inner face 0.13 × 137.6
        // ≈ 17.9, so 31 is used.
        drawCentred (g, "QUENMARK", fonts.heavy (std::max (printHeight, inner.getHeight() * 0.13f)),
                     centre.translated (0.0f, inner.getHeight() * 0.15f), colours::accent);
    }

    //==========================================================================
    juce::Image drawBackground (const Fonts& fonts)
    {
        // A cleared ARGB image; paintMetal then covers every pixel, and each later step draws on
        // top of it, so this order sets what overlaps what.
        juce::Image image (juce::Image::ARGB, 1600, 338, true);
        paintMetal (image, juce::Colour (0xff4a525a), juce::Colour (0xff33393f), 1);
        juce::Graphics g (image);
        drawPanelBase (image, g);

        // Name plate and signal lamp on the left.
        drawCentred (g, "Corvel", fonts.heavy (70.0f), { 140.0f, 78.0f }, colours::ink);
        drawSpaced (g, "CHANNEL", fonts.body (printHeight), 0.12f, { 140.0f, 128.0f }, colours::inkDim);
        drawSpaced (g, "AMPLIFIER", fonts.body (printHeight), 0.12f, { 140.0f, 158.0f }, colours::inkDim);
        g.setColour (colours::accent);
        g.fillRect (juce::Rectangle<float> (150.0f, 2.5f).withCentre ({ 140.0f, 184.0f }));

        // Only the lamp's socket is painted here: a shadow disc 64 across moved 1 right and 3
        // down, a 62-pixel gradient bezel and a 48-pixel dark hole, all centred on the lamp
        // control.
        const auto lamp = CorvelPanel::pixelCentre (CorvelPanel::lamp);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillEllipse (juce::Rectangle<float> (64.0f, 64.0f).withCentre (lamp).translated (1.0f, 3.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdedcd6), lamp.x - 30.0f, lamp.y - 30.0f, juce::Colour (0xff55585c),
                                                 lamp.x + 30.0f, lamp.y + 30.0f, false));
        g.fillEllipse (juce::Rectangle<float> (62.0f, 62.0f).withCentre (lamp));
        g.setColour (juce::Colour (0xff121314));
        g.fillEllipse (juce::Rectangle<float> (48.0f, 48.0f).withCentre (lamp));
        drawSpaced (g, "SIGNAL", fonts.heavy (printHeight), 0.12f, { 140.0f, 294.0f }, colours::ink);

        // A vertical cut at x = 248 separates the name plate from the controls.
        engrave (g, { 248.0f, 28.0f, 248.0f, 310.0f }, 2.0f);

        // Gain, Trim and High Shelf scales, around the knobs' centres.
        using CorvelParameters::gain, CorvelParameters::highShelfGain, CorvelParameters::trimGain;
        const auto gainCentre = CorvelPanel::pixelCentre (CorvelPanel::gain);
        // Gain and High Shelf share one geometry: ticks from radius 102 out to 116 for majors and
        // 111 for minors, with titles 304 pixels down, below the knobs.
        drawScale (g, gainCentre, 102.0f, 116.0f, 111.0f, CorvelPanel::scaleLabels (gain), false, fonts);
        drawTitle (g, "GAIN", "dB", { gainCentre.x, 304.0f }, fonts);

        const auto shelfCentre = CorvelPanel::pixelCentre (CorvelPanel::highShelf);
        drawScale (g, shelfCentre, 102.0f, 116.0f, 111.0f, CorvelPanel::scaleLabels (highShelfGain), false, fonts);
        drawTitle (g, "HIGH SHELF", "dB", { shelfCentre.x, 304.0f }, fonts);

        const auto trimCentre = CorvelPanel::pixelCentre (CorvelPanel::trim);
        // Trim is drawn smaller, with radii 52, 61 and 58; its end numbers stand beside their
        // ticks and its title sits at y = 30, above the knob.
        drawScale (g, trimCentre, 52.0f, 61.0f, 58.0f, CorvelPanel::scaleLabels (trimGain), true, fonts);
        drawTitle (g, "TRIM", "dB", { trimCentre.x, 30.0f }, fonts);

        // The switch well: a recessed strip under the three push switches.
        const juce::Rectangle<float> well (638.0f, 220.0f, 324.0f, 130.0f); // runs off the bottom edge
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRoundedRectangle (well, 8.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawRoundedRectangle (well, 8.0f, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawLine (well.getX() + 8.0f, well.getBottom() + 1.0f, well.getRight() - 8.0f, well.getBottom() + 1.0f, 1.0f);

        // Engraved narrow, as panel lettering is, to fit over the switches.
        const std::pair<const char*, const CorvelPanel::Control*> switches[] = { { "HIGH PASS", &CorvelPanel::highPass },
                                                                                 { "PHASE", &CorvelPanel::phase },
                                                                                 { "POWER", &CorvelPanel::power } };
        // Each label is centred over its switch's x at y = 204, in the heavy face squeezed to 80 %
        // of its width.
        for (const auto& [label, control] : switches)
            drawCentred (g, label, fonts.heavy (printHeight).withHorizontalScale (0.8f), { CorvelPanel::pixelCentre (*control).x, 204.0f },
                         colours::ink);

        // The badge takes a 200-pixel square at the right end of the panel.
        drawLogoBadge (g, { 1360.0f, 74.0f, 200.0f, 200.0f }, fonts);
        return image;
    }

    juce::Image drawAbout (const Fonts& fonts)
    {
        // Same size as the background, with a darker plate and its own grain seed.
        juce::Image image (juce::Image::ARGB, 1600, 338, true);
        paintMetal (image, juce::Colour (0xff2e3338), juce::Colour (0xff202428), 2);
        juce::Graphics g (image);
        drawPanelBase (image, g);

        drawLogoBadge (g, { 70.0f, 60.0f, 220.0f, 220.0f }, fonts);
        drawCentred (g, "Corvel", fonts.heavy (96.0f), { 560.0f, 120.0f }, colours::ink);
        drawSpaced (g, "CHANNEL AMPLIFIER", fonts.body (printHeight), 0.12f, { 560.0f, 186.0f }, colours::accent);

        g.setColour (colours::ink.withAlpha (0.4f));
        g.drawLine (840.0f, 70.0f, 840.0f, 270.0f, 1.5f);

        const juce::String lines[] = {
            "A vintage microphone and line channel strip:", "transformers, a saturating amplifier,",
            "a High Shelf and an 80 Hz high-pass.",         "Design and signal processing by Quenmark.",
            "Source Sans Pro: SIL Open Font License.",
        };
        // Five left-aligned lines in 36-pixel boxes, 38 pixels apart from y = 72, so the last box
        // spans 224 to 260.
        float y = 72.0f;
        for (const auto& line : lines)
        {
            print (g, line, fonts.body (printHeight), { 880.0f, y, 690.0f, 36.0f }, juce::Justification::centredLeft, colours::ink);
            y += 38.0f;
        }

        drawCentred (g, "click to close", fonts.body (printHeight), { 1440.0f, 298.0f }, colours::inkDim);
        return image;
    }
} // namespace artwork
