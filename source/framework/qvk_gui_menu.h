#pragma once

// The editor's settings menu and the per-user settings file it writes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace QVK
{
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

    /** Where the settings menu looks for a product's installed manual, in
        order: the global applications folder's Quenmark/Manuals (Program
        Files on Windows), then on Linux the XDG data folders, the user's
        before the system's (~/.local/share, /usr/local/share, /usr/share
        unless XDG_DATA_HOME and XDG_DATA_DIRS say otherwise).
    */
    juce::Array<juce::File> manualLocations (const juce::String& productName);

    /** Opens a document with the system's viewer; on Linux through
        xdg-open with the path as its one argument, never through a shell.
    */
    bool openDocument (const juce::File& document);

    /** The settings pop-up: knob mode, sensitivity and GUI size, and a few
        commands. It owns the settings, in memory and in the file; what a
        choice or a command does to an editor, the editor connects to the
        callbacks.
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

        /** Reads the choices the settings file holds; restore() applies them. */
        Menu (const juce::File& settingsFile, const juce::String& productName);
        virtual ~Menu();

        std::function<void (juce::Slider::SliderStyle)> onKnobStyle;
        std::function<void (int pixelsForFullRange)> onKnobSensitivity;
        std::function<void (float scale)> onGuiScale;
        std::function<void()> onShowAbout;
        std::function<void()> onShowInfo;
        std::function<void (const juce::File&)> onSavePreset; // the file the user chose

        /** Applies the choices the settings file held through the callbacks. */
        void restore();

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

        /** The current choices, as menu item IDs. */
        SettingsChoices getChoices() const { return { knobMode, knobSensitivity, uiSize }; }
        const juce::File& getSettingsFile() const { return settingsFile; }

    private:
        void savePreset();

        const juce::File settingsFile;
        const juce::String productName;
        SettingsChoices restored;
        int knobMode = linear;
        int knobSensitivity = normal;
        int uiSize = sizeM;
        std::unique_ptr<juce::DynamicObject> settings;
        std::unique_ptr<juce::FileChooser> chooser;

        // Pop-ups and choosers answer after they close: by then the menu may be gone.
        std::shared_ptr<Menu*> self = std::make_shared<Menu*> (this);

        JUCE_DECLARE_NON_COPYABLE (Menu)
    };
} // namespace QVK
