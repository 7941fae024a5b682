// The panel in a user's hands: the value readout, the keyboard, a screen
// reader's view of the controls, and the Gain-Trim link under any order of
// button releases. Events go through the window, as JUCE delivers them.

#include "TestProcessors.h"
#include "editor/EditorFixture.h"
#include "editor/EditorProbe.h"

using editortest::EditorFixture;
using namespace CorvelParameters;

namespace
{
    // Fixture that opens the editor in a real desktop window, so mouse, wheel and key events reach
    // it through the window's peer just as a host window would deliver them.
    struct Handling : EditorFixture
    {
        void SetUp() override
        {
            open();
            // Showing the editor on the desktop gives it the peer that every helper below sends
            // events through.
            showInWindow();
        }

        /** The pointer at a point of the editor, with these buttons held. */
        void mouse (juce::Point<int> at, juce::ModifierKeys::Flags buttons = juce::ModifierKeys::noModifiers)
        {
            // Each event is stamped 20 ms after the previous one, starting from the real clock, so
            // the peer sees a distinct, rising time for every event.
            time += 20;
            // The flags are the buttons held during this event: with buttons after an event
            // without them it is a press, with buttons while already held a drag, and with none
            // after a press the release.
            editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys (buttons),
                                                 juce::MouseInputSource::defaultPressure, 0.0f, time);
        }

        // A vertical wheel turn of deltaY at a point, with no horizontal part and none of the
        // reversed, smooth or inertial flags, stamped like mouse().
        void wheel (juce::Point<int> at, float deltaY)
        {
            time += 20;
            juce::MouseWheelDetails details{ 0.0f, deltaY, false, false, false };
            editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), time, details);
        }

        // Returns whether the peer handled the key, so the tests can check that each key reached a
        // control.
        bool key (const juce::KeyPress& k) { return editor->getPeer()->handleKeyPress (k); }

        static void pump (int ms) { editortest::runMessageLoop (ms); }

        juce::Point<int> centreOf (juce::Component& c) const { return c.getBounds().getCentre(); }

        juce::Component* focused() const { return juce::Component::getCurrentlyFocusedComponent(); }

        juce::int64 time = juce::Time::currentTimeMillis();
        const juce::Point<int> nowhere{ 20, 150 }; // the name plate
    };
} // namespace

