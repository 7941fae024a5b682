#pragma once

// What reading a settings file from anywhere must always end with, shared by
// the fuzz target and the regression tests of its findings.

#include "qvk_gui_menu.h"

namespace settingscheck
{
    /** Each of the three choices at one of its allowed values. */
    inline bool allowed (const QVK::SettingsChoices& choices)
    {
        return (choices.knobMode == 1 || choices.knobMode == 2) && choices.knobSensitivity >= 3 && choices.knobSensitivity <= 5
               && choices.uiSize >= 6 && choices.uiSize <= 11;
    }
} // namespace settingscheck
