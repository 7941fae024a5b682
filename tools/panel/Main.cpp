// Renders the assembled front panel (background and widgets at their
// product positions, default settings, lamp lit) to a PNG:
//   corvel_panel <output.png>

#include "CorvelPanel.h"

#include <iostream>

namespace
{
    struct Panel : juce::Component
    {
        Panel()
        {
            setSize (800, 169);
            for (auto* c : std::initializer_list<juce::Component*>{ &gain, &shelf, &trim, &highPass, &phase, &power, &lamp })
                addAndMakeVisible (c);

            for (auto* knob : { &gain, &shelf, &trim })
            {
                knob->setRange (0.0, 1.0);
                knob->setValue (0.5, juce::dontSendNotification);
            }
            gain.setValue (0.62, juce::dontSendNotification);
            shelf.setValue (0.7, juce::dontSendNotification);
            trim.setValue (0.4, juce::dontSendNotification);

            for (auto* toggle : { &highPass, &phase, &power })
                toggle->invertFrames = true;
            highPass.setNumColumns (2);
            phase.setNumColumns (2);
            power.setToggleState (true, juce::dontSendNotification);
            highPass.setToggleState (true, juce::dontSendNotification);
            lamp.setValue (0.72);
        }

        void paint (juce::Graphics& g) override { g.drawImage (background, getLocalBounds().toFloat()); }

        juce::Image background = CorvelPanel::picture ("Background_png").toImage();
        QVK::Knob gain{ CorvelPanel::picture (CorvelPanel::gain.picture), CorvelPanel::gain.bounds };
        QVK::Knob shelf{ CorvelPanel::picture (CorvelPanel::highShelf.picture), CorvelPanel::highShelf.bounds };
        QVK::Knob trim{ CorvelPanel::picture (CorvelPanel::trim.picture), CorvelPanel::trim.bounds };
        QVK::Toggle highPass{ CorvelPanel::picture (CorvelPanel::highPass.picture), CorvelPanel::highPass.bounds };
        QVK::Toggle phase{ CorvelPanel::picture (CorvelPanel::phase.picture), CorvelPanel::phase.bounds };
        QVK::Toggle power{ CorvelPanel::picture (CorvelPanel::power.picture), CorvelPanel::power.bounds };
        QVK::ImageMeter lamp{ CorvelPanel::picture (CorvelPanel::lamp.picture), CorvelPanel::lampFrames, CorvelPanel::lamp.bounds };
    };
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvel_panel <output.png>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Panel panel;
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f);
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
