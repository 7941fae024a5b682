// Pictures decoded only when shown: a frames pack shows the very pixels of
// the strip it was made from, a damaged one shows nothing, and the cache
// keeps what it decoded within its budget.

#include "CorvelEditor.h"
#include "CorvelProcessor.h"
#include "ScopedHome.h"

#include "qvk_gui_pictures.h"

#include <gtest/gtest.h>

namespace
{
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds() || ! a.isValid())
            return false;
        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (pa.getPixelColour (x, y).getARGB() != pb.getPixelColour (x, y).getARGB())
                    return false;
        return true;
    }

    /** A strip of frames with soft edges and see-through parts, as knobs have. */
    juce::Image drawStrip (int frames, int size)
    {
        juce::Image strip (juce::Image::ARGB, size, size * frames, true);
        juce::Graphics g (strip);
        for (int k = 0; k < frames; ++k)
        {
            const auto frame = juce::Rectangle<float> (0.0f, (float) (k * size), (float) size, (float) size);
            g.setGradientFill (juce::ColourGradient (juce::Colours::darkgrey.withAlpha (0.9f), frame.getTopLeft(),
                                                     juce::Colours::orange.withAlpha (0.3f), frame.getBottomRight(), false));
            g.fillEllipse (frame.reduced (1.5f));
            g.setColour (juce::Colours::white.withAlpha (0.7f));
            g.drawLine (juce::Line<float> (frame.getCentre(), frame.getCentre().getPointOnCircumference (size * 0.4f, 0.3f * (float) k)),
                        2.5f);
        }
        return strip;
    }

    juce::MemoryBlock pack (const juce::Image& strip, int frames)
    {
        juce::MemoryBlock data;
        juce::MemoryOutputStream out (data, false);
        EXPECT_TRUE (QVK::Picture::writePack (strip, frames, out));
        out.flush();
        return data;
    }

    /** The strip as the editor decoded it from a PNG of its own. */
    juce::Image throughPng (const juce::Image& strip)
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (strip, png);
        return juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
    }
} // namespace

TEST (Pictures, APackShowsTheStripsFramesPixelForPixel)
{
    constexpr int frames = 9, size = 40;
    const auto strip = drawStrip (frames, size);
    const auto pixels = pack (strip, frames);
    const QVK::Picture picture ((const char*) pixels.getData(), (int) pixels.getSize());
    const auto expected = throughPng (strip);

    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), size);
    EXPECT_EQ (picture.getHeight(), size * frames);
    for (int k = 0; k < frames; ++k)
    {
        const juce::Rectangle<int> frame (0, k * size, size, size);
        EXPECT_TRUE (samePixels (picture.getSection (frame), expected.getClippedImage (frame))) << "frame " << k;
        // Part of a frame, as a two-column switch asks for.
        const auto half = frame.withWidth (size / 2).withX (size / 2);
        EXPECT_TRUE (samePixels (picture.getSection (half), expected.getClippedImage (half))) << "frame " << k;
    }
    EXPECT_TRUE (samePixels (picture.toImage(), expected));
    // Across two frames, and outside the picture.
    EXPECT_TRUE (samePixels (picture.getSection ({ 0, 30, size, 20 }), expected.getClippedImage ({ 0, 30, size, 20 })));
    EXPECT_FALSE (picture.getSection ({ 0, size * frames, size, size }).isValid());

    // A PNG picture and a decoded one answer alike.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (strip, png);
    const QVK::Picture fromPng ((const char*) png.getData(), (int) png.getDataSize());
    EXPECT_EQ (fromPng.getHeight(), size * frames);
    EXPECT_TRUE (samePixels (fromPng.getSection ({ 0, 3 * size, size, size }), expected.getClippedImage ({ 0, 3 * size, size, size })));
    EXPECT_TRUE (
        samePixels (QVK::Picture (expected).getSection ({ 0, size, size, size }), expected.getClippedImage ({ 0, size, size, size })));

    // A strip that does not divide into the frames is not packed.
    juce::MemoryOutputStream refused;
    EXPECT_FALSE (QVK::Picture::writePack (strip, 7, refused));
}

