/*
 * Tests the QVK widgets by painting each one into an image and matching that snapshot against the
 * frames of its filmstrip with guitest::closestFrame. Knobs, toggles, image buttons and meters are
 * set to a value or state, and the snapshot must match the frame that value selects. Mouse input
 * is driven through synthetic events built by mouse() and passed straight to the handlers.
 * Repaints are counted through a cached component image installed on a visible meter.
 */
#include "gui/FrameMatcher.h"

#include "CorvelPanel.h"

#include <qvk_gui.h>

#include <CommonBinaryData.h>

#include <gtest/gtest.h>

using guitest::closestFrame;
using guitest::snapshot;

namespace
{
    // Both the event and its originator are c, so positions are in c's own coordinates. The event
    // time and mouse-down time are the same instant, with a click count of 1.
    juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, dragged);
    }

    // A pixel counts as painted only if its alpha is non-zero, so an empty image counts as blank.
    bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }
} // namespace

TEST (Widgets, KnobShowsTheFrameOfItsValue)
{
    struct Case
    {
        const char* picture;
        int size;
    };
    for (const auto& k : { Case{ "GainKnob_frames", 148 }, Case{ "TrimKnob_frames", 78 } })
    {
        QVK::Knob knob (CorvelPanel::picture (k.picture), { 10, 20, k.size, k.size });
        knob.setRange (0.0, 1.0);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

        // The 101 frames are picked by flooring value times 100. So 0.999 gives 99.9, which shows
        // frame 99, and only exactly 1.0 reaches frame 100.
        for (const auto& [value, frame] : { std::pair{ 0.0, 0 }, { 0.5, 50 }, { 0.999, 99 }, { 1.0, 100 } })
        {
            knob.setValue (value, juce::dontSendNotification);
            EXPECT_EQ (knob.getFrameIndex(), frame);
            // The snapshot must be closest to the expected frame among all 101 frames, and near to
            // it in absolute terms too.
            const auto match = closestFrame (snapshot (knob), knob.getFilmstrip(), 101);
            EXPECT_EQ (match.frame, frame) << k.picture << " at " << value;
            EXPECT_LT (match.difference, 1.0);
        }

        // A later size change does not change the drawn size.
        knob.setSize (k.size * 2, k.size * 2);
        knob.setValue (0.5, juce::dontSendNotification);
        const auto big = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        // With the knob grown to twice its size, the square from (size + 2, size + 2) out to the
        // far corner must stay transparent. For the gain knob that is 150 to 296. This shows the
        // filmstrip is still drawn at the size given at construction.
        EXPECT_TRUE (isBlank (big.getClippedImage ({ k.size + 2, k.size + 2, k.size - 2, k.size - 2 })));
    }
}

TEST (Widgets, KnobFrameFollowsTheValueNotTheSkewedPosition)
{
    QVK::Knob knob (CorvelPanel::picture ("HFKnob_frames"), { 0, 0, 148, 148 });
    // The last argument is a skew of 0.3, so 0.5 sits at slider proportion 0.5^0.3 ≈ 0.81. The
    // frame must still be 50, not 81.
    knob.setNormalisableRange ({ 0.0, 1.0, 0.0, 0.3 });
    knob.setValue (0.5, juce::dontSendNotification);
    EXPECT_EQ (knob.getFrameIndex(), 50);
    // With no interval set, an absolute drag must pass the value through unrounded.
    EXPECT_EQ (knob.snapValue (0.123456, juce::Slider::absoluteDrag), 0.123456);
}

TEST (Widgets, KnobWithoutPictureDrawsNothingButWorks)
{
    // No resource has this name, so the knob has no picture; it must still keep its value and
    // paint nothing.
    QVK::Knob knob (CorvelPanel::picture ("NoSuch_png"), { 0, 0, 40, 40 });
    knob.setRange (0.0, 1.0);
    knob.setValue (0.7);
    EXPECT_EQ (knob.getValue(), 0.7);
    EXPECT_TRUE (isBlank (snapshot (knob)));
}

