#pragma once

// Picture-strip widgets: every control of the editor draws one frame of a
// picture the product hands it, chosen from its value or state. An invalid
// picture draws nothing.

#include "qvk_gui_pictures.h"

#include <functional>

namespace QVK
{
    /** The shared editor's footer under the product's panel, in points. */
    constexpr int footerHeight = 29;

    /** A rotary slider drawn from a vertical strip of knob positions. A
        right-button press and the end of the drag it starts are reported to
        the owner; the press still drags the knob. With the keyboard focus,
        the arrow keys step it, Page Up and Page Down take larger steps, Home
        and End go to the ends; each key is one gesture for the host.
    */
    class Knob : public juce::Slider
    {
    public:
        Knob (const Picture& picture, juce::Rectangle<int> bounds);
        ~Knob() override;

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent& event) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void paint (juce::Graphics& g) override;
        double snapValue (double attemptedValue, DragMode dragMode) override;

        /** The frame the current value shows. */
        int getFrameIndex() const;

        /** The arrow keys' and the page keys' steps, as shares of the range. */
        void setKeySteps (double small, double large);

        const Picture& getFilmstrip() const noexcept { return filmstrip; }
        int getNumFrames() const noexcept { return numFrames; }

        std::function<void()> onRightMouseDown;
        std::function<void()> onRightMouseUp;
        std::function<void()> onKeyChange;

    private:
        juce::Rectangle<int> drawBounds;
        Picture filmstrip;
        int numFrames = 101;
        int frameWidth = 0;
        int frameHeight = 0;
        int numColumns = 1;
        int column = 0;
        bool rightButtonDrag = false;
        double smallStep = 1.0 / 100.0, largeStep = 1.0 / 10.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
    };

    //==========================================================================
    /** A two-state switch drawn from two frames stacked vertically, in one
        or more columns.
    */
    class Toggle : public juce::ToggleButton
    {
    public:
        Toggle (const Picture& picture, juce::Rectangle<int> bounds);
        ~Toggle() override;

        void paint (juce::Graphics& g) override;

        /** Space or Return switches it, with the keyboard focus. */
        bool keyPressed (const juce::KeyPress& key) override;

        std::function<void()> onKeyChange;

        void setNumColumns (int columns);
        void setColumn (int newColumn);
        int getNumColumns() const noexcept { return numColumns; }
        int getColumn() const noexcept { return column; }
        const Picture& getFilmstrip() const noexcept { return filmstrip; }

        /** False: on shows the upper frame. True: on shows the lower frame. */
        bool invertFrames = false;

    private:
        Picture filmstrip;
        int frameWidth = 0;
        int frameHeight = 0;
        int numColumns = 1;
        int column = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
    };

    //==========================================================================
    /** A push button with a rest frame and a pressed frame. */
    class ImageButton : public juce::Button
    {
    public:
        ImageButton (const Picture& picture, int frames, juce::Rectangle<int> bounds);
        ~ImageButton() override;

        void setImage (const Picture& picture, int frames);
        void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;

    private:
        int frameForState[2] = { 0, 1 };
        Picture filmstrip;
        int numFrames = 1;
        int frameWidth = 0;
        int frameHeight = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageButton)
    };

    //==========================================================================
    /** An invisible click area over part of the background picture. */
    class TransparentButton : public juce::Button
    {
    public:
        explicit TransparentButton (const juce::String& name);
        ~TransparentButton() override;

        void paintButton (juce::Graphics&, bool, bool) override {}

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransparentButton)
    };

    //==========================================================================
    /** A level display holding a value in [0, 1]; it repaints only when the
        value changes.
    */
    class Meter : public juce::Component
    {
    public:
        explicit Meter (juce::Rectangle<int> bounds);
        ~Meter() override;

        virtual void setValue (double newValue);
        void paint (juce::Graphics& g) override = 0;

        double getValue() const noexcept { return value; }

    protected:
        double value = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
    };

    /** A meter that shows one frame of a strip per level, frame 0 for 0. It
        repaints only when the frame changes: silence, or a level held, costs
        no drawing on the meter's ticks.
    */
    class ImageMeter : public Meter
    {
    public:
        ImageMeter (const Picture& picture, int frames, juce::Rectangle<int> bounds);
        ~ImageMeter() override;

        void setValue (double newValue) override;
        void paint (juce::Graphics& g) override;

        int getFrameIndex() const;
        const Picture& getFilmstrip() const noexcept { return filmstrip; }
        int getNumFrames() const noexcept { return numFrames; }

        /** False: frame 0 stands for 0. True: frames count from the last. */
        bool inverted = false;

    private:
        Picture filmstrip;
        int numFrames = 1;
        int frameWidth = 0;
        int frameHeight = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageMeter)
    };
} // namespace QVK
