#pragma once

// The editor window shared by the maker's plug-ins: background picture,
// footer with banner and settings button, about screen, settings menu, and
// registration of the product's controls.

#include "qvk_base_processor.h"
#include "qvk_gui.h"
#include "qvk_gui_about.h"
#include "qvk_gui_host.h"
#include "qvk_gui_menu.h"
#include "qvk_gui_presets.h"
#include "qvk_gui_readout.h"

#include <map>
#include <memory>

namespace QVK
{
    /** What a product shows in the shared editor. */
    struct EditorLook
    {
        Picture background;                // two pixels per point; it sets the editor's size
        Picture aboutPicture;              // as large as the background
        juce::Rectangle<int> aboutHotspot; // a click there opens the about screen
        juce::Point<int> versionPosition;  // the version text's top left on the about screen
        ReadoutColours readout;            // the value readout and the focus ring
    };

    class BaseEditor : public juce::AudioProcessorEditor, public juce::Timer
    {
    public:
        BaseEditor (BaseProcessor& owner, const EditorLook& look);
        ~BaseEditor() override;

        /** Takes ownership and binds the control to a parameter by index; a
            knob takes the knob mode and sensitivity of the settings.
        */
        void addKnob (Knob* knob, int parameterIndex);
        void addToggle (Toggle* toggle, int parameterIndex);

        /** Takes ownership; the meter shows the engine's meter of that index. */
        void addMeter (Meter* meter, int meterIndex);

        void mouseUp (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;
        void setScaleFactor (float newScale) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;
        int getControlParameterIndex (juce::Component& control) override;
        void timerCallback() override;

        static constexpr int meterPeriodMs = 41;

        /** Every editor of this plug-in open in the host process: they all
            share the global scale.
        */
        static juce::Array<BaseEditor*> openEditors();

    private:
        friend struct EditorProbe; // the tests' view of the parts

        template <typename Attachment, typename Control>
        juce::RangedAudioParameter* registerControl (Control* control, int parameterIndex, juce::OwnedArray<Control>& controls,
                                                     juce::OwnedArray<Attachment>& attachments);
        void applyGuiScale (float scale);

        // Declared in the order they are built and, reversed, taken down.
        BaseProcessor& processor;
        Menu menu;
        int editorWidth = 0;
        int editorHeight = 0;
        juce::ImageComponent background{ juce::String() };

    protected:
        /** The footer's buttons and the about hotspot, for a product's
            keyboard order.
        */
        ImageButton settingsButton{ Picture(), 1, {} };
        TransparentButton aboutButton{ "TransparentButton" };
        ImageButton bannerButton{ Picture(), 1, {} };

        /** The preset bar, for a product's keyboard order; it walks its own
            controls from left to right.
        */
        juce::Component& presetArea() noexcept { return presetBar; }

    private:
        PresetBar presetBar;
        About about;
        juce::OwnedArray<Knob> knobs;
        juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
        juce::OwnedArray<Toggle> toggles;
        juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> toggleAttachments;
        std::map<int, std::unique_ptr<Meter>> meters;
        HostWindowFitter hostWindow{ *this };
        ValueReadout readout;
        FocusMark focusMark{ *this };

        bool paintedOnce = false;
        juce::Slider::SliderStyle knobStyle = juce::Slider::RotaryHorizontalVerticalDrag;
        int knobDragPixels = 250;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseEditor)
    };
} // namespace QVK
