/*
 * Checks the embedded GUI resources. Each listed picture must decode at its stated pixel size and
 * sit in exactly one of the two binary-data tables. Neighbouring frames of each picture must
 * differ by more than a set amount under guitest::difference. The embedded fonts must load as
 * typefaces of the expected family, and the icon blobs must carry ICO and ICNS headers.
 */
#include "gui/FrameMatcher.h"

#include <CommonBinaryData.h>
#include <PluginBinaryData.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // The common table is consulted only when the plugin table has no entry under that name.
    juce::Image decode (const char* name)
    {
        int size = 0;
        const char* data = PluginBinaryData::getNamedResource (name, size);
        if (data == nullptr)
            data = CommonBinaryData::getNamedResource (name, size);
        return QVK::Picture (data, size).toImage();
    }
} // namespace

TEST (Resources, EveryPictureHasItsSizeAndDistinctFrames)
{
    // width and height describe the whole image; rows and columns describe the grid of frames
    // inside it.
    struct Picture
    {
        const char* name;
        int width, height, rows, columns;
    };
    const Picture pictures[] = {
        { "About_png", 1600, 338, 1, 1 },        { "Background_png", 1600, 338, 1, 1 }, { "ButtonHP_png", 200, 218, 2, 2 },
        { "ButtonIn_png", 100, 218, 2, 1 },      { "ButtonPhase_png", 200, 218, 2, 2 }, { "GainKnob_frames", 296, 29896, 101, 1 },
        { "HFKnob_frames", 296, 29896, 101, 1 }, { "SignalLED_png", 44, 660, 15, 1 },   { "TrimKnob_frames", 156, 15756, 101, 1 },
        { "banner_png", 342, 108, 2, 1 },        { "settings_png", 46, 108, 2, 1 },
    };

    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto image = decode (p.name);
        // An ASSERT returns from the whole test, so one undecodable picture skips the checks of
        // every picture listed after it.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);

        // The widgets find it by this exact name, in its own table only.
        int size = 0;
        const bool product = PluginBinaryData::getNamedResource (p.name, size) != nullptr;
        // Finding the name in both tables, or in neither, fails this inequality.
        EXPECT_NE (product, CommonBinaryData::getNamedResource (p.name, size) != nullptr);
        EXPECT_EQ (PluginBinaryData::getNamedResource (juce::String (p.name).toLowerCase().toRawUTF8(), size), nullptr);

        // Neighbouring frames differ, so every step of a control shows.
        const int w = p.width / p.columns, h = p.height / p.rows;
        // Frame k of column c is the w by h cell at (c*w, k*h). For GainKnob_frames that is 296 by
        // 29896 / 101 = 296 pixels. Because k starts at 1, each frame is compared with the one
        // above it, and single-row pictures make no comparison.
        for (int c = 0; c < p.columns; ++c)
            for (int k = 1; k < p.rows; ++k)
                EXPECT_GT (guitest::difference (image.getClippedImage ({ c * w, k * h, w, h }),
                                                image.getClippedImage ({ c * w, (k - 1) * h, w, h })),
                           0.05)
                    << "frame " << k << " column " << c;
    }
}

TEST (Resources, FontsAndIconsAreRealFiles)
{
    struct Font
    {
        const char* data;
        int size;
        const char* family;
    };
    const Font fonts[] = {
        { CommonBinaryData::source_sans_pro_otf, CommonBinaryData::source_sans_pro_otfSize, "Source Sans Pro" },
        { CommonBinaryData::font_regular_otf, CommonBinaryData::font_regular_otfSize, "Source Sans Pro" },
        { CommonBinaryData::font_bold_otf, CommonBinaryData::font_bold_otfSize, "Source Sans Pro" },
        { CommonBinaryData::courier_new_ttf, CommonBinaryData::courier_new_ttfSize, "Liberation Mono" },
        { CommonBinaryData::courier_new_bold_ttf, CommonBinaryData::courier_new_bold_ttfSize, "Liberation Mono" },
    };
    for (const auto& f : fonts)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (f.data, (size_t) f.size);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), f.family);
    }
    EXPECT_EQ (
        juce::Typeface::createSystemTypefaceFor (CommonBinaryData::font_bold_otf, (size_t) CommonBinaryData::font_bold_otfSize)->getStyle(),
        "Bold");

    // Windows icons: reserved 0, type 1, then the entries' PNG data.
    for (const char* ico : { PluginBinaryData::QVKIcon_ico, CommonBinaryData::QVKIcon_ico, CommonBinaryData::QVKFolderIcon_ico })
    {
        const auto* b = reinterpret_cast<const unsigned char*> (ico);
        EXPECT_EQ (b[0] + b[1], 0);
        EXPECT_EQ (b[2], 1);
        EXPECT_GE (b[4], 1);
        // Bytes 18 to 21 are the first directory entry's little-endian data offset: 6 header bytes
        // plus 12 into the 16-byte entry. The PNG signature's letters start one byte after that
        // offset.
        const int offset = b[18] | (b[19] << 8) | (b[20] << 16) | (b[21] << 24);
        EXPECT_EQ (std::memcmp (ico + offset + 1, "PNG", 3), 0);
    }

    const auto* icns = reinterpret_cast<const unsigned char*> (PluginBinaryData::QVKIcon_icns);
    EXPECT_EQ (std::memcmp (icns, "icns", 4), 0);
    // After the magic, a big-endian 32-bit total length must equal the embedded size.
    EXPECT_EQ ((icns[4] << 24 | icns[5] << 16 | icns[6] << 8 | icns[7]), PluginBinaryData::QVKIcon_icnsSize);
}
