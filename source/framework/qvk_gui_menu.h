#pragma once

// The editor's settings menu and the per-user settings file it writes.

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVK
{
    class BaseEditor;

    /** The three choices the settings file holds, as menu item IDs. */
    struct SettingsChoices
    {
        int knobMode = 1;
        int knobSensitivity = 3;
        int uiSize = 8;
    };

    /** Reads the settings file; anything missing or not recognised reads as
        that key's default. Never writes.
    */
    SettingsChoices readSettingsFile (const juce::File& file);

    /** The same, from the file's text. */
    SettingsChoices readSettingsText (const juce::String& text);

    /** The settings pop-up: knob mode, sensitivity and GUI size, and a few
        commands. It owns the in-memory settings and writes them to the file.
    */
    class Menu
    {
    public:
        enum MenuChoice
        {
            linear = 1,
            circular = 2,
            normal = 3,
            medium = 4,
            low = 5,
            sizeXS = 6,
            sizeS = 7,
            sizeM = 8,
            sizeL = 9,
            sizeXL = 10,
            sizeXXL = 11,
            checkForUpdates = 12,
            openManual = 13,
            showAbout = 14,
            showInfo = 15,
            savePresetItem = 16
        };

        Menu (BaseEditor& owner, const juce::String& settingsPath);
        virtual ~Menu();

        /** Builds the pop-up from the current choices and opens it at the mouse. */
        void show();

        /** The pop-up with its ticks, as show() opens it. */
        juce::PopupMenu build() const;

        /** Acts on a chosen item ID; 0 (dismissed) does nothing. */
        void handleResult (int result);

        void setKnobMode (int choice);
        void setKnobSensitivity (int choice);
        void setUiSize (int choice);

        /** Writes the in-memory settings. The file is replaced in one move, so
            a failed write leaves the previous file as it was.
        */
        void saveSettings();
        void savePreset();

        BaseEditor& editor;
        int knobMode = linear;
        int knobSensitivity = normal;
        int uiSize = sizeM;
        std::unique_ptr<juce::DynamicObject> settings;
        juce::String settingsFilePath;

    private:
        std::unique_ptr<juce::FileChooser> chooser;

        JUCE_DECLARE_NON_COPYABLE (Menu)
    };
} // namespace QVK
