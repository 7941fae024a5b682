// libFuzzer target: a saved state from a file the user does not control,
// restored into a fresh processor that then processes one block.

#include "StateCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto problem = statecheck::check (data, size);
    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
