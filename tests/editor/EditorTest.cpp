/*
 * Exercises the product editor: its fixed size and layout, the stacking order of its children, and
 * controls that mirror parameter values, checked by matching their drawn pictures against their
 * filmstrips. It also covers host parameter indices, the lamp driven by the timer, a base editor
 * that starts its timer only once it has a meter, right-drag gain linking, the about screen and
 * the right-click menu. Tests that click call showInWindow first, so the events go through the
 * window's peer and JUCE's hit testing. Drag tests call the component's mouse handlers directly.
 */
#include "editor/EditorFixture.h"
#include "editor/EditorProbe.h"
#include "gui/FrameMatcher.h"

#include "CorvelDsp.h"
#include "TestProcessors.h"

using editortest::EditorFixture;

using namespace CorvelParameters;

TEST_F (EditorFixture, KeepsItsSizeLayoutAndStacking)
{
    open();
    // 800 by 198: the 169-pixel panel with a footer strip beneath it.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 198));
    editor->setSize (1000, 500);
    // The editor puts its own size back after a resize request.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 198)) << "a host resize is undone";

    // The shared editor's own parts: the panel over the footer.
    const juce::Rectangle<int> panel (0, 0, 800, 169);
    EXPECT_EQ (EditorProbe::background (*editor).getBounds(), panel);
    EXPECT_EQ (EditorProbe::about (*editor).getBounds(), panel);
    EXPECT_EQ (EditorProbe::bannerButton (*editor).getBounds(), juce::Rectangle<int> (2, 171, 171, 27));
    EXPECT_EQ (EditorProbe::settingsButton (*editor).getBounds(), juce::Rectangle<int> (754, 170, 23, 27));

    // The product's controls sit where its panel picture puts them, on the
    // panel, clear of each other and of the about hotspot.
    const std::pair<juce::Component*, const CorvelPanel::Control*> controls[] = {
        { &toggle ("High pass"), &CorvelPanel::highPass },
        { &toggle ("Phase"), &CorvelPanel::phase },
        { &toggle ("Power"), &CorvelPanel::power },
        { &knob ("Gain"), &CorvelPanel::gain },
        { &knob ("High Shelf Gain"), &CorvelPanel::highShelf },
        { &knob ("Trim Gain"), &CorvelPanel::trim },
        { EditorProbe::meters (*editor)[0].get(), &CorvelPanel::lamp },
    };
    // Each control must sit exactly at its picture's place, inside the panel and off the about
    // hotspot.
    for (const auto& [control, place] : controls)
    {
        SCOPED_TRACE (place->picture);
        EXPECT_EQ (control->getBounds(), place->bounds);
        EXPECT_TRUE (panel.contains (control->getBounds()));
        EXPECT_FALSE (control->getBounds().intersects (EditorProbe::aboutButton (*editor).getBounds()));
        // Apart: the three switches, drawn side by side, share one point of edge.
        for (const auto& [other, otherPlace] : controls)
        {
            if (other != control)
            {
                // An overlap up to one pixel wide is allowed, the single shared edge of adjacent
                // switches.
                EXPECT_LE (control->getBounds().getIntersection (other->getBounds()).getWidth(), 1) << otherPlace->picture;
            }
        }
    }
    EXPECT_TRUE (panel.contains (EditorProbe::aboutButton (*editor).getBounds()));
    EXPECT_TRUE (panel.contains (EditorProbe::about (*editor).versionLabel.getBounds())) << "the version shows on the about picture";

    // Back to front: about (hidden), background, footer, hotspot, controls,
    // then the value readout and the focus mark, which take no clicks.
    const juce::Component* order[] = { &EditorProbe::about (*editor),
                                       &EditorProbe::background (*editor),
                                       &EditorProbe::bannerButton (*editor),
                                       &EditorProbe::presetBar (*editor),
                                       &EditorProbe::settingsButton (*editor),
                                       &EditorProbe::aboutButton (*editor),
                                       &toggle ("High pass"),
                                       &toggle ("Phase"),
                                       &toggle ("Power"),
                                       &knob ("Gain"),
                                       &knob ("High Shelf Gain"),
                                       &knob ("Trim Gain"),
                                       EditorProbe::meters (*editor)[0].get(),
                                       &EditorProbe::readout (*editor),
                                       &EditorProbe::focusMark (*editor) };
    // The child count is checked first, so the index loop below compares every child and cannot
    // run past the list.
    ASSERT_EQ (editor->getNumChildComponents(), (int) std::size (order));
    for (int i = 0; i < (int) std::size (order); ++i)
        EXPECT_EQ (editor->getChildComponent (i), order[i]) << i;

    EXPECT_TRUE (EditorProbe::presetBar (*editor).isVisible()) << "the preset bar shows in the footer";
    // y = 198 - 28 = 170; the 20-pixel bar ends at 190, 8 pixels above the bottom.
    EXPECT_EQ (EditorProbe::presetBar (*editor).getBounds(), juce::Rectangle<int> (300, 198 - 28, 240, 20));
}

