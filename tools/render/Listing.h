#pragma once

#include <juce_core/juce_core.h>

namespace render
{
    /** The programs and parameters, with ranges, defaults and typed forms. */
    juce::String listText();
} // namespace render
