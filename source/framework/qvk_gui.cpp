/*
 * Implements the picture-strip controls. Each widget works out its frame size from the strip in
 * its constructor, and in paint draws one section, chosen from its value or state and scaled to
 * its bounds. Knob and Toggle also turn key presses into value changes sent synchronously and then
 * call onKeyChange, and Knob reports right-button drags through its callbacks. The meters clamp
 * incoming levels to [0, 1] and decide for themselves whether a repaint is needed.
 */
#include "qvk_gui.h"

#include "qvk_dsp.h"

#include <cmath>
#include <limits>

namespace QVK
{
    Knob::Knob (const Picture& picture, juce::Rectangle<int> bounds)
        : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
        , filmstrip (picture)
    {
        if (filmstrip.isValid())
        {
            // Frames are laid out one per row, numColumns across; with the default 101 frames, a
            // strip 6060 pixels high gives frames 60 pixels high.
            frameWidth = filmstrip.getWidth() / numColumns;
            frameHeight = filmstrip.getHeight() / numFrames;
        }

        // drawBounds keeps the size that paint scales the frame to.
        drawBounds = bounds;
        setBounds (bounds);
    }

    Knob::~Knob()
    {
        // A drag cut short by the window closing ends all the same.
        if (std::exchange (rightButtonDrag, false) && onRightMouseUp)
            onRightMouseUp();
    }

    void Knob::mouseDown (const juce::MouseEvent& event)
    {
        // The right-button state is taken before the slider's own handling, so onRightMouseDown
        // runs before the drag begins.
        rightButtonDrag = event.mods.isRightButtonDown();
        if (rightButtonDrag && onRightMouseDown)
            onRightMouseDown();

        juce::Slider::mouseDown (event);
    }

    void Knob::mouseUp (const juce::MouseEvent& event)
    {
        // With two buttons held, JUCE reports only the release of the one let
        // go last: the drag the right button started ends here, whichever.
        if (std::exchange (rightButtonDrag, false) && onRightMouseUp)
            onRightMouseUp();

        juce::Slider::mouseUp (event);
    }

    void Knob::setKeySteps (double small, double large)
    {
        smallStep = small;
        largeStep = large;
    }

    bool Knob::keyPressed (const juce::KeyPress& key)
    {
        // Keys pressed with a modifier are left unhandled so the parent still receives them.
        if (key.getModifiers().isAnyModifierKeyDown())
            return false;

        // Steps are shares of the range: over a range of 0 to 10, the default small step of 0.01
        // moves the value by 0.1 and the large step by 1.
        const double length = getMaximum() - getMinimum();
        double target;
        if (key == juce::KeyPress::upKey || key == juce::KeyPress::rightKey)
            target = getValue() + smallStep * length;
        else if (key == juce::KeyPress::downKey || key == juce::KeyPress::leftKey)
            target = getValue() - smallStep * length;
        else if (key == juce::KeyPress::pageUpKey)
            target = getValue() + largeStep * length;
        else if (key == juce::KeyPress::pageDownKey)
            target = getValue() - largeStep * length;
        else if (key == juce::KeyPress::homeKey)
            target = getMinimum();
        else if (key == juce::KeyPress::endKey)
            target = getMaximum();
        else
            return false;

        {
            // A drag notification makes the attachment wrap it in one gesture.
            const ScopedDragNotification gesture (*this);
            // Clamping stops a step past either end at the end itself.
            setValue (juce::jlimit (getMinimum(), getMaximum(), target), juce::sendNotificationSync);
        }

        // onKeyChange runs only after the gesture has closed.
        if (onKeyChange)
            onKeyChange();
        return true;
    }

    int Knob::getFrameIndex() const
    {
        // The value itself, not its skewed proportion: the picture turns in
        // proportion to the value.
        const double minimum = getMinimum(), maximum = getMaximum();
        // This truncates: with 101 frames over 0 to 1, a value of 0.499 shows frame 49, and only
        // 1.0 reaches frame 100.
        return (int) ((double) (numFrames - 1) / (maximum - minimum) * (getValue() - minimum));
    }

    void Knob::paint (juce::Graphics& g)
    {
        if (! filmstrip.isValid())
            return;

        const int k = getFrameIndex();
        // The row comes from the value and the column from column; the section is stretched to
        // drawBounds.
        g.drawImage (filmstrip.getSection ({ column * frameWidth, k * frameHeight, frameWidth, frameHeight }), 0, 0, drawBounds.getWidth(),
                     drawBounds.getHeight(), 0, 0, frameWidth, frameHeight);
    }

    // Returning the value unchanged means a drag never snaps.
    double Knob::snapValue (double attemptedValue, DragMode) { return attemptedValue; }

    //==========================================================================
    Toggle::Toggle (const Picture& picture, juce::Rectangle<int> bounds)
        : juce::ToggleButton (juce::String())
        , filmstrip (picture)
    {
        if (filmstrip.isValid())
        {
            frameWidth = filmstrip.getWidth();
            // The two state frames split the strip's height between them.
            frameHeight = filmstrip.getHeight() / 2;
        }

        setBounds (bounds);
    }