TEST_F (EditorFixture, ControlsShowTheirParameters)
{
    open();
    struct Case
    {
        int index;
        float value;
        const char* id;
        int frame; // knob frame, or row of a switch (0 upper, 1 lower)
    };
    const Case cases[] = {
        { power, 1.0f, "Power", 1 },        { power, 0.0f, "Power", 0 },          { highPass, 1.0f, "High pass", 1 },
        { highPass, 0.0f, "High pass", 0 }, { phase, 1.0f, "Phase", 1 },          { gain, 0.0f, "Gain", 0 },
        { gain, 1.0f, "Gain", 100 },        { trimGain, 0.25f, "Trim Gain", 25 }, { highShelfGain, 0.5f, "High Shelf Gain", 50 }
    };

    for (const auto& k : cases)
    {
        parameter (k.index).setValueNotifyingHost (k.value);
        // Which branch a case takes depends on the CorvelParameters order: indices no greater than
        // phase are checked as switches.
        const bool isSwitch = k.index <= phase;
        if (isSwitch)
        {
            auto& t = toggle (k.id);
            EXPECT_EQ (t.getToggleState(), k.value > 0.5f) << k.id;
            // A switch's filmstrip is matched as two rows over its columns; the matched frame
            // gives the row, 0 upper and 1 lower.
            const auto match = guitest::closestFrame (guitest::snapshot (t), t.getFilmstrip(), 2, t.getNumColumns(), 0);
            EXPECT_EQ (match.frame, k.frame) << k.id << " " << k.value;
        }
        else
        {
            auto& kn = knob (k.id);
            EXPECT_EQ (kn.getFrameIndex(), k.frame) << k.id;
            // Knobs have 101 frames, one per hundredth of the value: 0.25 shows frame 25, 1.0
            // frame 100.
            EXPECT_EQ (guitest::closestFrame (guitest::snapshot (kn), kn.getFilmstrip(), 101).frame, k.frame) << k.id;
        }
    }

    // Clicking a switch writes its parameter.
    showInWindow();
    // Power is clicked twice, so both directions (off to on and back) are checked.
    for (const auto* id : { "Power", "Power", "Phase" })
    {
        const bool before = toggle (id).getToggleState();
        click (toggle (id).getBounds().getCentre(), juce::ModifierKeys::leftButtonModifier);
        EXPECT_NE (toggle (id).getToggleState(), before) << id;
        // The parameter must follow the new toggle state, read as on above 0.5.
        EXPECT_EQ (parameter (juce::String (id) == "Power" ? power : phase).getValue() > 0.5f, ! before) << id;
    }
}

