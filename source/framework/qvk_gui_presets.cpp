#include "qvk_gui_presets.h"

#include "qvk_base_processor.h"
#include "qvk_gui_editor.h"

namespace QVK
{
    void writePresetFile (const juce::File& file, BaseEditor& editor)
    {
        file.replaceWithText ("Preset for " + editor.processor.getName() + "\n\n");

        for (auto* knob : editor.knobs)
        {
            file.appendText (knob->getComponentID() + ": " + juce::String (knob->getValue()));
            file.appendText ("\n");
        }

        for (auto* toggle : editor.toggles)
        {
            const int state = toggle->getToggleState() ? 1 : 0;
            juce::String choice;
            if (auto* parameter =
                    dynamic_cast<juce::AudioParameterChoice*> (editor.processor.valueTreeState.getParameter (toggle->getComponentID())))
                if (state < parameter->choices.size())
                    choice = parameter->choices[state];

            file.appendText (toggle->getComponentID() + ": " + juce::String (state) + " " + choice);
            file.appendText ("\n");
        }
    }

    //==========================================================================
    PresetManager::PresetManager (BaseProcessor& owner)
        : processor (owner)
    {
        comboBox.setTextWhenNothingSelected ("No preset Selected");
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            comboBox.addItem (processor.presets[(size_t) i].name, processor.presets[(size_t) i].index + 1);

        comboBox.onChange = [this] { selectionChanged(); };
        addAndMakeVisible (comboBox);
    }

    PresetManager::~PresetManager() = default;

    void PresetManager::resized() { comboBox.setBounds (getLocalBounds()); }

    void PresetManager::selectionChanged()
    {
        int index = comboBox.indexOfItemId (comboBox.getSelectedId());
        if (comboBox.getText() != comboBox.getItemText (index))
            index = -1;

        processor.setCurrentProgram (index);
    }
} // namespace QVK
