#pragma once

// Preset files written from the editor, and the preset bar in the footer:
// the factory programs and the user's own presets, with A/B slots.

#include "qvk_gui_readout.h"
#include "qvk_preset_store.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace QVK
{
    class BaseProcessor;

    /** Writes the processor's parameters as a text listing, in the order of
        its preset columns: knob positions 0..1, switch states with their
        choice; it replaces whatever the file held.
    */
    void writePresetFile (const juce::File& file, BaseProcessor& processor);

    /** A combo box that says when its list is about to open, so the list
        can be read afresh.
    */
    class PresetBox : public juce::ComboBox
    {
    public:
        std::function<void()> onOpen;

        void showPopup() override
        {
            if (onOpen)
                onOpen();
            juce::ComboBox::showPopup();
        }
    };

    /** A footer button that Space presses as Return does, as on the panel. */
    class FooterButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey))
            {
                triggerClick();
                return true;
            }
            return juce::TextButton::keyPressed (key);
        }
    };

    /** A drop-down of the processor's factory programs; choosing one selects
        that program, unless someone else handles the choice (onChoose, with
        the chosen item's ID).
    */
    class PresetManager : public juce::Component
    {
    public:
        explicit PresetManager (BaseProcessor& owner);
        ~PresetManager() override;

        void resized() override;

        std::function<void (int itemId)> onChoose;

        BaseProcessor& processor;
        PresetBox comboBox;

    private:
        void selectionChanged();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
    };

    /** The footer's preset bar: the programs and the user's presets in one
        list that follows whatever changes the settings (the host's program
        list, a restored state, automation), a button for saving, renaming
        and deleting the user's presets, and the A/B slots.
    */
    class PresetBar : public juce::Component, private juce::Timer, private juce::AudioProcessorParameter::Listener
    {
    public:
        PresetBar (BaseProcessor& owner, PresetStore presetStore, ReadoutColours colours);
        ~PresetBar() override;

        void resized() override;

        /** What the bar shows now: a preset's name, with " *" once a setting
            differs from it, or nothing.
        */
        juce::String shownText() const { return manager.comboBox.getText(); }

        PresetBox& presetBox() noexcept { return manager.comboBox; }

        /** The controls in the keyboard's order. */
        juce::Array<juce::Component*> controls();

        /** Item IDs of the user's presets start here. */
        static constexpr int firstUserItem = 1001;

        /** What the actions button offers, as its menu's item IDs. */
        enum Action
        {
            saveNew = 1,
            saveOver,
            renameCurrent,
            deleteCurrent,
            showFolder
        };
        void perform (Action action);

        /** Message thread: the list read afresh, the text brought up to date. */
        void refresh();

    private:
        void timerCallback() override;
        void parameterValueChanged (int, float) override { settingsMoved = true; }
        void parameterGestureChanged (int, bool) override {}

        void rebuildList();
        void updateText();
        void choose (int itemId);
        void showActions();
        const PresetStore::Preset* chosenUserPreset() const;
        void askName (const juce::String& title, const juce::String& initial, std::function<void (const juce::String&)> then);
        void tell (const juce::String& message);
        void saveAs (const juce::String& name, bool replace);

        /** The footer's look: the panel's plate, ink and accent. */
        struct Look : juce::LookAndFeel_V4
        {
            explicit Look (ReadoutColours colours);
            juce::Font getComboBoxFont (juce::ComboBox&) override;
            juce::Font getPopupMenuFont() override;
            juce::Font getTextButtonFont (juce::TextButton&, int) override;
            void drawComboBox (juce::Graphics&, int width, int height, bool down, int, int, int, int, juce::ComboBox&) override;
            void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool over, bool down) override;
            juce::Font font;
        };

        BaseProcessor& processor;
        PresetStore store;
        PresetStore::Listing listing;
        Look look;
        PresetManager manager;
        FooterButton actions{ juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) }, slotA{ "A" }, slotB{ "B" }, copy;
        std::unique_ptr<juce::AlertWindow> dialog;
        std::atomic<bool> settingsMoved{ true };
        int seenGeneration = -1;
        bool focusAfterDialog = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
    };
} // namespace QVK
