/*
 * Provides a floating value label and a focus ring for a panel's controls, both laid out in their
 * parent's coordinates and taking no mouse clicks. ValueReadout watches sliders and buttons:
 * pointer enter, press, drag and wheel show the text made by that control's callback. Value
 * changes update the label only while it shows that control. Leaving or releasing starts a holdMs
 * timer, which hides the label unless the pointer is back or a drag is under way. FocusMark
 * follows the desktop's keyboard focus and rings the focused control, with a circle for sliders
 * and a rounded box for everything else.
 */
#include "qvk_gui_readout.h"

#include "qvk_gui.h"
#include "qvk_gui_fonts.h"

namespace QVK
{
    //==========================================================================
    ValueReadout::ValueReadout()
        : font (Look::boldFont (18.0f))
    {
        // Clicks pass through to the controls underneath, and staying on top keeps the label above
        // its sibling controls.
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
        setVisible (false);
    }

    ValueReadout::~ValueReadout()
    {
        // Every watched control is still used here, so each must outlive the readout.
        for (auto& w : watched)
        {
            w.control->removeMouseListener (this);
            w.stopListening();
        }
    }

    void ValueReadout::watch (juce::Slider& control, std::function<juce::String()> textOfValue)
    {
        // With `false`, the readout hears only the control itself, not its child components.
        control.addMouseListener (this, false);
        control.addListener (this);
        // stopListening keeps the control's own type, so the destructor calls the right
        // removeListener overload.
        watched.push_back ({ &control, std::move (textOfValue), [this, &control] { control.removeListener (this); } });
    }

    void ValueReadout::watch (juce::Button& control, std::function<juce::String()> textOfState)
    {
        control.addMouseListener (this, false);
        control.addListener (this);
        watched.push_back ({ &control, std::move (textOfState), [this, &control] { control.removeListener (this); } });
    }

    std::function<juce::String()>* ValueReadout::textFor (juce::Component& control)
    {
        for (auto& w : watched)
            if (w.control == &control)
                return &w.text;
        return nullptr;
    }

    void ValueReadout::mouseEnter (const juce::MouseEvent& e)
    {
        hovered = e.eventComponent;
        show (*e.eventComponent);
    }

    void ValueReadout::mouseExit (const juce::MouseEvent& e)
    {
        // Hover and drag are tracked apart. Leaving a knob mid-drag keeps the label up, and the
        // later mouseUp, with the pointer no longer over it, starts the hide timer.
        if (hovered == e.eventComponent)
            hovered = nullptr;
        if (dragged != e.eventComponent)
            hideSoon();
    }

    void ValueReadout::mouseDown (const juce::MouseEvent& e)
    {
        dragged = e.eventComponent;
        show (*e.eventComponent);
    }

    void ValueReadout::mouseDrag (const juce::MouseEvent& e) { show (*e.eventComponent); }

    void ValueReadout::mouseUp (const juce::MouseEvent& e)
    {
        dragged = nullptr;
        if (hovered != e.eventComponent)
            hideSoon();
    }

    // With the pointer resting on the control, wheel moves keep the label up; otherwise it shows
    // and then goes after holdMs.
    void ValueReadout::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) { flash (*e.eventComponent); }

    void ValueReadout::flash (juce::Component& control)
    {
        show (control);
        if (hovered != &control && dragged != &control)
            hideSoon();
    }

    void ValueReadout::sliderValueChanged (juce::Slider* slider) { refresh (*slider); }
    void ValueReadout::buttonStateChanged (juce::Button* button) { refresh (*button); }

    void ValueReadout::refresh (juce::Component& control)
    {
        // Only the control already shown is updated, so automation moving other controls does not
        // pop the label up.
        if (shown == &control && isVisible())
            show (control);
    }

    void ValueReadout::show (juce::Component& control)
    {
        auto* textOf = textFor (control);
        // Without a parent there is nowhere to lay the label out, and an unwatched control has no
        // text.
        if (textOf == nullptr || getParentComponent() == nullptr)
            return;

        // Stopping the timer cancels any pending hide.
        stopTimer();
        shown = &control;
        text = (*textOf)();

        // Below the control when there is room on the panel; a large knob
        // has it over its own title instead, a small control above it.
        const auto area = getParentComponent()->getLocalArea (control.getParentComponent(), control.getBounds());
        const int height = 22;
        const int width = (int) std::ceil (font.getStringWidthFloat (text)) + 16;
        const int panelBottom = getParentComponent()->getHeight() - footerHeight;
        int y = area.getBottom() + 2;
        // With panelBottom at 460, a 40 px control at y 400..440 would put the label at 442..464.
        // The label goes above it instead, at 376. A 120 px knob at 320..440 keeps it inside its
        // own bottom, at 414.
        if (y + height > panelBottom)
            y = area.getHeight() >= 100 ? area.getBottom() - height - 4 : area.getY() - height - 2;

        setBounds (juce::Rectangle<int> (width, height).withCentre ({ area.getCentreX(), 0 }).withY (y));
        setVisible (true);
        repaint();
    }

    void ValueReadout::hideSoon() { startTimer (holdMs); }

    void ValueReadout::timerCallback()
    {
        // The timer runs once per hideSoon. If the pointer came back or a drag started meanwhile,
        // the label stays.
        stopTimer();
        if (shown != nullptr && (hovered == shown || dragged == shown))
            return;
        setVisible (false);
        shown = nullptr;
    }

    void ValueReadout::paint (juce::Graphics& g)
    {
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (colours.plate.withAlpha (0.94f));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (colours.accent);
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
        g.setColour (colours.ink);
        g.setFont (font);
        g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
    }

    //==========================================================================
    FocusMark::FocusMark (juce::Component& owner)
        : panel (owner)
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
        setVisible (false);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    FocusMark::~FocusMark() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    void FocusMark::globalFocusChanged (juce::Component* focused)
    {
        // A control on the panel, or in a group on it (the preset bar's).
        const bool onPanel = focused != nullptr && focused != &panel && panel.isParentOf (focused) && focused != getParentComponent();
        marked = onPanel ? focused : nullptr;
        setVisible (onPanel);
        if (onPanel)
        {
            setBounds (panel.getLocalArea (focused->getParentComponent(), focused->getBounds()).expanded (3));
            repaint();
        }
    }

    void FocusMark::paint (juce::Graphics& g)
    {
        if (marked == nullptr)
            return;

        g.setColour (colour);
        const auto r = getLocalBounds().toFloat().reduced (1.5f);
        // For a slider the ring is a circle 86% of the smaller side, centred. In a 66×66 mark that
        // is a 63 px square inset to a circle about 54 px across. Once the marked control is
        // deleted, nothing is drawn.
        if (dynamic_cast<juce::Slider*> (marked.getComponent()) != nullptr)
            g.drawEllipse (
                r.withSizeKeepingCentre (std::min (r.getWidth(), r.getHeight()) * 0.86f, std::min (r.getWidth(), r.getHeight()) * 0.86f),
                2.0f);
        else
            g.drawRoundedRectangle (r, 6.0f, 2.0f);
    }
} // namespace QVK
