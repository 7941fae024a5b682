/*
 * Gives tests references to the shared BaseEditor's own child components and its knob, toggle and
 * meter collections. Tests can then check bounds, stacking and state without public getters. Each
 * accessor returns the member itself, so a change made through it acts on the live editor.
 */
#pragma once

// The tests' view of the shared editor's parts, which it keeps to itself.

#include "qvk_gui_editor.h"

namespace QVK
{
    struct EditorProbe
    {
        using Editor = BaseEditor;

        static QVK::Menu& menu (Editor& e) { return e.menu; }
        static QVK::About& about (Editor& e) { return e.about; }
        static juce::ImageComponent& background (Editor& e) { return e.background; }
        static juce::Button& aboutButton (Editor& e) { return e.aboutButton; }
        static juce::Button& settingsButton (Editor& e) { return e.settingsButton; }
        static juce::Button& bannerButton (Editor& e) { return e.bannerButton; }
        static QVK::PresetBar& presetBar (Editor& e) { return e.presetBar; }
        static QVK::ValueReadout& readout (Editor& e) { return e.readout; }
        static QVK::FocusMark& focusMark (Editor& e) { return e.focusMark; }
        static const juce::OwnedArray<QVK::Knob>& knobs (Editor& e) { return e.knobs; }
        static const juce::OwnedArray<QVK::Toggle>& toggles (Editor& e) { return e.toggles; }
        // Meters are kept by integer key; the tests use key 0 for the lamp. Indexing a missing key
        // with operator[] inserts an empty entry.
        static std::map<int, std::unique_ptr<QVK::Meter>>& meters (Editor& e) { return e.meters; }
    };
} // namespace QVK

using QVK::EditorProbe;
