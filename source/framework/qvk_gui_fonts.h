#pragma once

// Typefaces from the fonts in the resource tables.

#include <juce_graphics/juce_graphics.h>

namespace QVK
{
    /** A typeface from font file bytes that live as long as the module.

        On Linux, JUCE reads every font installed on the machine before it
        makes the first typeface of a process: tens of milliseconds here,
        seconds on a machine with thousands of fonts, all while the host
        waits for the editor. This one reads the given font only, and draws
        its glyphs exactly as JUCE's would. Elsewhere it is JUCE's own.
    */
    juce::Typeface::Ptr embeddedTypeface (const void* data, size_t size);

    /** The embedded faces, each read when first asked for and shared while
        anything holds this: every instance of the plug-in does, so every
        editor of a loaded plug-in draws with the same two typefaces.
    */
    class EmbeddedFonts
    {
    public:
        EmbeddedFonts() = default;

        juce::Font regular (float height);
        juce::Font bold (float height);

    private:
        juce::CriticalSection lock;
        juce::Typeface::Ptr regularFace, boldFace;

        JUCE_DECLARE_NON_COPYABLE (EmbeddedFonts)
    };

    namespace Look
    {
        juce::Font regularFont (float height);
        juce::Font boldFont (float height);
    } // namespace Look
} // namespace QVK
