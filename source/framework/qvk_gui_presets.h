#pragma once

// Preset files written from the editor, and the preset selector.

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVK
{
    class BaseProcessor;

    /** Writes the processor's parameters as a text listing, in the order of
        its preset columns: knob positions 0..1, switch states with their
        choice; it replaces whatever the file held.
    */
    void writePresetFile (const juce::File& file, BaseProcessor& processor);

    /** A drop-down of the processor's factory programs. */
    class PresetManager : public juce::Component
    {
    public:
        explicit PresetManager (BaseProcessor& owner);
        ~PresetManager() override;

        void resized() override;

        BaseProcessor& processor;
        juce::ComboBox comboBox;

    private:
        void selectionChanged();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
    };
} // namespace QVK
