#include "qvk_gui_presets.h"

#include "qvk_base_processor.h"

namespace QVK
{
    void writePresetFile (const juce::File& file, BaseProcessor& processor)
    {
        file.replaceWithText ("Preset for " + processor.getName() + "\n\n");

        for (int index : processor.presetColumns())
        {
            const auto& id = processor.getParameterIDAt (index);
            auto* parameter = processor.valueTreeState.getParameter (id);
            if (parameter == nullptr)
                continue;

            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                file.appendText (id + ": " + juce::String (choice->getIndex()) + " " + choice->getCurrentChoiceName());
            else
                file.appendText (id + ": " + juce::String ((double) parameter->getValue()));
            file.appendText ("\n");
        }
    }

    //==========================================================================
    PresetManager::PresetManager (BaseProcessor& owner)
        : processor (owner)
    {
        comboBox.setTextWhenNothingSelected ("No preset Selected");
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            comboBox.addItem (processor.getPreset (i).name, processor.getPreset (i).index + 1);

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
