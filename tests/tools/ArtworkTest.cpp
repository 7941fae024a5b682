// The words and numbers printed on the panel's pictures, read back from the
// artwork tool and measured letter by letter: tall enough to read at 100 %,
// apart from each other, and not under a control's picture.

#include <gtest/gtest.h>

#include "Artwork.h"
#include "CorvelEditor.h"
#include "ScopedHome.h"
#include "editor/EditorProbe.h"

#include <PluginBinaryData.h>

namespace
{
    // Both faces come from CORVEL_FONT_DIR, and the test asserts each is non-null before any
    // picture is drawn.
    artwork::Fonts loadFonts()
    {
        auto load = [] (const char* name)
        {
            juce::MemoryBlock data;
            juce::File (CORVEL_FONT_DIR).getChildFile (name).loadFileAsData (data);
            return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        };
        return { load ("SourceSansPro-Semibold.otf"), load ("SourceSansPro-Bold.otf") };
    }

    /** The letters of a printed text as they land in its picture (2x). */
    struct Ink
    {
        juce::String text;
        juce::Rectangle<float> bounds; // of all the ink
        float tallestLetter = 0.0f;    // the tallest single glyph
    };

    // Lays the text out on one curtailed line cut to the area's width, centres it in the area,
    // then measures the path of each glyph.
    Ink measure (const artwork::TextLog::Entry& e)
    {
        // As Graphics::drawText lays the text out.
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (e.font, e.text, 0.0f, 0.0f, e.area.getWidth(), false);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), e.area.getX(), e.area.getY(), e.area.getWidth(), e.area.getHeight(),
                              juce::Justification::centred);

        Ink ink{ e.text, {}, 0.0f };
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            juce::Path letter;
            glyphs.getGlyph (i).createPath (letter);
            // Glyphs with no outline, such as spaces, are skipped, so they add neither height nor
            // extent.
            if (letter.isEmpty())
                continue;
            const auto b = letter.getBounds();
            ink.tallestLetter = std::max (ink.tallestLetter, b.getHeight());
            // The first inked glyph replaces the empty start rather than joining it, so the bounds
            // are not stretched back to the origin.
            ink.bounds = ink.bounds.isEmpty() ? b : ink.bounds.getUnion (b);
        }
        return ink;
    }

    // The log exists before `draw` runs and is read after it. The image `draw` returns is
    // discarded, and only the logged text entries are measured.
    std::vector<Ink> printedOn (const std::function<juce::Image()>& draw)
    {
        artwork::TextLog log;
        draw();
        std::vector<Ink> result;
        for (const auto& e : log.entries)
            result.push_back (measure (e));
        return result;
    }
} // namespace

// Each picture must log at least one text. Every text needs a glyph at least 14 px tall in the 2x
// picture, which is 7 px on screen, and no two texts may touch.
TEST (Artwork, EveryPrintedWordIsLegibleAtFullSize)
{
    const auto fonts = loadFonts();
    ASSERT_NE (fonts.regular, nullptr);
    ASSERT_NE (fonts.bold, nullptr);

    const std::pair<const char*, std::function<juce::Image()>> pictures[] = {
        { "background", [&] { return artwork::drawBackground (fonts); } },
        { "about", [&] { return artwork::drawAbout (fonts); } },
        { "banner", [&] { return artwork::drawBanner (fonts); } },
    };

    for (const auto& [picture, draw] : pictures)
    {
        SCOPED_TRACE (picture);
        const auto texts = printedOn (draw);
        ASSERT_FALSE (texts.empty());
        for (size_t i = 0; i < texts.size(); ++i)
        {
            // The pictures are drawn at twice the size they are shown at 100 %.
            EXPECT_GE (texts[i].tallestLetter, 14.0f) << '"' << texts[i].text << '"';
            // Each pair is checked once. Growing one box by 1 px means a gap under 1 px at 2x
            // still counts as touching.
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE (texts[i].bounds.expanded (1.0f).intersects (texts[j].bounds))
                    << '"' << texts[i].text << "\" and \"" << texts[j].text << "\" touch";
        }
    }
}

// Checks each background text against the filmstrip of each knob, toggle and image meter that
// overlaps it.
TEST (Artwork, NoControlCoversAPrintedWord)
{
    ScopedHome home;
    const auto fonts = loadFonts();
    const auto texts = printedOn ([&] { return artwork::drawBackground (fonts); });
    ASSERT_FALSE (texts.empty());

    // Every frame of every control picture where it lies over a text must
    // be clear enough to read through.
    CorvelProcessor processor;
    // The editor is owned here, so the processor must be told before it is destroyed at the end of
    // the test.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* panel = dynamic_cast<QVK::BaseEditor*> (editor.get());
    ASSERT_NE (panel, nullptr);

    struct Control
    {
        juce::Component* component;
        juce::Image picture;
        int framesDown, framesAcross;
    };
    std::vector<Control> controls;
    // Knob filmstrips stack their frames in one column. Toggles have two rows and `getNumColumns`
    // columns. Only meters that are `ImageMeter`s have a picture to check.
    for (auto* k : EditorProbe::knobs (*panel))
        controls.push_back ({ k, k->getFilmstrip().toImage(), k->getNumFrames(), 1 });
    for (auto* t : EditorProbe::toggles (*panel))
        controls.push_back ({ t, t->getFilmstrip().toImage(), 2, t->getNumColumns() });
    for (const auto& [index, meter] : EditorProbe::meters (*panel))
        if (auto* lamp = dynamic_cast<QVK::ImageMeter*> (meter.get()))
            controls.push_back ({ lamp, lamp->getFilmstrip().toImage(), lamp->getNumFrames(), 1 });

    for (const auto& c : controls)
    {
        // Component bounds are in 100 % units, and doubling them puts them in the 2x space of the
        // measured ink.
        const auto placed = (c.component->getBounds() * 2).toFloat();
        const float frameW = (float) c.picture.getWidth() / (float) c.framesAcross;
        const float frameH = (float) c.picture.getHeight() / (float) c.framesDown;
        for (const auto& t : texts)
        {
            const auto under = placed.getIntersection (t.bounds);
            if (under.isEmpty())
                continue;

            int opaque = 0;
            for (int frame = 0; frame < c.framesDown; ++frame)
                for (int column = 0; column < c.framesAcross; ++column)
                    for (int y = (int) under.getY(); y < (int) under.getBottom(); ++y)
                        for (int x = (int) under.getX(); x < (int) under.getRight(); ++x)
                        {
                            // Maps a 2x panel pixel into the same spot of a frame. For example,
                            // with `placed` 100 wide and `frameW` 50, a pixel 40 into `placed` in
                            // column 1 lands at 50 + 20 = 70.
                            const int px = (int) ((float) column * frameW + ((float) x - placed.getX()) * frameW / placed.getWidth());
                            const int py = (int) ((float) frame * frameH + ((float) y - placed.getY()) * frameH / placed.getHeight());
                            // A pixel with alpha above 60 in any frame counts against the text.
                            opaque += c.picture.getPixelAt (px, py).getAlpha() > 60 ? 1 : 0;
                        }
            EXPECT_EQ (opaque, 0) << '"' << t.text << "\" under " << c.component->getComponentID() << c.component->getName();
        }
    }
    // Called before the unique_ptr deletes the editor when the test ends.
    processor.editorBeingDeleted (editor.get());
}
