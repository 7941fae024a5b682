#pragma once

// What the panel shows beside its controls: the value of the one being
// handled, and which one has the keyboard.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace QVK
{
    /** What the editor draws live over the panel takes the product's colours. */
    struct ReadoutColours
    {
        juce::Colour plate = juce::Colours::black, ink = juce::Colours::white, accent = juce::Colours::white;
    };

    //==========================================================================
    /** A small label beside a control that shows its value while the user
        hovers over it, drags or wheels it, or steps it with the keyboard, and
        goes shortly after. The text comes from the control's own function
        (the parameter's text, as the host shows it).
    */
    class ValueReadout : public juce::Component, private juce::Timer, private juce::Slider::Listener, private juce::Button::Listener
    {
    public:
        ValueReadout();
        ~ValueReadout() override;

        /** Starts following a control; `text` gives what to show for it. */
        void watch (juce::Slider& control, std::function<juce::String()> text);
        void watch (juce::Button& control, std::function<juce::String()> text);

        /** Shows the control's value now and hides it after `holdMs`, as a
            key press or a wheel step does.
        */
        void flash (juce::Component& control);

        /** The control shown, or nullptr while hidden. */
        juce::Component* getShownControl() const { return isVisible() ? shown : nullptr; }
        juce::String getText() const { return text; }

        void paint (juce::Graphics& g) override;
        void setColours (const ReadoutColours& newColours) { colours = newColours; }

        static constexpr int holdMs = 900;

    private:
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override;
        void sliderValueChanged (juce::Slider* slider) override;
        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button* button) override;
        void timerCallback() override;

        void show (juce::Component& control);
        void hideSoon();
        void refresh (juce::Component& control);
        std::function<juce::String()>* textFor (juce::Component& control);

        struct Watched
        {
            juce::Component* control;
            std::function<juce::String()> text;
            std::function<void()> stopListening;
        };

        std::vector<Watched> watched;
        juce::Component* shown = nullptr;
        juce::Component* hovered = nullptr;
        juce::Component* dragged = nullptr;
        juce::String text;
        juce::Font font;
        ReadoutColours colours;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueReadout)
    };

    //==========================================================================
    /** A ring around the control that has the keyboard focus. Controls only
        take the focus from the keyboard, so mouse users never see it.
    */
    class FocusMark : public juce::Component, private juce::FocusChangeListener
    {
    public:
        explicit FocusMark (juce::Component& panel);
        ~FocusMark() override;

        juce::Component* getMarkedControl() const { return isVisible() ? marked.getComponent() : nullptr; }

        void paint (juce::Graphics& g) override;
        void setColour (juce::Colour ring) { colour = ring; }

    private:
        void globalFocusChanged (juce::Component* focused) override;

        juce::Component& panel;
        juce::Colour colour = juce::Colours::white;
        juce::Component::SafePointer<juce::Component> marked;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusMark)
    };
} // namespace QVK