TEST (Widgets, RightButtonIsReportedAndStillDrags)
{
    QVK::Knob knob (CorvelPanel::picture ("TrimKnob_frames"), { 0, 0, 78, 78 });
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setMouseDragSensitivity (250);
    int downs = 0, ups = 0;
    knob.onRightMouseDown = [&] { ++downs; };
    knob.onRightMouseUp = [&] { ++ups; };

    const juce::Point<float> start (39.0f, 39.0f), above (39.0f, -11.0f);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // At sensitivity 250, dragging from y 39 to y -11 is 50 pixels up, which adds 50 / 250 = 0.2
    // and moves 0.5 to 0.7.
    knob.mouseDown (mouse (knob, start, right, start, false));
    knob.mouseDrag (mouse (knob, above, right, start, true));
    knob.mouseUp (mouse (knob, above, right, start, true));

    EXPECT_EQ (downs, 1);
    EXPECT_EQ (ups, 1);
    EXPECT_NEAR (knob.getValue(), 0.7, 1e-9) << "50 pixels up of 250";

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // A left-button drag fires neither right-button callback, yet adds the same 0.2, taking 0.7 to
    // 0.9.
    knob.mouseDown (mouse (knob, start, left, start, false));
    knob.mouseDrag (mouse (knob, above, left, start, true));
    knob.mouseUp (mouse (knob, above, left, start, true));
    EXPECT_EQ (downs, 1);
    EXPECT_EQ (ups, 1);
    EXPECT_NEAR (knob.getValue(), 0.9, 1e-9);
}

TEST (Widgets, ToggleShowsUpperOrLowerFrameByStateAndInversion)
{
    struct Case
    {
        bool on, invert;
        int row;
    };
    // Row 0 means on and row 1 means off; invertFrames swaps them.
    const Case cases[] = { { true, false, 0 }, { false, false, 1 }, { true, true, 1 }, { false, true, 0 } };

    for (const auto& k : cases)
    {
        QVK::Toggle toggle (CorvelPanel::picture ("ButtonHP_png"), { 326, 114, 50, 54 });
        toggle.invertFrames = k.invert;
        toggle.setNumColumns (2);
        toggle.setColumn (0);
        toggle.setToggleState (k.on, juce::dontSendNotification);

        const auto shot = snapshot (toggle);
        // The same snapshot is scored against both columns of the 2 by 2 strip. Only column 0 may
        // be the closer match.
        const auto left = closestFrame (shot, toggle.getFilmstrip(), 2, 2, 0);
        const auto right = closestFrame (shot, toggle.getFilmstrip(), 2, 2, 1);
        EXPECT_EQ (left.frame, k.row) << "on " << k.on << " invert " << k.invert;
        EXPECT_LT (left.difference, right.difference) << "only the left column is drawn";
    }

    QVK::Toggle power (CorvelPanel::picture ("ButtonIn_png"), { 424, 114, 50, 54 });
    power.invertFrames = true;
    power.setToggleState (true, juce::dontSendNotification);
    // A one-column strip with inversion shows row 1 when on.
    EXPECT_EQ (closestFrame (snapshot (power), power.getFilmstrip(), 2).frame, 1);
}

TEST (Widgets, ImageButtonShowsThePressedFrameOnlyWhilePressed)
{
    int size = 0;
    const char* data = CommonBinaryData::getNamedResource ("banner_png", size);
    const QVK::Picture banner (data, size);
    // The picture is given after construction, so setImage alone must be enough to display it.
    QVK::ImageButton button (QVK::Picture(), 1, {});
    button.setImage (banner, 2);
    // Each banner frame is 342 by 54, so these bounds draw it at half size.
    button.setBounds (0, 0, 171, 27);

    const std::pair<juce::Button::ButtonState, int> states[] = { { juce::Button::buttonNormal, 0 },
                                                                 { juce::Button::buttonOver, 0 },
                                                                 { juce::Button::buttonDown, 1 } };
    // Hovering keeps frame 0; only buttonDown shows frame 1.
    for (const auto& [state, frame] : states)
    {
        button.setState (state);
        const auto match = closestFrame (snapshot (button), banner, 2);
        EXPECT_EQ (match.frame, frame) << state;
        EXPECT_LT (match.difference, 1.0);
    }
}

