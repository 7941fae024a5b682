#pragma once

// File names as the system has them: any bytes but "/" and NUL, UTF-8 or
// not. They stay bytes (std::filesystem::path) from the command line to the
// system calls; only what is shown to a person becomes text.

#include <juce_core/juce_core.h>

#include <filesystem>

namespace render
{
    /** A name as it may go to a terminal or into a one-line-per-file listing:
        UTF-8 shown as it is, control characters escaped (\t, \n, \x1b) and
        every byte that is not UTF-8 as \xNN, so no name is lost or garbled.
    */
    juce::String shown (const std::filesystem::path& name);

    /** Text with control characters escaped, as shown() does for names. */
    juce::String printable (const juce::String& text);

    /** The columns text takes on a terminal: wide (CJK, most emoji) characters
        two, combining marks none.
    */
    int terminalColumns (const juce::String& text);

    /** The longest start of text that fits `columns`, padded with spaces to
        exactly that width.
    */
    juce::String fitColumns (const juce::String& text, int columns);
} // namespace render
