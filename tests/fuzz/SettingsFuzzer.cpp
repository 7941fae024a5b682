// libFuzzer target: the per-user settings file, with any content at all.

#include "qvk_gui_menu.h"

#include <cstdint>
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
    // As the file is read: any byte-order mark honoured, else UTF-8.
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto choices = QVK::readSettingsText (text);

    const bool allowed = (choices.knobMode == 1 || choices.knobMode == 2) && choices.knobSensitivity >= 3 && choices.knobSensitivity <= 5
                         && choices.uiSize >= 6 && choices.uiSize <= 11;
    if (! allowed)
    {
        std::fprintf (stderr, "settings fuzzer: choices %d %d %d\n", choices.knobMode, choices.knobSensitivity, choices.uiSize);
        std::abort();
    }
    return 0;
}
