/*
 * Builds Corvel's front panel on the shared editor base: the constructor creates each control from
 * its panel picture and place, hands it to the base with addToggle, addKnob or addMeter together
 * with the parameter or meter it shows, then fixes the keyboard order. Only the right-button
 * handlers reach the processor directly, setting its gain link flag.
 */
#include "CorvelEditor.h"

#include "CorvelPanel.h"

CorvelEditor::CorvelEditor (CorvelProcessor& p)
    : QVK::BaseEditor (p, CorvelPanel::look())
{
    using Panel = CorvelPanel;

    auto* highPassSwitch = new QVK::Toggle (Panel::picture (Panel::highPass.picture), Panel::highPass.bounds);
    highPassSwitch->invertFrames = true;
    highPassSwitch->setNumColumns (2);
    highPassSwitch->setColumn (0);
    addToggle (highPassSwitch, CorvelParameters::highPass);

    auto* phaseSwitch = new QVK::Toggle (Panel::picture (Panel::phase.picture), Panel::phase.bounds);
    phaseSwitch->invertFrames = true;
    phaseSwitch->setNumColumns (2);
    phaseSwitch->setColumn (0);
    addToggle (phaseSwitch, CorvelParameters::phase);

    auto* powerSwitch = new QVK::Toggle (Panel::picture (Panel::power.picture), Panel::power.bounds);
    powerSwitch->invertFrames = true;
    addToggle (powerSwitch, CorvelParameters::power);

    // The link is a plain flag of the processor's; it outlives the editor.
    auto linkOn = [&p] { p.setGainLinked (true); };
    auto linkOff = [&p] { p.setGainLinked (false); };

    // Every knob gets the panel's key steps, so the arrow and page keys move all three knobs by
    // the same share of their range.
    auto knob = [] (const Panel::Control& control)
    {
        auto* k = new QVK::Knob (Panel::picture (control.picture), control.bounds);
        k->setKeySteps (Panel::smallKeyStep, Panel::largeKeyStep);
        return k;
    };

    auto* gainKnob = knob (Panel::gain);
    addKnob (gainKnob, CorvelParameters::gain);
    // Press sets the link and release clears it, so Gain and Trim stay coupled only while the
    // button is held; Trim shares the same two handlers.
    gainKnob->onRightMouseDown = linkOn;
    gainKnob->onRightMouseUp = linkOff;

    auto* shelfKnob = knob (Panel::highShelf);
    addKnob (shelfKnob, CorvelParameters::highShelfGain);

    auto* trimKnob = knob (Panel::trim);
    addKnob (trimKnob, CorvelParameters::trimGain);
    trimKnob->onRightMouseDown = linkOn;
    trimKnob->onRightMouseUp = linkOff;

    addMeter (new QVK::ImageMeter (Panel::picture (Panel::lamp.picture), Panel::lampFrames, Panel::lamp.bounds), 0);

    // The keyboard walks the panel from left to right, then the footer.
    juce::Component* focusOrder[] = { gainKnob,  trimKnob,     highPassSwitch, phaseSwitch,   powerSwitch,
                                      shelfKnob, &aboutButton, &bannerButton,  &presetArea(), &settingsButton };
    // Orders start at 1, since JUCE treats an explicit focus order of 0 as none.
    for (int i = 0; i < (int) std::size (focusOrder); ++i)
        focusOrder[i]->setExplicitFocusOrder (i + 1);
}

CorvelEditor::~CorvelEditor() = default;
