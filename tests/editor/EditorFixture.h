#pragma once

// An open Corvel editor over a private settings folder, and a way to drive
// its controls with the mouse.

#include "CorvelEditor.h"
#include "CorvelPanel.h"
#include "CorvelProcessor.h"
#include "MessageLoop.h"
#include "ScopedHome.h"
#include "editor/EditorProbe.h"

#include <gtest/gtest.h>

namespace editortest
{
    using ::runMessageLoop;

    /** A home folder of the test's own that also puts the global scale back. */
    class ScopedSettingsFolder : public ScopedHome
    {
    public:
        ~ScopedSettingsFolder() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    };

    /** Opens the product editor the way a host does and closes it properly. */
    struct EditorFixture : ::testing::Test
    {
        void open()
        {
            editor.reset (dynamic_cast<CorvelEditor*> (processor.createEditorIfNeeded()));
            ASSERT_NE (editor, nullptr);
        }

        void TearDown() override { close(); }

        void close()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            if (editor != nullptr)
            {
                if (editor->isOnDesktop())
                    editor->removeFromDesktop();
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
        }

        /** Puts the editor in a window (needs a display) so clicks go through
            JUCE's own dispatch: hit tests, mouse listeners, buttons.
        */
        void showInWindow()
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            ASSERT_NE (editor->getPeer(), nullptr);
        }

        /** A press and release at a point of the editor, through its window. */
        void click (juce::Point<int> at, juce::ModifierKeys::Flags button)
        {
            auto* peer = editor->getPeer();
            const auto position = at.toFloat();
            auto time = juce::Time::currentTimeMillis();
            const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
            peer->handleMouseEvent (mouse, position, juce::ModifierKeys (button), juce::MouseInputSource::defaultPressure, 0.0f, time);
            peer->handleMouseEvent (mouse, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, time + 50);
        }

        juce::RangedAudioParameter& parameter (int index) { return *processor.findParameter (processor.getParameterIDAt (index)); }

        QVK::Knob& knob (const juce::String& id)
        {
            for (auto* k : EditorProbe::knobs (*editor))
                if (k->getComponentID() == id)
                    return *k;
            throw std::runtime_error ("no knob " + id.toStdString());
        }

        QVK::Toggle& toggle (const juce::String& id)
        {
            for (auto* t : EditorProbe::toggles (*editor))
                if (t->getComponentID() == id)
                    return *t;
            throw std::runtime_error ("no toggle " + id.toStdString());
        }

        /** A press, a drag by (dx, dy) and a release with the given button. */
        static void drag (juce::Component& c, float dx, float dy, juce::ModifierKeys::Flags button)
        {
            const juce::ModifierKeys mods (button);
            const auto start = c.getLocalBounds().getCentre().toFloat();
            const auto end = start.translated (dx, dy);
            c.mouseDown (event (c, start, mods, start, false));
            c.mouseDrag (event (c, end, mods, start, true));
            c.mouseUp (event (c, end, mods, start, true));
        }

        static juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt,
                                       bool dragged)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                                     0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, dragged);
        }

        ScopedSettingsFolder settings;
        CorvelProcessor processor;
        std::unique_ptr<CorvelEditor> editor;
    };
} // namespace editortest
