/*
 * Holds pictures as pointers to byte data, not copies, and decodes them only when their pixels are
 * asked for. The bytes are a single image file or a frames pack: a vertical strip stored as
 * separate PNG frames. The constructor checks the pack's header and offset table before anything
 * reads them. getSection and toImage decode through PictureCache::get, keyed by the data's address
 * and a frame index (-1 for the whole file). The cache drops its least recently used images once
 * over budget. writePack produces the pack format the constructor reads.
 */
#include "qvk_gui_pictures.h"

#include <cstring>

namespace QVK
{
    namespace
    {
        // A frames pack: "QVKF", version, frame count, frame width and height,
        // then count + 1 offsets from the start, frame k's PNG between the
        // k-th and the next. Every number is 32 bits, little-endian.
        constexpr char packMagic[4] = { 'Q', 'V', 'K', 'F' };
        // The constructor rejects a pack of any other version.
        constexpr juce::uint32 packVersion = 1;
        // Magic, version, count, width and height; the offset table starts at word 5.
        constexpr int packHeaderWords = 5;

        // word counts 32-bit words, not bytes; callers must already know that bytes 4 * word to 4
        // * word + 3 lie in the data.
        juce::uint32 wordAt (const char* data, int word) { return juce::ByteOrder::littleEndianInt (data + 4 * word); }

        /** A PNG's size from its header, without decoding it. */
        bool pngSize (const char* data, int size, int& width, int& height)
        {
            static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
            // 24 bytes cover the signature, the chunk length, "IHDR" and the two big-endian sizes
            // at bytes 16 and 20.
            if (size < 24 || std::memcmp (data, signature, 8) != 0 || std::memcmp (data + 12, "IHDR", 4) != 0)
                return false;
            width = (int) juce::ByteOrder::bigEndianInt (data + 16);
            height = (int) juce::ByteOrder::bigEndianInt (data + 20);
            // A zero size is rejected, and so is one of 2^31 or more, which turns negative in the
            // int cast.
            return width > 0 && height > 0;
        }

        juce::Image decodePng (const char* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }
    } // namespace

    juce::Image PictureCache::get (const void* key, int index, const std::function<juce::Image()>& decode)
    {
        // Decoding runs inside the lock, so concurrent calls decode one at a time and one key is
        // never decoded twice at once.
        const juce::ScopedLock sl (lock);
        const auto id = std::make_pair (key, index);
        if (auto found = entries.find (id); found != entries.end())
        {
            // A hit becomes the most recently used entry.
            found->second.lastUse = ++clock;
            return found->second.image;
        }

        auto image = decode();
        // A failed decode is not cached, so the next call tries again.
        if (! image.isValid())
            return image;

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        // Counts lineStride, which may include row padding; for example, an ARGB image 100 wide
        // with a stride of 400 and 50 rows counts as 20000 bytes.
        const auto bytes = (size_t) pixels.lineStride * (size_t) image.getHeight();
        entries[id] = { image, bytes, ++clock };
        held += bytes;

        // Whatever a widget still shows stays alive in the widget's hands.
        while (held > budgetBytes && entries.size() > 1)
        {
            // A linear scan for the smallest lastUse that skips the new entry. That entry is kept
            // even if it alone is over budget, because the loop stops at one entry.
            auto oldest = entries.end();
            for (auto e = entries.begin(); e != entries.end(); ++e)
                if (e->first != id && (oldest == entries.end() || e->second.lastUse < oldest->second.lastUse))
                    oldest = e;
            held -= oldest->second.bytes;
            entries.erase (oldest);
        }
        return image;
    }

    size_t PictureCache::bytesHeld() const
    {
        const juce::ScopedLock sl (lock);
        return held;
    }

    //==========================================================================
    Picture::Picture (const char* bytes, int numBytes)
    {
        // Null or empty data leaves every member at its default.
        if (bytes == nullptr || numBytes <= 0)
            return;

        if (numBytes >= 4 * packHeaderWords && std::memcmp (bytes, packMagic, 4) == 0)
        {
            const auto count = (int) wordAt (bytes, 2);
            const auto frameWidth = (int) wordAt (bytes, 3);
            const auto frameRows = (int) wordAt (bytes, 4);
            // The end of the offset table, in 64 bits so a huge count cannot overflow. For count 3
            // it is 4 * (5 + 3 + 1) = 36.
            const auto tableEnd = (juce::int64) 4 * (packHeaderWords + (juce::int64) count + 1);
            // count comes from an unsigned word, so values of 2^31 or more read as negative and
            // are rejected; the strip's total height must also fit in an int.
            if (wordAt (bytes, 1) != packVersion || count <= 0 || frameWidth <= 0 || frameRows <= 0 || tableEnd > numBytes
                || (juce::int64) frameRows * count > std::numeric_limits<int>::max())
                return;

            // Each frame's bytes lie after the table, in order, inside the pack.
            juce::int64 previous = tableEnd;
            // All count + 1 offsets must not decrease, must start at or after the table and must
            // end within the data. This puts frame k's bytes, from offset k to offset k + 1,
            // inside the pack, and decodeFrame relies on it.
            for (int k = 0; k <= count; ++k)
            {
                const auto offset = (juce::int64) wordAt (bytes, packHeaderWords + k);
                if (offset < previous || offset > numBytes)
                    return;
                previous = offset;
            }

            data = bytes;
            size = numBytes;
            frames = count;
            frameHeight = frameRows;
            width = frameWidth;
            // height is the whole strip; frames being nonzero is what marks a pack from here on.
            height = frameRows * count;
            return;
        }

        data = bytes;
        size = numBytes;
        if (! pngSize (bytes, numBytes, width, height))
        {
            // Not a PNG: its size only shows once decoded.
            const auto whole = decodeWhole();
            // Decodes at once, which also fills the cache; undecodable bytes leave both sizes at
            // 0.
            width = whole.getWidth();
            height = whole.getHeight();
        }
    }

