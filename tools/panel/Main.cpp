// Renders the assembled front panel (background and widgets at their
// product positions, default settings, lamp lit) to a PNG:
//   corvel_panel <output.png>

#include <qvk_gui.h>

#include <PluginBinaryData.h>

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

        juce::Image background = juce::ImageCache::getFromMemory (PluginBinaryData::Background_png, PluginBinaryData::Background_pngSize);
        QVK::Knob gain{ "GainKnob_png", { 128, 11, 148, 148 } };
        QVK::Knob shelf{ "HFKnob_png", { 525, 11, 148, 148 } };
        QVK::Knob trim{ "TrimKnob_png", { 362, 26, 78, 78 } };
        QVK::Toggle highPass{ "ButtonHP_png", { 326, 114, 50, 54 } };
        QVK::Toggle phase{ "ButtonPhase_png", { 375, 114, 50, 54 } };
        QVK::Toggle power{ "ButtonIn_png", { 424, 114, 50, 54 } };
        QVK::ImageMeter lamp{ "SignalLED_png", 15, { 59, 107, 22, 22 } };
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