TEST_F (Handling, ReadoutShowsTheHostsTextWhileDraggingWheelingOrHovering)
{
    auto& gainKnob = knob ("Gain");
    auto& readout = EditorProbe::readout (*editor);
    EXPECT_EQ (readout.getShownControl(), nullptr);

    // Drag: shown from the press, following the value, gone after release.
    mouse (nowhere);
    // The readout appears on the press itself, before any movement; 48.00 dB is Gain's text at the
    // value it starts with.
    mouse (centreOf (gainKnob), juce::ModifierKeys::leftButtonModifier);
    ASSERT_EQ (readout.getShownControl(), &gainKnob);
    EXPECT_EQ (readout.getText(), "48.00 dB");
    // Dragging upward changes the value, and the readout must follow the host's text rather than
    // keep the text from the press.
    mouse (centreOf (gainKnob).translated (0, -43), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (readout.getText(), parameter (gain).getCurrentValueAsText());
    EXPECT_NE (readout.getText(), "48.00 dB");
    mouse (nowhere, juce::ModifierKeys::leftButtonModifier); // dragged off the knob: still shown
    EXPECT_EQ (readout.getShownControl(), &gainKnob);
    // The release happens away from the knob; the readout then stays for holdMs, so pumping 300 ms
    // past that lets its timer fire.
    mouse (nowhere);
    pump (QVK::ValueReadout::holdMs + 300);
    EXPECT_EQ (readout.getShownControl(), nullptr) << "gone after the release";

    // Wheel, then away.
    const float before = parameter (trimGain).getValue();
    // A wheel turn alone, with no press, changes Trim Gain and shows its readout.
    wheel (centreOf (knob ("Trim Gain")), 0.2f);
    EXPECT_NE (parameter (trimGain).getValue(), before);
    ASSERT_EQ (readout.getShownControl(), &knob ("Trim Gain"));
    EXPECT_EQ (readout.getText(), parameter (trimGain).getCurrentValueAsText());
    mouse (nowhere);
    pump (QVK::ValueReadout::holdMs + 300);
    EXPECT_EQ (readout.getShownControl(), nullptr);

    // Hover over a switch: its name and state; a click updates it.
    mouse (centreOf (toggle ("High pass")));
    ASSERT_EQ (readout.getShownControl(), &toggle ("High pass"));
    EXPECT_EQ (readout.getText(), "High pass: Off");
    // Press then release on the switch toggles it; the pointer is still over it, so the hover text
    // changes in place to On.
    mouse (centreOf (toggle ("High pass")), juce::ModifierKeys::leftButtonModifier);
    mouse (centreOf (toggle ("High pass")));
    EXPECT_EQ (readout.getText(), "High pass: On");
    pump (QVK::ValueReadout::holdMs + 300);
    EXPECT_EQ (readout.getShownControl(), &toggle ("High pass")) << "stays while hovered";
    mouse (nowhere);
    pump (QVK::ValueReadout::holdMs + 300);
    EXPECT_EQ (readout.getShownControl(), nullptr);

    // Inside the panel, beside its control.
    mouse (centreOf (gainKnob));
    // The readout must lie inside the editor less its bottom 29 pixels, and within 30 pixels of
    // the knob on every side.
    EXPECT_TRUE (editor->getLocalBounds().withTrimmedBottom (29).contains (readout.getBounds()));
    EXPECT_TRUE (gainKnob.getBounds().expanded (30).contains (readout.getBounds()));
}

// Each case sets a parameter through the host path, then hovers its knob, and the readout must
// match both the processor's text and a fixed string. The Gain rows fit 18 dB plus 60 dB times the
// value: 0.565 gives 18 + 33.9 = 51.90 dB, and 0.4999 gives 47.994, shown as 47.99 dB.
TEST_F (Handling, ReadoutTextIsTheHostsTextForEveryValue)
{
    struct Case
    {
        int index;
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { gain, "Gain", 0.565f, "51.90 dB" },
        { gain, "Gain", 0.0f, "18.00 dB" },
        { gain, "Gain", 0.4999f, "47.99 dB" },
        { trimGain, "Trim Gain", 0.425f, "-4.50 dB" },
        { trimGain, "Trim Gain", 0.0f, "-30.0 dB" },
        { trimGain, "Trim Gain", 0.5f, "0.00 dB" },
        { highShelfGain, "High Shelf Gain", 0.5001f, "0.00 dB" },
        { highShelfGain, "High Shelf Gain", 0.545f, "1.35 dB" },
    };
    for (const auto& c : cases)
    {
        parameter (c.index).setValueNotifyingHost (c.value);
        // The pointer moves to the name plate first, so each case's hover starts from off the
        // knob, even when two cases share a knob.
        mouse (nowhere);
        mouse (centreOf (knob (c.id)));
        EXPECT_EQ (EditorProbe::readout (*editor).getText(), parameter (c.index).getCurrentValueAsText()) << c.id << " " << c.value;
        EXPECT_EQ (EditorProbe::readout (*editor).getText(), c.text) << c.id << " " << c.value;
    }
}

TEST_F (Handling, KeyboardWalksThePanelAndEachKeyIsOneGesture)
{
    // Counts the gesture begins and ends the processor reports, so each input can be checked to
    // open and close exactly one gesture.
    HostListener host (processor);

    // A click on the panel gives it the keyboard; Tab enters the controls.
    mouse (nowhere, juce::ModifierKeys::leftButtonModifier);
    mouse (nowhere);
    editor->grabKeyboardFocus();
    pump (200); // the X server's focus events for the window
    ASSERT_EQ (focused(), editor.get());
    std::vector<const juce::Component*> order = { &knob ("Gain"),
                                                  &knob ("Trim Gain"),
                                                  &toggle ("High pass"),
                                                  &toggle ("Phase"),
                                                  &toggle ("Power"),
                                                  &knob ("High Shelf Gain"),
                                                  &EditorProbe::aboutButton (*editor),
                                                  &EditorProbe::bannerButton (*editor) };
    for (auto* c : EditorProbe::presetBar (*editor).controls()) // the list, its actions, A, B, copy
        order.push_back (c);
    order.push_back (&EditorProbe::settingsButton (*editor));
    // Each Tab must move the focus to the next control in this order, and after the asynchronous
    // focus message the focus mark must sit on that same control.
    for (const auto* expected : order)
    {
        EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::tabKey)));
        EXPECT_EQ (focused(), expected) << expected->getTitle();
        pump (20); // the desktop announces focus changes asynchronously
        EXPECT_EQ (EditorProbe::focusMark (*editor).getMarkedControl(), expected) << "a visible mark on it";
    }
    key (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (focused(), order[0]) << "wraps round";
    key (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (focused(), order.back()) << "Shift-Tab goes back";
    // One more Tab moves from the last control back to Gain, which the knob-key steps below need.
    key (juce::KeyPress (juce::KeyPress::tabKey));

    // Knob keys: value after each, and one gesture each.
    struct Step
    {
        int keyCode;
        float value;
    };
    // Small steps are 1/120 of the range and large ones 1/12: from 0, Up gives 1/120, Right 2/120,
    // Page Up 2/120 + 10/120 = 0.1, Left 11/120, Page Down 1/120 and Down 0. A second Down stays
    // at 0 yet must still count as a gesture.
    const float small = 1.0f / 120.0f, large = 1.0f / 12.0f;
    const Step steps[] = {
        { juce::KeyPress::homeKey, 0.0f },          { juce::KeyPress::upKey, small },
        { juce::KeyPress::rightKey, 2 * small },    { juce::KeyPress::pageUpKey, 2 * small + large },
        { juce::KeyPress::leftKey, small + large }, { juce::KeyPress::pageDownKey, small },
        { juce::KeyPress::downKey, 0.0f },          { juce::KeyPress::downKey, 0.0f }, // held at the end
        { juce::KeyPress::endKey, 1.0f },
    };
    ASSERT_EQ (focused(), &knob ("Gain"));
    for (const auto& s : steps)
    {
        // Counts are taken before each key so that each key must add exactly one begin and one
        // end, including the key that leaves the value where it was.
        const int begins = host.gestureBegins, ends = host.gestureEnds;
        EXPECT_TRUE (key (juce::KeyPress (s.keyCode)));
        EXPECT_NEAR (parameter (gain).getValue(), s.value, 1e-6f) << s.keyCode;
        EXPECT_EQ (host.gestureBegins, begins + 1) << s.keyCode;
        EXPECT_EQ (host.gestureEnds, ends + 1) << s.keyCode;
    }
    EXPECT_EQ (EditorProbe::readout (*editor).getShownControl(), &knob ("Gain")) << "keys show the value too";
    // End left Gain at 1, which reads 78.00 dB.
    EXPECT_EQ (EditorProbe::readout (*editor).getText(), "78.00 dB");

    // Space and Return switch a focused switch, one gesture each.
    key (juce::KeyPress (juce::KeyPress::tabKey));
    key (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_EQ (focused(), &toggle ("High pass"));
    for (int k : { (int) juce::KeyPress::spaceKey, (int) juce::KeyPress::returnKey })
    {
        const float before = parameter (highPass).getValue();
        const int begins = host.gestureBegins;
        EXPECT_TRUE (key (juce::KeyPress (k)));
        // Each key flips the switch between 0 and 1, so the second key undoes the first.
        EXPECT_EQ (parameter (highPass).getValue(), 1.0f - before);
        EXPECT_EQ (host.gestureBegins, begins + 1);
    }

    // A mouse click never takes the focus: mouse users see no mark.
    mouse (centreOf (toggle ("Power")), juce::ModifierKeys::leftButtonModifier);
    mouse (centreOf (toggle ("Power")));
    EXPECT_EQ (focused(), &toggle ("High pass"));
}

TEST_F (Handling, ScreenReadersSeeEveryControlWithItsNameRoleAndValue)
{
    struct Case
    {
        juce::Component* control;
        int index;
        juce::AccessibilityRole role;
    };
    const Case cases[] = {
        { &knob ("Gain"), gain, juce::AccessibilityRole::slider },
        { &knob ("Trim Gain"), trimGain, juce::AccessibilityRole::slider },
        { &knob ("High Shelf Gain"), highShelfGain, juce::AccessibilityRole::slider },
        { &toggle ("High pass"), highPass, juce::AccessibilityRole::toggleButton },
        { &toggle ("Phase"), phase, juce::AccessibilityRole::toggleButton },
        { &toggle ("Power"), power, juce::AccessibilityRole::toggleButton },
    };

    HostListener host (processor);
    for (const auto& c : cases)
    {
        auto& p = parameter (c.index);
        // The title must equal the parameter's name, asked for with a limit of 100 characters.
        auto* handler = c.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << p.getName (100);
        EXPECT_EQ (handler->getTitle(), p.getName (100));
        EXPECT_EQ (handler->getRole(), c.role) << p.getName (100);
        ASSERT_NE (handler->getValueInterface(), nullptr) << p.getName (100);
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), p.getCurrentValueAsText()) << p.getName (100);

        // Setting a value through the handler moves the parameter.
        const int begins = host.gestureBegins;
        if (c.role == juce::AccessibilityRole::slider)
        {
            // The knob's value interface takes the parameter's own 0 to 1 value: 0.25 set here
            // must read back as 0.25, and the handler's text must follow it.
            handler->getValueInterface()->setValue (0.25);
            EXPECT_FLOAT_EQ (p.getValue(), 0.25f) << p.getName (100);
            EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), p.getCurrentValueAsText());
        }
        else
        {
            const float before = p.getValue();
            // The toggle action must report success, but the switch changes only after the message
            // loop runs.
            EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
            pump (50); // a button's click arrives as a message
            EXPECT_EQ (p.getValue(), 1.0f - before) << p.getName (100);
        }
        // Whichever path was taken, it must open exactly one gesture with the host.
        EXPECT_EQ (host.gestureBegins, begins + 1) << p.getName (100);
    }

    // The About and Settings buttons each need the button role and a non-empty title.
    for (auto* button :
         { (juce::Component*) &EditorProbe::aboutButton (*editor), (juce::Component*) &EditorProbe::settingsButton (*editor) })
    {
        auto* handler = button->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
        EXPECT_FALSE (handler->getTitle().isEmpty());
    }
    EXPECT_EQ (EditorProbe::aboutButton (*editor).getTitle(), "About Corvel");
    EXPECT_EQ (EditorProbe::settingsButton (*editor).getTitle(), "Settings");
}

