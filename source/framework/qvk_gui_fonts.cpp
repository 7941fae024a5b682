/*
 * Loads the embedded regular and bold fonts as JUCE typefaces, each created on its first request
 * under a lock and shared through a SharedResourcePointer. On Linux and BSD, FreeType parses the
 * font data into a CustomTypeface. JUCE then asks for each character as it is needed, and that
 * character's outline, advance and kerning are added, all in units of the font's
 * ascender-to-descender height. If FreeType cannot open the data, the typeface comes from JUCE's
 * createSystemTypefaceFor, as it does on every other platform.
 */
#include "qvk_gui_fonts.h"

#include <CommonBinaryData.h>

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace QVK
{
#if JUCE_LINUX || JUCE_BSD
    namespace
    {
        /** Glyph outlines read from FreeType on first use, unhinted and in
            units of the font's height, as JUCE's Linux typefaces read them.
        */
        class FontFileTypeface : public juce::CustomTypeface
        {
        public:
            FontFileTypeface (const void* data, size_t size)
            {
                // Each typeface owns its own FreeType library; after any failure here face stays
                // null and isValid reports false.
                if (FT_Init_FreeType (&library) != 0)
                {
                    library = nullptr;
                    return;
                }
                // FreeType reads the font bytes in place, so the data must outlive the typeface.
                if (FT_New_Memory_Face (library, (const FT_Byte*) data, (FT_Long) size, 0, &face) != 0)
                {
                    face = nullptr;
                    return;
                }
                // A Unicode charmap maps character codes straight to glyphs; a font without one
                // falls back to its first charmap.
                if (FT_Select_Charmap (face, ft_encoding_unicode) != 0 && face->num_charmaps > 0)
                    FT_Set_Charmap (face, face->charmaps[0]);

                // The ascent is given as a fraction of the full height: ascender 750 and descender
                // -250 give 0.75. The space is the default character.
                setCharacteristics (face->family_name, face->style_name,
                                    (float) face->ascender / (float) (face->ascender - face->descender), L' ');
            }

            ~FontFileTypeface() override
            {
                // The face belongs to the library, so the face is released first.
                if (face != nullptr)
                    FT_Done_Face (face);
                if (library != nullptr)
                    FT_Done_FreeType (library);
            }

            bool isValid() const noexcept { return face != nullptr; }

            // CustomTypeface calls this for a character with no glyph yet; returning false leaves
            // that character without one.
            bool loadGlyphIfPossible (juce::juce_wchar character) override
            {
                if (face == nullptr)
                    return false;

                const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
                // The glyph is loaded unscaled and unhinted, so the outline is in font units;
                // bitmap-only glyphs are refused.
                if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING)
                        != 0
                    || face->glyph->format != ft_glyph_format_outline)
                    return false;

                // Maps the font's full height to 1: with a height of 1000 units, a 500-unit
                // advance becomes 0.5.
                const auto scale = 1.0f / (float) (face->ascender - face->descender);
                juce::Path shape;
                if (! outlineToPath (face->glyph->outline, scale, shape))
                    return false;

                addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);
                // Pairs with this character on the left are gathered once, when its glyph is first
                // loaded.
                if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0)
                    addKerningFor (character, glyphIndex);
                return true;
            }

        private:
            /** The outline's contours as a path, point by point in the font's
                own order: on-curve points, conic (quadratic) and cubic arcs.
            */
            static bool outlineToPath (const FT_Outline& outline, float scaleX, juce::Path& path)
            {
                // FreeType's y axis points up and JUCE's points down, so y is mirrored.
                const float scaleY = -scaleX;
                auto x = [&] (int p) { return scaleX * (float) outline.points[p].x; };
                auto y = [&] (int p) { return scaleY * (float) outline.points[p].y; };
                auto tag = [&] (int p) { return FT_CURVE_TAG (outline.tags[p]); };

                for (int c = 0; c < outline.n_contours; ++c)
                {
                    // contours holds each contour's last point index: ends 3 and 9 give points 0
                    // to 3 and 4 to 9.
                    const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
                    const int last = outline.contours[c];

                    for (int p = first; p <= last; ++p)
                    {
                        if (p == first)
                        {
                            if (tag (p) == FT_Curve_Tag_Conic)
                            {
                                // A contour starting off the curve starts halfway
                                // to its last point, unless that one is on it.
                                float sx = x (last), sy = y (last);
                                if (tag (last) != FT_Curve_Tag_On)
                                {
                                    sx = (x (p) + sx) * 0.5f;
                                    sy = (y (p) + sy) * 0.5f;
                                }
                                path.startNewSubPath (sx, sy);
                            }
                            else
                            {
                                path.startNewSubPath (x (p), y (p));
                            }
                        }

                        // An on-curve first point already started the subpath, so only later ones
                        // draw lines.
                        if (tag (p) == FT_Curve_Tag_On)
                        {
                            if (p != first)
                                path.lineTo (x (p), y (p));
                        }
                        else if (tag (p) == FT_Curve_Tag_Conic)
                        {
                            // The last point's arc ends back at the contour's first point.
                            const int next = p == last ? first : p + 1;
                            float ex = x (next), ey = y (next);
                            const float cx = x (p), cy = y (p);
                            // Two conics in a row imply an on-curve point halfway between them:
                            // controls at x 0 and 10 meet at 5, where the next arc starts.
                            if (tag (next) == FT_Curve_Tag_Conic)
                            {
                                ex = (cx + ex) * 0.5f;
                                ey = (cy + ey) * 0.5f;
                            }
                            else
                            {
                                // The on-curve end is consumed here, so no line is drawn to it
                                // afterwards.
                                ++p;
                            }
                            path.quadraticTo (cx, cy, ex, ey);
                        }
                        else if (tag (p) == FT_Curve_Tag_Cubic)
                        {
                            const int next1 = p + 1;
                            const int next2 = p == last - 1 ? first : p + 2;
                            // A cubic needs a second control point and then an on-curve end,
                            // wrapping to the first point. Any other pattern rejects the whole
                            // glyph.
                            if (p >= last || tag (next1) != FT_Curve_Tag_Cubic || tag (next2) != FT_Curve_Tag_On)
                                return false;
                            path.cubicTo (x (p), y (p), x (next1), y (next1), x (next2), y (next2));
                            // Together with the loop's own step, this moves past the end point the
                            // cubic already reached.
                            p += 2;
                        }
                    }

                    // Closing draws the last stretch back to the subpath's start.
                    path.closeSubPath();
                }
                return true;
            }

            // Walks every character in the charmap, so loading each glyph costs one pass over the
            // whole font.
            void addKerningFor (juce::juce_wchar character, FT_UInt glyphIndex)
            {
                const auto height = (float) (face->ascender - face->descender);
                FT_UInt rightGlyph = 0;
                auto rightCharacter = FT_Get_First_Char (face, &rightGlyph);
                while (rightGlyph != 0)
                {
                    FT_Vector kerning;
                    // Divided by the same height as the outlines; pairs with zero kerning are not
                    // stored.
                    if (FT_Get_Kerning (face, glyphIndex, rightGlyph, ft_kerning_unscaled, &kerning) == 0 && kerning.x != 0)
                        addKerningPair (character, (juce::juce_wchar) rightCharacter, (float) kerning.x / height);
                    // The glyph index becomes 0 after the last character, which ends the loop.
                    rightCharacter = FT_Get_Next_Char (face, rightCharacter, &rightGlyph);
                }
            }

            FT_Library library = nullptr;
            FT_Face face = nullptr;
        };
    } // namespace

    juce::Typeface::Ptr embeddedTypeface (const void* data, size_t size)
    {
        // On success the reference-counted Ptr takes ownership; only a failed typeface is deleted
        // here.
        auto typeface = new FontFileTypeface (data, size);
        if (typeface->isValid())
            return typeface;
        delete typeface;
        return juce::Typeface::createSystemTypefaceFor (data, size);
    }