TEST_F (EditorFixture, ReportsTheHostIndexOfBoundControls)
{
    open();
    const std::pair<const char*, int> hostOrder[] = { { "Power", 0 }, { "Phase", 1 },           { "High pass", 2 },
                                                      { "Gain", 3 },  { "High Shelf Gain", 4 }, { "Trim Gain", 5 } };
    for (const auto& [id, hostIndex] : hostOrder)
    {
        // Ids containing "Gain" are knobs; the rest are switches.
        juce::Component* control = juce::String (id).contains ("Gain") ? static_cast<juce::Component*> (&knob (id)) : &toggle (id);
        EXPECT_EQ (editor->getControlParameterIndex (*control), hostIndex) << id;
    }
    // Components not bound to a parameter, including the lamp and the editor itself, report -1.
    EXPECT_EQ (editor->getControlParameterIndex (EditorProbe::background (*editor)), -1);
    EXPECT_EQ (editor->getControlParameterIndex (*EditorProbe::meters (*editor)[0].get()), -1);
    EXPECT_EQ (editor->getControlParameterIndex (*editor), -1);
}

TEST (Editor, LampShowsTheEngineMeterOnTheTimer)
{
    editortest::ScopedSettingsFolder settings;
    RecordingProcessor processor;
    // The recording processor lets the test set the engine's meter level directly.
    std::unique_ptr<CorvelEditor> editor (dynamic_cast<CorvelEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isTimerRunning());
    // 41 ms between timer calls, about 24 updates a second.
    EXPECT_EQ (editor->getTimerInterval(), 41);

    auto* lamp = dynamic_cast<QVK::ImageMeter*> (EditorProbe::meters (*editor)[0].get());
    ASSERT_NE (lamp, nullptr);

    // The engine's reading: 0 dark, 1 full (-30 dBFS reads 0.5).
    const std::pair<double, int> levels[] = { { 0.5, 7 }, { 0.0, 0 }, { 1.0, 14 }, { 2.0, 14 } };
    for (const auto& [level, frame] : levels)
    {
        processor.recorder->meterLevel = level;
        // Calling the callback directly makes the frame follow each reading at once, without
        // waiting on the timer.
        editor->timerCallback();
        EXPECT_EQ (lamp->getFrameIndex(), frame) << level;
    }
    // Tells the processor before the unique_ptr deletes the editor, the same order the fixture's
    // close uses.
    processor.editorBeingDeleted (editor.get());
}

TEST (BaseEditor, RunsNoTimerWithoutAMeter)
{
    editortest::ScopedSettingsFolder settings;
    CorvelProcessor processor;
    {
        // A bare base editor with the product's look and no controls; the timer must not start for
        // a knob, only for a meter.
        QVK::BaseEditor bare (processor, CorvelPanel::look());
        EXPECT_FALSE (bare.isTimerRunning());
        bare.addKnob (new QVK::Knob (CorvelPanel::picture ("GainKnob_frames"), { 0, 0, 10, 10 }), 3);
        EXPECT_FALSE (bare.isTimerRunning());
        bare.addMeter (new QVK::ImageMeter (CorvelPanel::picture ("SignalLED_png"), 15, {}), 0);
        EXPECT_TRUE (bare.isTimerRunning());
        bare.addMeter (new QVK::ImageMeter (CorvelPanel::picture ("SignalLED_png"), 15, {}), 0); // replaces, deletes the first
        EXPECT_EQ (EditorProbe::meters (bare).size(), 1);
        processor.editorBeingDeleted (&bare);
    }
}