TEST (Pictures, DamagedPacksAndPicturesShowNothing)
{
    const auto good = pack (drawStrip (3, 16), 3);
    auto word = [] (juce::MemoryBlock& b, int index, juce::uint32 value)
    {
        const auto little = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy ((char*) b.getData() + 4 * index, &little, 4);
    };

    struct Damage
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> apply;
    };
    const Damage damages[] = {
        { "cut inside the header", [] (juce::MemoryBlock& b) { b.setSize (12); } },
        { "cut inside the last frame", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 10); } },
        { "another version", [&] (juce::MemoryBlock& b) { word (b, 1, 2); } },
        { "no frames", [&] (juce::MemoryBlock& b) { word (b, 2, 0); } },
        { "more frames than offsets", [&] (juce::MemoryBlock& b) { word (b, 2, 0x40000000); } },
        { "frames too tall to count", [&] (juce::MemoryBlock& b) { word (b, 4, 0x7fffffff); } },
        { "offsets backwards", [&] (juce::MemoryBlock& b) { word (b, 7, 40); } },
        { "a frame that is not a PNG", [&] (juce::MemoryBlock& b) { std::memset ((char*) b.getData() + 4 * 9 + 1, 0, 8); } },
        { "a frame of another size", [&] (juce::MemoryBlock& b) { word (b, 3, 17); } },
    };

    for (const auto& d : damages)
    {
        auto bytes = good;
        d.apply (bytes);
        const QVK::Picture picture ((const char*) bytes.getData(), (int) bytes.getSize());
        EXPECT_FALSE (picture.getSection ({ 0, 0, 16, 16 }).isValid()) << d.what;
        EXPECT_FALSE (picture.toImage().isValid()) << d.what;
    }

    const char notAPicture[] = "neither a PNG nor a pack";
    EXPECT_FALSE (QVK::Picture (notAPicture, (int) sizeof notAPicture).isValid());
    EXPECT_FALSE (QVK::Picture (nullptr, 100).isValid());
    EXPECT_FALSE (QVK::Picture().getSection ({ 0, 0, 1, 1 }).isValid());
}

TEST (Pictures, DecodedOnceAndKeptWithinTheBudget)
{
    QVK::PictureCache cache;
    int decodes = 0;
    const juce::Image::PixelFormat format = juce::Image::ARGB;
    auto picture = [&] (int rows)
    {
        return [&decodes, rows, format]
        {
            ++decodes;
            return juce::Image (format, 1024, rows, true);
        };
    };

    // 4 MB each: the budget holds six.
    const int rows = 1024;
    static_assert (QVK::PictureCache::budgetBytes / (4u << 20) == 6);
    const char keys[8] = {};
    for (int i = 0; i < 6; ++i)
        cache.get (keys + i, 0, picture (rows));
    EXPECT_EQ (decodes, 6);
    EXPECT_EQ (cache.bytesHeld(), 6u * (4u << 20));

    // Used again: not decoded again, and now the most recent.
    const auto first = cache.get (keys, 0, picture (rows));
    EXPECT_EQ (decodes, 6);

    // One more pushes out the least recently used (the second), not the first.
    cache.get (keys + 6, 0, picture (rows));
    EXPECT_EQ (decodes, 7);
    EXPECT_LE (cache.bytesHeld(), QVK::PictureCache::budgetBytes);
    cache.get (keys, 0, picture (rows));
    EXPECT_EQ (decodes, 7);
    cache.get (keys + 1, 0, picture (rows));
    EXPECT_EQ (decodes, 8);

    // A picture larger than the whole budget is still shown.
    EXPECT_TRUE (cache.get (keys + 7, 0, picture (8 * rows)).isValid());
    EXPECT_TRUE (first.isValid());

    // What fails to decode is not kept: the next use tries again.
    int failures = 0;
    auto failing = [&failures]
    {
        ++failures;
        return juce::Image();
    };
    EXPECT_FALSE (cache.get (keys, 5, failing).isValid());
    EXPECT_FALSE (cache.get (keys, 5, failing).isValid());
    EXPECT_EQ (failures, 2);
}

TEST (Pictures, AnEditorDecodesOnlyWhatItShowsAndAReopenedOneNothing)
{
    ScopedHome home;
    CorvelProcessor processor;
    juce::SharedResourcePointer<QVK::PictureCache> cache;
    const auto before = cache->bytesHeld();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    const auto shown = cache->bytesHeld() - before;

    // The background, the about picture and one frame of each control; not
    // a knob's other frames (one whole knob strip alone is 35 MB).
    EXPECT_GT (shown, 2u * 1600u * 338u * 3u);
    EXPECT_LT (shown, 8u << 20);

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    editor.reset (processor.createEditorIfNeeded());
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    EXPECT_EQ (cache->bytesHeld() - before, shown);
    processor.editorBeingDeleted (editor.get());
}
