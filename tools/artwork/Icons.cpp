/*
 * Draws the application and folder icons and packs an image into Windows .ico and macOS .icns
 * files. Each size in either container is the source image rescaled with high quality and stored
 * as PNG data, and every header field is computed from the sizes of those PNG blocks.
 */
#include "Artwork.h"

namespace artwork
{
    namespace
    {
        juce::MemoryBlock png (const juce::Image& image)
        {
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            return out.getMemoryBlock();
        }

        // icns lengths are big-endian, and the cast through int keeps the same 32 bits.
        void writeBigEndian (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeIntBigEndian ((int) v); }
    } // namespace

    juce::Image drawAppIcon (int size, const Fonts& fonts, bool folder)
    {
        // Passing true clears the image, so whatever the drawing leaves untouched stays
        // transparent.
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        const auto s = (float) size;

        if (folder)
        {
            // A folder tab and body in the panel's colours, with the badge on it.
            g.setColour (juce::Colour (0xff8f8670));
            g.fillRoundedRectangle (s * 0.06f, s * 0.14f, s * 0.4f, s * 0.2f, s * 0.04f);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff4a525a), s * 0.2f, juce::Colour (0xff262b30), s * 0.9f));
            g.fillRoundedRectangle (s * 0.06f, s * 0.22f, s * 0.88f, s * 0.66f, s * 0.05f);
            // The badge is centred horizontally, 0.27 + 0.46 / 2 = 0.5, and sits inside the body,
            // which spans 0.22 to 0.88 of the height.
            drawLogoBadge (g, { s * 0.27f, s * 0.27f, s * 0.46f, s * 0.46f }, fonts);
        }
        else
        {
            // The badge area overflows the square by a tenth on every side: for 512 pixels, from
            // -51.2 to 563.2, so the outer edge is cut off.
            drawLogoBadge (g, { -s * 0.1f, -s * 0.1f, s * 1.2f, s * 1.2f }, fonts);
        }
        return image;
    }

    // Windows icon: a directory of PNG-compressed images (allowed since Vista).
    juce::MemoryBlock makeIco (const juce::Image& source)
    {
        const int sizes[] = { 16, 32, 48, 256 };
        juce::Array<juce::MemoryBlock> images;
        for (int size : sizes)
            images.add (png (source.rescaled (size, size, juce::Graphics::highResamplingQuality)));

        juce::MemoryOutputStream out;
        // This is the 6-byte ICO header: reserved, type, image count.
        out.writeShort (0); // reserved
        out.writeShort (1); // icon
        out.writeShort ((short) images.size());

        // The first image follows the header and one 16-byte entry per image: with 4 sizes, 6 + 64
        // = 70.
        int offset = 6 + 16 * images.size();
        for (int i = 0; i < images.size(); ++i)
        {
            // A width or height byte cannot hold 256; in the ICO format, 0 stands for 256.
            out.writeByte ((char) (sizes[i] == 256 ? 0 : sizes[i]));
            out.writeByte ((char) (sizes[i] == 256 ? 0 : sizes[i]));
            out.writeByte (0); // no palette
            out.writeByte (0);
            out.writeShort (1);  // planes
            out.writeShort (32); // bits per pixel
            out.writeInt ((int) images[i].getSize());
            out.writeInt (offset);
            // Offsets accumulate in the same order in which the loop below writes the PNG blocks,
            // so entry i points at image i.
            offset += (int) images[i].getSize();
        }

        for (const auto& image : images)
            out.write (image.getData(), image.getSize());

        return out.getMemoryBlock();
    }

    // macOS icon: 'icns' header and PNG entries of 128, 256 and 512 pixels.
    juce::MemoryBlock makeIcns (const juce::Image& source)
    {
        // ic07, ic08 and ic09 are the icns types for PNG images of 128, 256 and 512 pixels.
        const std::pair<const char*, int> entries[] = { { "ic07", 128 }, { "ic08", 256 }, { "ic09", 512 } };
        juce::MemoryOutputStream body;
        for (const auto& [type, size] : entries)
        {
            const auto data = png (source.rescaled (size, size, juce::Graphics::highResamplingQuality));
            body.write (type, 4);
            // An entry's length counts its own 8-byte type and length header: a PNG of 10000 bytes
            // gives 10008.
            writeBigEndian (body, (juce::uint32) data.getSize() + 8);
            body.write (data.getData(), data.getSize());
        }

        juce::MemoryOutputStream out;
        out.write ("icns", 4);
        // The file length likewise includes the 8-byte 'icns' header ahead of all entries.
        writeBigEndian (out, (juce::uint32) body.getDataSize() + 8);
        out.write (body.getData(), body.getDataSize());
        return out.getMemoryBlock();
    }
} // namespace artwork
