// libFuzzer target: a saved state from a file the user does not control,
// restored into a fresh processor that then processes one block.

#include "FuzzTarget.h"
#include "StateCheck.h"

#include <cstdio>
#include <cstdlib>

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
