#pragma once

// What both fuzz targets need before their first input. Included by exactly
// one file per target, since it defines libFuzzer's start-up hook.

#include <juce_events/juce_events.h>

#include <cstdint>

// libFuzzer's entry points, declared as its own header would.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never destroyed: at exit the static objects JUCE's shutdown needs are
    // already gone.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    return 0;
}
