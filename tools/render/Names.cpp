/*
 * Turns file names and messages into text a terminal shows safely, and measures and fits text in
 * terminal columns. shown decodes a name's raw bytes as UTF-8 and writes each byte that is not
 * valid UTF-8 as \xNN; printable does the same escaping for text that is already decoded. Both go
 * through appendShown, which escapes control characters. terminalColumns and fitColumns count
 * every character through columnsOf.
 */
#include "Names.h"

namespace render
{
    namespace
    {
        void appendShown (juce::String& out, juce::juce_wchar c)
        {
            // Tab, newline and carriage return get their backslash forms; other C0 controls, DEL
            // and C1 controls become \xNN, so ESC (0x1b) is written "\x1b".
            if (c == '\t')
                out << "\\t";
            else if (c == '\n')
                out << "\\n";
            else if (c == '\r')
                out << "\\r";
            else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
                out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else
                out << juce::String::charToString (c);
        }

        /** The code point of a well-formed UTF-8 sequence at `p`, and its
            length; length 0 where the bytes are not UTF-8 (overlong forms,
            surrogates and stray continuation bytes included).
        */
        std::pair<juce::juce_wchar, int> decodeUtf8 (const unsigned char* p, size_t left)
        {
            const unsigned char b = p[0];
            if (b < 0x80)
                return { b, 1 };
            // The lead byte gives the length; continuation bytes 0x80 to 0xbf and the overlong
            // leads 0xc0 and 0xc1 give 0.
            int length = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 0;
            if (length == 0 || (size_t) length > left)
                return { 0, 0 };
            // 0x7f >> length leaves the lead byte's payload bits: 0x1f for 2 bytes, 0x0f for 3,
            // 0x07 for 4. For "é" (c3 a9): 0x03, then (0x03 << 6) | 0x29 = 0xe9.
            juce::juce_wchar c = b & (0x7f >> length);
            for (int i = 1; i < length; ++i)
            {
                if ((p[i] & 0xc0) != 0x80)
                    return { 0, 0 };
                c = (c << 6) | (p[i] & 0x3f);
            }
            // The smallest code point each length may carry; a smaller one is an overlong form,
            // e.g. e0 80 80 decodes to 0, below 0x800.
            const juce::juce_wchar smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            if (c < smallest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
                return { 0, 0 };
            return { c, length };
        }

        bool within (juce::juce_wchar c, std::initializer_list<std::pair<juce::juce_wchar, juce::juce_wchar>> ranges)
        {
            for (const auto& [first, last] : ranges)
                if (c >= first && c <= last)
                    return true;
            return false;
        }

        /** Unicode's East Asian Wide and Fullwidth blocks and the emoji shown
            as pictures, which terminals draw two columns wide.
        */
        int columnsOf (juce::juce_wchar c)
        {
            // Zero width: combining marks, zero-width space, joiners, direction marks and
            // variation selectors.
            if (c == 0x200b
                || within (c, { { 0x0300, 0x036f },
                                { 0x0483, 0x0489 },
                                { 0x0591, 0x05bd },
                                { 0x0610, 0x061a },
                                { 0x064b, 0x065f },
                                { 0x0e31, 0x0e31 },
                                { 0x0e34, 0x0e3a },
                                { 0x1ab0, 0x1aff },
                                { 0x1dc0, 0x1dff },
                                { 0x200c, 0x200f },
                                { 0x20d0, 0x20ff },
                                { 0xfe00, 0xfe0f },
                                { 0xfe20, 0xfe2f },
                                { 0xe0100, 0xe01ef } }))
                return 0;
            if (within (c, { { 0x1100, 0x115f },   { 0x231a, 0x231b },   { 0x2329, 0x232a },   { 0x23e9, 0x23ec },   { 0x23f0, 0x23f0 },
                             { 0x23f3, 0x23f3 },   { 0x25fd, 0x25fe },   { 0x2614, 0x2615 },   { 0x2648, 0x2653 },   { 0x267f, 0x267f },
                             { 0x2693, 0x2693 },   { 0x26a1, 0x26a1 },   { 0x26aa, 0x26ab },   { 0x26bd, 0x26be },   { 0x26c4, 0x26c5 },
                             { 0x26ce, 0x26ce },   { 0x26d4, 0x26d4 },   { 0x26ea, 0x26ea },   { 0x26f2, 0x26f3 },   { 0x26f5, 0x26f5 },
                             { 0x26fa, 0x26fa },   { 0x26fd, 0x26fd },   { 0x2705, 0x2705 },   { 0x270a, 0x270b },   { 0x2728, 0x2728 },
                             { 0x274c, 0x274c },   { 0x274e, 0x274e },   { 0x2753, 0x2755 },   { 0x2757, 0x2757 },   { 0x2795, 0x2797 },
                             { 0x27b0, 0x27b0 },   { 0x27bf, 0x27bf },   { 0x2b1b, 0x2b1c },   { 0x2b50, 0x2b50 },   { 0x2b55, 0x2b55 },
                             { 0x2e80, 0x303e },   { 0x3041, 0x33ff },   { 0x3400, 0x4dbf },   { 0x4e00, 0x9fff },   { 0xa000, 0xa4cf },
                             { 0xa960, 0xa97f },   { 0xac00, 0xd7a3 },   { 0xf900, 0xfaff },   { 0xfe10, 0xfe19 },   { 0xfe30, 0xfe6f },
                             { 0xff00, 0xff60 },   { 0xffe0, 0xffe6 },   { 0x1f004, 0x1f004 }, { 0x1f0cf, 0x1f0cf }, { 0x1f18e, 0x1f18e },
                             { 0x1f191, 0x1f19a }, { 0x1f200, 0x1f251 }, { 0x1f300, 0x1f64f }, { 0x1f680, 0x1f6ff }, { 0x1f7e0, 0x1f7eb },
                             { 0x1f90c, 0x1f9ff }, { 0x1fa70, 0x1faff }, { 0x20000, 0x3fffd } }))
                return 2;
            return 1;
        }
    } // namespace

    juce::String shown (const std::filesystem::path& name)
    {
        const auto& bytes = name.native();
        const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
        juce::String out;
        for (size_t i = 0; i < bytes.size();)
        {
            const auto [c, length] = decodeUtf8 (p + i, bytes.size() - i);
            if (length == 0)
            {
                // Only the one bad byte is escaped and decoding resumes at the next, so the bytes
                // after it still show as text.
                out << "\\x" << juce::String::toHexString ((int) p[i]).paddedLeft ('0', 2);
                ++i;
                continue;
            }
            appendShown (out, c);
            i += (size_t) length;
        }
        return out;
    }

    juce::String printable (const juce::String& text)
    {
        juce::String out;
        for (auto c : text)
            appendShown (out, c);
        return out;
    }

    int terminalColumns (const juce::String& text)
    {
        int columns = 0;
        for (auto c : text)
            columns += columnsOf (c);
        return columns;
    }

    juce::String fitColumns (const juce::String& text, int columns)
    {
        juce::String out;
        int used = 0;
        for (auto c : text)
        {
            // Stops at the first character that would overrun, so a wide one at the edge is left
            // out and spaces fill the rest: "日本語" in 5 columns gives two characters (4 columns)
            // and one space.
            const int w = columnsOf (c);
            if (used + w > columns)
                break;
            out << juce::String::charToString (c);
            used += w;
        }
        return out + juce::String::repeatedString (" ", columns - used);
    }
} // namespace render
