#pragma once

// The editor's pictures, decoded when first shown and kept while any
// instance of the plug-in lives. A knob's positions come as a frames pack,
// one small PNG per frame: opening the editor decodes the frames it shows,
// not every position of every knob.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace QVK
{
    /** Decoded pictures, shared by every editor of the loaded plug-in, least
        recently used first to go once they hold more than the budget.
        Message thread and the hosts' editor threads; never the audio thread.
    */
    class PictureCache
    {
    public:
        static constexpr size_t budgetBytes = 24u << 20;

        PictureCache() = default;

        /** The picture decoded for that key, decoding it now if it is not held. */
        juce::Image get (const void* key, int index, const std::function<juce::Image()>& decode);

        size_t bytesHeld() const;

    private:
        struct Entry
        {
            juce::Image image;
            size_t bytes = 0;
            juce::uint64 lastUse = 0;
        };

        juce::CriticalSection lock;
        std::map<std::pair<const void*, int>, Entry> entries;
        size_t held = 0;
        juce::uint64 clock = 0;

        JUCE_DECLARE_NON_COPYABLE (PictureCache)
    };

    //==========================================================================
    /** A picture of a resource table: PNG bytes, or a frames pack holding
        equal frames stacked vertically. Its size is known without decoding;
        its pixels are decoded on first use and kept in the PictureCache.
        Cheap to copy. An invalid picture has no size and no pixels.
    */
    class Picture
    {
    public:
        Picture() = default;

        /** Bytes that live as long as the module, as a resource table's do. */
        Picture (const char* data, int size);

        /** A picture already decoded, as a tool draws one. */
        explicit Picture (const juce::Image& image);

        Picture (const Picture&) = default;
        Picture& operator= (const Picture& other);

        bool isValid() const noexcept { return width > 0 && height > 0; }

        /** In pixels; a pack's frames count as stacked. */
        int getWidth() const noexcept { return width; }
        int getHeight() const noexcept { return height; }

        /** The pixels of an area. An area inside one frame of a pack decodes
            that frame only.
        */
        juce::Image getSection (juce::Rectangle<int> area) const;

        /** The whole picture, every frame decoded. */
        juce::Image toImage() const;

        /** A strip of `frames` equal frames stacked vertically, each written as
            a PNG of its own.
        */
        static bool writePack (const juce::Image& strip, int frames, juce::OutputStream& out);

    private:
        juce::Image decodeWhole() const;
        juce::Image decodeFrame (int index) const;

        const char* data = nullptr;
        int size = 0;
        int width = 0, height = 0;
        int frames = 0;      // of a pack; 0 for a single picture
        int frameHeight = 0; // of a pack
        juce::Image image;   // a picture given decoded
        juce::SharedResourcePointer<PictureCache> cache;
    };
} // namespace QVK