TEST_F (Handling, GainTrimLinkEndsWhateverOrderTheButtonsComeUpIn)
{
    struct Case
    {
        const char* knob;
        bool rightUpFirst;
    };
    // Each knob is tried with either button lifted first, four cases in all.
    const Case cases[] = { { "Gain", true }, { "Gain", false }, { "Trim Gain", true }, { "Trim Gain", false } };
    constexpr auto right = juce::ModifierKeys::rightButtonModifier, left = juce::ModifierKeys::leftButtonModifier;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knob) + (c.rightUpFirst ? ", right up first" : ", left up first"));
        // Both knobs go back to 0.5 on each pass, so every case starts from the same values.
        for (int i : { gain, trimGain })
            parameter (i).setValueNotifyingHost (0.5f);

        const auto at = centreOf (knob (c.knob));
        mouse (nowhere);
        // A right-button press on either knob turns the link on.
        mouse (at, right);
        EXPECT_TRUE (processor.isGainLinked());
        // The left button joins while the right is held and the pointer has moved 20 pixels up.
        // One button then lifts, then the other, and the link is checked only once both are up.
        mouse (at.translated (0, -20), (juce::ModifierKeys::Flags) (right | left));
        mouse (at.translated (0, -20), c.rightUpFirst ? left : right);
        mouse (at.translated (0, -20));
        EXPECT_FALSE (processor.isGainLinked());

        // Trim stays still on the next Gain change.
        deliverPendingMessages();
        const float trimBefore = parameter (trimGain).getValue();
        parameter (gain).setValueNotifyingHost (0.9f);
        EXPECT_EQ (parameter (trimGain).getValue(), trimBefore);
    }
}
