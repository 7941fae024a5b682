// libFuzzer target: the per-user settings file, with any content at all.

#include "FuzzTarget.h"
#include "SettingsCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As the file is read: any byte-order mark honoured, else UTF-8.
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto choices = QVK::readSettingsText (text);

    if (! settingscheck::allowed (choices))
    {
        std::fprintf (stderr, "settings fuzzer: choices %d %d %d\n", choices.knobMode, choices.knobSensitivity, choices.uiSize);
        std::abort();
    }
    return 0;
}
