// Renders Corvel's front panel as the editor draws it (the footer left off,
// a few settings turned, the lamp lit) to a PNG, or prints where a control's
// centre is in the editor and the editor's height, for scripts that click it:
//   corvel_panel <output.png>
//   corvel_panel --centre <parameter name>

#include "CorvelPanel.h"
#include "CorvelProcessor.h"

#include <iostream>

namespace
{
    void set (CorvelProcessor& processor, CorvelParameters::Index index, float value)
    {
        processor.findParameter (CorvelParameters::get (index).name)->setValueNotifyingHost (value);
    }

    /** The editor's meters show what the engine measures; here the lamp is lit by hand. */
    void lightLamps (juce::Component& parent, double level)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* meter = dynamic_cast<QVK::ImageMeter*> (child))
                meter->setValue (level);
            lightLamps (*child, level);
        }
    }

    int printCentre (const juce::String& name)
    {
        for (const auto& p : CorvelParameters::table)
        {
            if (name.equalsIgnoreCase (p.name))
            {
                const auto centre = CorvelPanel::control (p.index).bounds.getCentre();
                const int editorHeight = CorvelPanel::look().background.getHeight() / 2 + QVK::footerHeight;
                std::cout << centre.x << " " << centre.y << " " << editorHeight << "\n";
                return 0;
            }
        }
        std::cerr << "corvel_panel: no control \"" << name << "\"\n";
        return 2;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--centre")
        return printCentre (argv[2]);
    if (argc != 2)
    {
        std::cerr << "usage: corvel_panel <output.png> | --centre <parameter name>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    CorvelProcessor processor;
    using namespace CorvelParameters;
    set (processor, gain, 0.625f); // mid-frame values: frames 62, 70 and 40
    set (processor, highShelfGain, 0.705f);
    set (processor, trimGain, 0.4f);
    set (processor, highPass, 1.0f);
    set (processor, power, 1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    lightLamps (*editor, 0.72);
    // With an alpha channel, as the panel picture has always been written.
    // With an alpha channel, as the panel picture has always been written.
    const auto image = editor->createComponentSnapshot ({ 0, 0, editor->getWidth(), editor->getHeight() - QVK::footerHeight }, true, 2.0f)
                           .convertedToFormat (juce::Image::ARGB);

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