TEST_F (EditorFixture, RightDragOnGainOrTrimMovesThePartner)
{
    open();
    struct Case
    {
        const char* dragged;
        juce::ModifierKeys::Flags button;
        int moved, partner;
        bool partnerMoves;
    };
    const Case cases[] = {
        { "Trim Gain", juce::ModifierKeys::rightButtonModifier, trimGain, gain, true },
        { "Gain", juce::ModifierKeys::rightButtonModifier, gain, trimGain, true },
        { "Gain", juce::ModifierKeys::leftButtonModifier, gain, trimGain, false },
        { "Trim Gain", juce::ModifierKeys::leftButtonModifier, trimGain, gain, false },
        { "High Shelf Gain", juce::ModifierKeys::rightButtonModifier, highShelfGain, gain, false },
    };

    for (const auto& k : cases)
    {
        // Each case starts from mid-range, so a fifth can move either way without reaching an end.
        for (int i : { gain, trimGain, highShelfGain })
            parameter (i).setValueNotifyingHost (0.5f);

        const float movedBefore = parameter (k.moved).getValue();
        const float partnerBefore = parameter (k.partner).getValue();
        EditorFixture::drag (knob (k.dragged), 0.0f, -43.0f, k.button); // 43 of 215 px: a fifth
        // Delivers pending messages so that parameter changes queued during the drag arrive before
        // they are read.
        deliverPendingMessages();

        const float moved = parameter (k.moved).getValue() - movedBefore;
        const float partner = parameter (k.partner).getValue() - partnerBefore;
        EXPECT_NEAR (moved, 0.2f, 0.01f) << k.dragged;
        if (k.partnerMoves)
        {
            // The partner moves by the same amount the other way: from 0.5, trim goes up 0.2 and
            // gain down to about 0.3.
            EXPECT_NEAR (partner, -moved, 0.01f) << k.dragged;
        }
        else
        {
            EXPECT_EQ (partner, 0.0f) << k.dragged;
        }
        // The link lasts only while the right button is held.
        EXPECT_FALSE (processor.isGainLinked()) << "released with the button";
    }
}

TEST_F (EditorFixture, HotspotAndAboutItemShowTheAboutScreenAndAClickHidesIt)
{
    open();
    showInWindow();
    // In front of everything but the overlays that take no clicks.
    auto isFront = [&] { return editor->getIndexOfChildComponent (&EditorProbe::about (*editor)) == editor->getNumChildComponents() - 3; };
    // At the start the about screen sits at the back.
    EXPECT_FALSE (isFront());

    click ({ 730, 87 }, juce::ModifierKeys::leftButtonModifier); // the logo
    EXPECT_TRUE (isFront());

    // The version label keeps its clicks; the picture passes them on.
    click (EditorProbe::about (*editor).versionLabel.getBounds().getCentre(), juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (isFront());
    click ({ 400, 100 }, juce::ModifierKeys::leftButtonModifier);
    // A click on the about picture anywhere but the label hides it by sending it to index 0.
    EXPECT_EQ (editor->getChildComponent (0), &EditorProbe::about (*editor)) << "sent to the back";

    // Choosing the about item twice leaves the screen in front; the item shows it and does not
    // toggle it.
    EditorProbe::menu (*editor).handleResult (QVK::Menu::showAbout);
    EXPECT_TRUE (isFront());
    EditorProbe::menu (*editor).handleResult (QVK::Menu::showAbout);
    EXPECT_TRUE (isFront());

    // The footer stays usable over the about screen.
    const int windows = juce::Desktop::getInstance().getNumComponents();
    // (765, 183) lies inside the settings button at (754, 170, 23, 27); the menu it opens is one
    // more desktop window.
    click ({ 765, 183 }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows + 1) << "settings button opened the menu";
}

TEST_F (EditorFixture, RightButtonOnBackgroundOrFooterOpensTheMenu)
{
    open();
    showInWindow();
    struct Case
    {
        juce::Point<int> at;
        juce::ModifierKeys::Flags button;
        bool opens;
    };
    // (401, 65) falls on a knob, which keeps the right click for itself.
    const Case cases[] = { { { 20, 20 }, juce::ModifierKeys::rightButtonModifier, true },   // background
                           { { 500, 190 }, juce::ModifierKeys::rightButtonModifier, true }, // empty footer
                           { { 20, 20 }, juce::ModifierKeys::leftButtonModifier, false },
                           { { 500, 190 }, juce::ModifierKeys::leftButtonModifier, false },
                           { { 401, 65 }, juce::ModifierKeys::rightButtonModifier, false } }; // a knob
    // A menu is a window of its own; dismissed ones leave only with the
    // message loop, so count new windows per click.
    for (const auto& k : cases)
    {
        // Windows are counted just before each click, so a dismissed menu still waiting to leave
        // does not count as a new one.
        const int windows = juce::Desktop::getInstance().getNumComponents();
        click (k.at, k.button);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents() > windows, k.opens) << k.at.toString();
        // Closes any open menu so it does not catch the next click.
        juce::PopupMenu::dismissAllActiveMenus();
    }
}