    Toggle::~Toggle() = default;

    void Toggle::setNumColumns (int columns)
    {
        numColumns = columns;
        // A column count of zero or less, or an invalid picture, leaves frameWidth at 0.
        frameWidth = filmstrip.isValid() && columns > 0 ? filmstrip.getWidth() / columns : 0;
    }

    void Toggle::setColumn (int newColumn)
    {
        if (newColumn != column)
        {
            column = newColumn;
            // Repaints only when the column actually changes.
            repaint();
        }
    }

    bool Toggle::keyPressed (const juce::KeyPress& key)
    {
        // Every other key goes to the button's own handling.
        if (key != juce::KeyPress::spaceKey && key != juce::KeyPress::returnKey)
            return juce::ToggleButton::keyPressed (key);

        // As a click does, but at once: the attachment makes it one gesture.
        setToggleState (! getToggleState(), juce::sendNotificationSync);
        if (onKeyChange)
            onKeyChange();
        return true;
    }

    void Toggle::paint (juce::Graphics& g)
    {
        if (! filmstrip.isValid())
            return;

        // By default the on state shows the upper frame and off the lower one; invertFrames swaps
        // them.
        const bool showLower = invertFrames ? getToggleState() : ! getToggleState();
        g.drawImage (filmstrip.getSection ({ column * frameWidth, showLower ? frameHeight : 0, frameWidth, frameHeight }), 0, 0, getWidth(),
                     getHeight(), 0, 0, frameWidth, frameHeight);
    }

    //==========================================================================
    ImageButton::ImageButton (const Picture& picture, int frames, juce::Rectangle<int> bounds)
        : juce::Button ("ImageButton")
    {
        setImage (picture, frames);
        setBounds (bounds);
    }

    ImageButton::~ImageButton() = default;

    void ImageButton::setImage (const Picture& picture, int frames)
    {
        filmstrip = picture;
        numFrames = frames;
        frameWidth = picture.isValid() ? picture.getWidth() : 0;
        // Frames stack vertically, so a frame count of zero or less gives no height.
        frameHeight = picture.isValid() && frames > 0 ? picture.getHeight() / frames : 0;
        repaint();
    }

    void ImageButton::paintButton (juce::Graphics& g, bool, bool pressed)
    {
        if (! filmstrip.isValid())
            return;

        // frameForState maps the released state to frame 0 and the pressed state to frame 1.
        const int frame = frameForState[pressed ? 1 : 0];
        g.drawImage (filmstrip.getSection ({ 0, frame * frameHeight, frameWidth, frameHeight }), 0, 0, getWidth(), getHeight(), 0, 0,
                     frameWidth, frameHeight);
    }

    //==========================================================================
    TransparentButton::TransparentButton (const juce::String& name)
        : juce::Button (name)
    {
    }

    TransparentButton::~TransparentButton() = default;

    //==========================================================================
    Meter::Meter (juce::Rectangle<int> bounds)
    {
        setBounds (bounds);
        // The qualified call names Meter's own version; in a constructor a virtual call would not
        // reach a derived override anyway.
        Meter::setValue (0.0);
    }

    Meter::~Meter() = default;

    void Meter::setValue (double x)
    {
        // Compared before clamping: a level held out of range repaints.
        if (DSP::nearlyEqual (value, x))
            return;

        // NaN would pick no frame at all; it shows as the lowest level.
        value = std::isnan (x) ? 0.0 : juce::jlimit (0.0, 1.0, x);
        repaint();
    }

    ImageMeter::ImageMeter (const Picture& picture, int frames, juce::Rectangle<int> bounds)
        : Meter (bounds)
        , filmstrip (picture)
        , numFrames (frames)
    {
        if (filmstrip.isValid() && frames > 0)
        {
            frameWidth = filmstrip.getWidth();
            frameHeight = filmstrip.getHeight() / frames;
        }

        setBounds (bounds);
        // This resolves to ImageMeter's setValue, because the object is an ImageMeter by this
        // point of construction.
        setValue (0.0);
    }

    ImageMeter::~ImageMeter() = default;

    void ImageMeter::setValue (double x)
    {
        // Comparing frames before and after, rather than values, means a level change within one
        // frame costs no repaint.
        const int shown = getFrameIndex();
        value = std::isnan (x) ? 0.0 : juce::jlimit (0.0, 1.0, x);
        if (getFrameIndex() != shown)
            repaint();
    }

    int ImageMeter::getFrameIndex() const
    {
        // With 11 frames, a value of 0.55 gives frame 5, or frame 5 counted from the last when
        // inverted; because of truncation, only a value of 1 reaches frame numFrames - 1.
        const int k = (int) ((double) (numFrames - 1) * value);
        return inverted ? numFrames - 1 - k : k;
    }

    void ImageMeter::paint (juce::Graphics& g)
    {
        if (! filmstrip.isValid())
            return;

        g.drawImage (filmstrip.getSection ({ 0, getFrameIndex() * frameHeight, frameWidth, frameHeight }), 0, 0, getWidth(), getHeight(), 0,
                     0, frameWidth, frameHeight);
    }
} // namespace QVK
