#include "CorvelEditor.h"

CorvelEditor::CorvelEditor (CorvelProcessor& p)
    : QVK::BaseEditor (p)
{
    auto* highPassSwitch = new QVK::Toggle ("ButtonHP_png", { 326, 114, 50, 54 });
    highPassSwitch->invertFrames = true;
    highPassSwitch->setNumColumns (2);
    highPassSwitch->setColumn (0);
    addToggle (highPassSwitch, CorvelParameters::highPass);

    auto* phaseSwitch = new QVK::Toggle ("ButtonPhase_png", { 375, 114, 50, 54 });
    phaseSwitch->invertFrames = true;
    phaseSwitch->setNumColumns (2);
    phaseSwitch->setColumn (0);
    addToggle (phaseSwitch, CorvelParameters::phase);

    auto* powerSwitch = new QVK::Toggle ("ButtonIn_png", { 424, 114, 50, 54 });
    powerSwitch->invertFrames = true;
    addToggle (powerSwitch, CorvelParameters::power);

    // The link is a plain flag of the processor's; it outlives the editor.
    auto linkOn = [&p] { p.gainLink->enabled = true; };
    auto linkOff = [&p] { p.gainLink->enabled = false; };

    auto* gainKnob = new QVK::Knob ("GainKnob_png", { 128, 11, 148, 148 });
    addKnob (gainKnob, CorvelParameters::gain);
    gainKnob->onRightMouseDown = linkOn;
    gainKnob->onRightMouseUp = linkOff;

    auto* shelfKnob = new QVK::Knob ("HFKnob_png", { 525, 11, 148, 148 });
    addKnob (shelfKnob, CorvelParameters::highShelfGain);

    auto* trimKnob = new QVK::Knob ("TrimKnob_png", { 362, 26, 78, 78 });
    addKnob (trimKnob, CorvelParameters::trimGain);
    trimKnob->onRightMouseDown = linkOn;
    trimKnob->onRightMouseUp = linkOff;

    addMeter (new QVK::ImageMeter ("SignalLED_png", 15, { 59, 107, 22, 22 }), 0);

    // The keyboard walks the panel from left to right, then the footer.
    juce::Component* focusOrder[] = { gainKnob,  trimKnob,     highPassSwitch, phaseSwitch,    powerSwitch,
                                      shelfKnob, &aboutButton, &bannerButton,  &settingsButton };
    for (int i = 0; i < (int) std::size (focusOrder); ++i)
        focusOrder[i]->setExplicitFocusOrder (i + 1);

    aboutButton.setBounds (680, 37, 100, 100);
    about.versionLabel.setTopLeftPosition (editorWidth - 140, 15);

    const auto choices = QVK::readSettingsFile (juce::File (menu.settingsFilePath));
    menu.setKnobMode (choices.knobMode);
    menu.setKnobSensitivity (choices.knobSensitivity);
    menu.setUiSize (choices.uiSize);
}

CorvelEditor::~CorvelEditor() = default;