TEST (Widgets, TransparentButtonPaintsNothingButTakesClicks)
{
    QVK::TransparentButton button ("about");
    button.setBounds (680, 37, 100, 100);
    button.setVisible (true);
    // Nothing is painted, yet hit testing succeeds right up to the corners, so the whole area
    // takes clicks.
    EXPECT_TRUE (isBlank (snapshot (button)));
    EXPECT_TRUE (button.hitTest (1, 1));
    EXPECT_TRUE (button.hitTest (99, 99));

    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> at (50.0f, 50.0f);
    juce::Component& component = button; // the press and release are protected on Button
    component.mouseDown (mouse (button, at, left, at, false));
    EXPECT_TRUE (isBlank (snapshot (button))) << "not even while pressed";
    component.mouseUp (mouse (button, at, left, at, false));
    // A press and a release at the same point count as exactly one click.
    EXPECT_EQ (clicks, 1);
}

TEST (Widgets, ImageMeterFramesClampingAndInversion)
{
    struct Case
    {
        double input, stored;
        bool inverted;
        int frame;
    };
    // Frame is floor(14 * level), so 0.5 gives 7 and 0.999 gives 13. Stored values are clamped to
    // 0..1: -4 becomes 0, 2 and infinity become 1, and NaN becomes 0. Inversion shows frame 14
    // minus that index.
    const Case cases[] = { { 0.5, 0.5, false, 7 },  { 1.0, 1.0, false, 14 },      { 0.999, 0.999, false, 13 },
                           { -4.0, 0.0, false, 0 }, { 2.0, 1.0, false, 14 },      { 0.0, 0.0, true, 14 },
                           { 1.0, 1.0, true, 0 },   { INFINITY, 1.0, false, 14 }, { std::nan (""), 0.0, false, 0 } };

    for (const auto& k : cases)
    {
        QVK::ImageMeter meter (CorvelPanel::picture ("SignalLED_png"), 15, { 59, 107, 22, 22 });
        EXPECT_EQ (meter.getValue(), 0.0);
        meter.inverted = k.inverted;
        // Starting from 0.25 proves that NaN is replaced by 0 rather than leaving the previous
        // value in place.
        meter.setValue (0.25);
        meter.setValue (k.input);
        EXPECT_EQ (meter.getValue(), k.stored) << k.input;
        EXPECT_EQ (meter.getFrameIndex(), k.frame) << k.input;
        const auto match = closestFrame (snapshot (meter), meter.getFilmstrip(), 15);
        EXPECT_EQ (match.frame, k.frame) << k.input;
        EXPECT_LT (match.difference, 1.0);
    }
}

namespace
{
    /** Sees every repaint request of a visible component. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        // The meter paints through this object, so it draws nothing here; only the requests are
        // counted.
        void paint (juce::Graphics&) override {}
        // The comma operator counts the request and then reports it as handled.
        bool invalidateAll() override { return ++requests, true; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++requests, true; }
        void releaseResources() override {}
        int requests = 0;
    };
} // namespace

TEST (Widgets, LampRepaintsOnlyWhenItsFrameChanges)
{
    QVK::ImageMeter meter (CorvelPanel::picture ("SignalLED_png"), 15, { 0, 0, 22, 22 });
    // The meter is made visible so its repaint requests reach the counter.
    meter.setVisible (true);
    auto* counter = new RepaintCounter();
    // The component takes ownership of the counter, which is why it is never deleted here.
    meter.setCachedComponentImage (counter);

    struct Step
    {
        double value;
        bool repaints;
    };
    // 15 frames: frame = floor (14 * level). Silence reads far below 0 on
    // every tick, a clipping level far above 1: neither repaints again.
    const Step steps[] = { { 0.5, true },   { 0.5, false },           { 0.53, false }, { 0.6, true },
                           { 3.0, true },   { 3.0, false },           { 1.0, false },  { -4.2, true },
                           { -4.2, false }, { std::nan (""), false }, { 0.1, true } };
    // Counting starts after installation, so any request made by setVisible is left out.
    int expected = counter->requests;
    for (const auto& step : steps)
    {
        meter.setValue (step.value);
        expected += step.repaints ? 1 : 0;
        // Starting from frame 0: 0.5 moves to frame 7 and 0.53 stays at 7. 0.6 reaches 8 and 3.0
        // clamps to 14, while 1.0 stays at 14. -4.2 drops to 0, NaN stays at 0, and 0.1 moves to
        // frame 1.
        EXPECT_EQ (counter->requests, expected) << step.value;
    }
}