#else
    juce::Typeface::Ptr embeddedTypeface (const void* data, size_t size) { return juce::Typeface::createSystemTypefaceFor (data, size); }
#endif

    juce::Font EmbeddedFonts::regular (float height)
    {
        // Concurrent callers share one face instead of racing to create two.
        const juce::ScopedLock sl (lock);
        if (regularFace == nullptr)
            regularFace = embeddedTypeface (CommonBinaryData::source_sans_pro_otf, (size_t) CommonBinaryData::source_sans_pro_otfSize);
        return juce::Font (regularFace).withHeight (height);
    }

    juce::Font EmbeddedFonts::bold (float height)
    {
        const juce::ScopedLock sl (lock);
        if (boldFace == nullptr)
            boldFace = embeddedTypeface (CommonBinaryData::font_bold_otf, (size_t) CommonBinaryData::font_bold_otfSize);
        return juce::Font (boldFace).withHeight (height);
    }

    // The shared EmbeddedFonts lives while any pointer to it exists, so the faces are loaded only
    // once for that whole time.
    juce::Font Look::regularFont (float height) { return juce::SharedResourcePointer<EmbeddedFonts>()->regular (height); }
    juce::Font Look::boldFont (float height) { return juce::SharedResourcePointer<EmbeddedFonts>()->bold (height); }
} // namespace QVK
