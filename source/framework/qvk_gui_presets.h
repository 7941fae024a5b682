#pragma once

// Preset files written from the editor, and the preset selector.

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVK
{
    class BaseEditor;
    class BaseProcessor;

    /** Writes the editor's knob values and switch states as a text listing,
        replacing whatever the file held.
    */
    void writePresetFile (const juce::File& file, BaseEditor& editor);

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
