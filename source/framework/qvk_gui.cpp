#include "qvk_gui.h"

#include <PluginBinaryData.h>

#include <cmath>
#include <limits>

namespace QVK
{
    juce::Image loadProductImage (const juce::String& resourceName)
    {
        int size = 0;
        const char* data = PluginBinaryData::getNamedResource (resourceName.toRawUTF8(), size);
        if (data == nullptr || size <= 0)
            return {};

        return juce::ImageCache::getFromMemory (data, size);
    }

    //==========================================================================
    Knob::Knob (const juce::String& imageName, juce::Rectangle<int> bounds)
        : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
        , filmstrip (loadProductImage (imageName))
    {
        if (filmstrip.isValid())
        {
            frameWidth = filmstrip.getWidth() / numColumns;
            frameHeight = filmstrip.getHeight() / numFrames;
        }

        drawBounds = bounds;
        setBounds (bounds);
    }

    Knob::~Knob() = default;

    void Knob::mouseDown (const juce::MouseEvent& event)
    {
        if (event.mods.isRightButtonDown() && onRightMouseDown)
            onRightMouseDown();

        juce::Slider::mouseDown (event);
    }

    void Knob::mouseUp (const juce::MouseEvent& event)
    {
        if (event.mods.isRightButtonDown() && onRightMouseUp)
            onRightMouseUp();

        juce::Slider::mouseUp (event);
    }

    int Knob::getFrameIndex() const
    {
        // The value itself, not its skewed proportion: the picture turns in
        // proportion to the value.
        const double minimum = getMinimum(), maximum = getMaximum();
        return (int) ((double) (numFrames - 1) / (maximum - minimum) * (getValue() - minimum));
    }

    void Knob::paint (juce::Graphics& g)
    {
        if (! filmstrip.isValid())
            return;

        const int k = getFrameIndex();
        g.drawImage (filmstrip, 0, 0, drawBounds.getWidth(), drawBounds.getHeight(), column * frameWidth, k * frameHeight, frameWidth,
                     frameHeight);
    }

    double Knob::snapValue (double attemptedValue, DragMode) { return attemptedValue; }

    //==========================================================================
    Toggle::Toggle (const juce::String& imageName, juce::Rectangle<int> bounds)
        : juce::ToggleButton (juce::String())
        , filmstrip (loadProductImage (imageName))
    {
        if (filmstrip.isValid())
        {
            frameWidth = filmstrip.getWidth();
            frameHeight = filmstrip.getHeight() / 2;
        }

        setBounds (bounds);
    }

    Toggle::~Toggle() = default;

    void Toggle::setNumColumns (int columns)
    {
        numColumns = columns;
        frameWidth = filmstrip.isValid() && columns > 0 ? filmstrip.getWidth() / columns : 0;
    }

    void Toggle::setColumn (int newColumn)
    {
        if (newColumn != column)
        {
            column = newColumn;
            repaint();
        }
    }

    void Toggle::paint (juce::Graphics& g)
    {
        if (! filmstrip.isValid())
            return;

        const bool showLower = invertFrames ? getToggleState() : ! getToggleState();
        g.drawImage (filmstrip, 0, 0, getWidth(), getHeight(), column * frameWidth, showLower ? frameHeight : 0, frameWidth, frameHeight);
    }

    //==========================================================================
    ImageButton::ImageButton (const juce::Image& image, int frames, juce::Rectangle<int> bounds)
        : juce::Button ("ImageButton")
    {
        setImage (image, frames);
        setBounds (bounds);
    }

    ImageButton::~ImageButton() = default;

    void ImageButton::setImage (const juce::Image& image, int frames)
    {
        filmstrip = image;
        numFrames = frames;
        frameWidth = image.isValid() ? image.getWidth() : 0;
        frameHeight = image.isValid() && frames > 0 ? image.getHeight() / frames : 0;
        repaint();
    }

    void ImageButton::paintButton (juce::Graphics& g, bool, bool pressed)
    {
        if (! filmstrip.isValid())
            return;

        const int frame = frameForState[pressed ? 1 : 0];
        g.drawImage (filmstrip, 0, 0, getWidth(), getHeight(), 0, frame * frameHeight, frameWidth, frameHeight);
    }

    //==========================================================================
    TransparentButton::TransparentButton (const juce::String& name)
        : juce::Button (name)
    {
    }

    TransparentButton::~TransparentButton() = default;

    //==========================================================================
    namespace
    {
        bool nearlyEqual (double a, double b)
        {
            if (! std::isfinite (a) || ! std::isfinite (b))
                return a == b;

            const double difference = std::abs (a - b);
            return difference <= std::numeric_limits<double>::min()
                   || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
        }
    } // namespace

    Meter::Meter (juce::Rectangle<int> bounds)
    {
        setBounds (bounds);
        Meter::setValue (0.0);
    }

    Meter::~Meter() = default;

    void Meter::setValue (double x)
    {
        // Compared before clamping: a level held out of range repaints.
        if (nearlyEqual (value, x))
            return;

        // NaN would pick no frame at all; it shows as the lowest level.
        value = std::isnan (x) ? 0.0 : juce::jlimit (0.0, 1.0, x);
        repaint();
    }

    ImageMeter::ImageMeter (const juce::String& imageName, int frames, juce::Rectangle<int> bounds)
        : Meter (bounds)
        , filmstrip (loadProductImage (imageName))
        , numFrames (frames)
    {
        if (filmstrip.isValid() && frames > 0)
        {
            frameWidth = filmstrip.getWidth();
            frameHeight = filmstrip.getHeight() / frames;
        }

        setBounds (bounds);
        setValue (0.0);
    }

    ImageMeter::~ImageMeter() = default;

    int ImageMeter::getFrameIndex() const
    {
        const int k = (int) ((double) (numFrames - 1) * value);
        return inverted ? numFrames - 1 - k : k;
    }

    void ImageMeter::paint (juce::Graphics& g)
    {
        if (! filmstrip.isValid())
            return;

        g.drawImage (filmstrip, 0, 0, getWidth(), getHeight(), 0, getFrameIndex() * frameHeight, frameWidth, frameHeight);
    }
} // namespace QVK