    // Already decoded: the image is held here, and data stays null, so the cache is never used.
    Picture::Picture (const juce::Image& decoded)
        : width (decoded.getWidth())
        , height (decoded.getHeight())
        , image (decoded)
    {
    }

    Picture& Picture::operator= (const Picture& other)
    {
        // Every picture shares the one cache; only what it shows changes.
        data = other.data;
        size = other.size;
        width = other.width;
        height = other.height;
        frames = other.frames;
        frameHeight = other.frameHeight;
        image = other.image;
        return *this;
    }

    juce::Image Picture::decodeWhole() const
    {
        // Index -1 keeps the whole-file entry apart from frame entries of the same bytes.
        return cache->get (data, -1, [this] { return decodePng (data, size); });
    }

    juce::Image Picture::decodeFrame (int index) const
    {
        return cache->get (data, index,
                           [this, index]
                           {
                               // index must lie in 0 to frames - 1; the constructor already
                               // checked both offsets.
                               const auto from = wordAt (data, packHeaderWords + index);
                               const auto to = wordAt (data, packHeaderWords + index + 1);

                               // JUCE's PNG reader cannot recover from a file that is not
                               // one: only a PNG of the frame's size goes to it.
                               int w = 0, h = 0;
                               // A frame of the wrong size gives an invalid image, so toImage
                               // returns nothing and the cache does not store it.
                               if (! pngSize (data + from, (int) (to - from), w, h) || w != width || h != frameHeight)
                                   return juce::Image();
                               juce::MemoryInputStream in (data + from, (size_t) (to - from), false);
                               return juce::PNGImageFormat().decodeImage (in);
                           });
    }

    juce::Image Picture::getSection (juce::Rectangle<int> area) const
    {
        if (! isValid())
            return {};
        if (image.isValid())
            return image.getClippedImage (area);
        if (frames == 0)
            return decodeWhole().getClippedImage (area);

        // Cut to the picture first; nothing left means an empty image.
        area = area.getIntersection ({ width, height });
        if (area.isEmpty())
            return {};

        // The frame is chosen from the area's top edge. With frameHeight 64, y 130 and height 60,
        // that is frame 2 (rows 128 to 191): the area fits, so only frame 2 is decoded and clipped
        // from row 2. With y 100 and height 60, the area spans two frames and falls through.
        const int index = area.getY() / frameHeight;
        const juce::Rectangle<int> frame (0, index * frameHeight, width, frameHeight);
        if (frame.contains (area))
            return decodeFrame (index).getClippedImage (area.translated (0, -frame.getY()));
        // Decodes every frame; each one is cached, but the assembled strip is not.
        return toImage().getClippedImage (area);
    }

    juce::Image Picture::toImage() const
    {
        if (! isValid())
            return {};
        if (image.isValid())
            return image;
        if (frames == 0)
            return decodeWhole();

        juce::Image whole;
        for (int k = 0; k < frames; ++k)
        {
            const auto frame = decodeFrame (k);
            if (! frame.isValid())
                return {};
            if (! whole.isValid())
                whole = juce::Image (frame.getFormat(), width, height, true);

            // Byte for byte: drawing it in would blend and round.
            const auto same = frame.convertedToFormat (whole.getFormat());
            const juce::Image::BitmapData from (same, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (whole, 0, k * frameHeight, width, frameHeight, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < frameHeight; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (width * from.pixelStride));
        }
        return whole;
    }

    bool Picture::writePack (const juce::Image& strip, int count, juce::OutputStream& out)
    {
        // The height must split evenly; 300 rows in 5 frames gives 60 rows each, and 301 rows is
        // rejected.
        if (! strip.isValid() || count <= 0 || strip.getHeight() % count != 0)
            return false;

        const int frameRows = strip.getHeight() / count;
        // Every frame is encoded before anything is written, so the offsets are known and a failed
        // encode leaves out untouched.
        std::vector<juce::MemoryBlock> pngs ((size_t) count);
        juce::PNGImageFormat png;
        for (int k = 0; k < count; ++k)
        {
            // Each frame's rows are written as the whole strip's would be, so
            // they decode to the very same pixels.
            juce::MemoryOutputStream frame (pngs[(size_t) k], false);
            if (! png.writeImageToStream (strip.getClippedImage ({ 0, k * frameRows, strip.getWidth(), frameRows }), frame))
                return false;
        }

        // OutputStream::writeInt writes little-endian, which matches wordAt.
        bool ok = out.write (packMagic, 4) && out.writeInt ((int) packVersion) && out.writeInt (count) && out.writeInt (strip.getWidth())
                  && out.writeInt (frameRows);
        // The first frame starts right after the table; for count 5 that is 4 * (5 + 5 + 1) = 44.
        auto offset = (juce::uint64) 4 * (packHeaderWords + (juce::uint64) count + 1);
        for (int k = 0; k <= count && ok; ++k)
        {
            ok = offset <= 0xffffffffu && out.writeInt ((int) (juce::uint32) offset);
            // The final offset is written without adding, so it equals the pack's total size.
            if (k < count)
                offset += pngs[(size_t) k].getSize();
        }
        // After a failure, out keeps whatever was already written, and the result is false.
        for (const auto& frame : pngs)
            ok = ok && out.write (frame.getData(), frame.getSize());
        return ok;
    }
} // namespace QVK
