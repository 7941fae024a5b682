#include "qvk_gui_editor.h"

#include "qvk_links.h"

#include <CommonBinaryData.h>

namespace QVK
{
    namespace
    {
        Picture commonPicture (const char* name)
        {
            int size = 0;
            const char* data = CommonBinaryData::getNamedResource (name, size);
            return Picture (data, size);
        }

        juce::File settingsFile()
        {
            return juce::File (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName()
                               + "/Quenmark/settings.json");
        }

        PresetStore presetStore (BaseProcessor& processor)
        {
            juce::StringArray ids;
            for (int i = 0; i < processor.getNumParametersCreated(); ++i)
                ids.add (processor.getParameterIDAt (i));
            return PresetStore (PresetStore::defaultFolder (processor.getName()), processor.getName(), QVK_PRODUCT_VERSION, ids);
        }
    } // namespace

    BaseEditor::BaseEditor (BaseProcessor& owner, const EditorLook& look)
        : juce::AudioProcessorEditor (owner)
        , processor (owner)
        , menu (settingsFile(), owner.getName())
        , presetBar (owner, presetStore (owner), look.readout)
        , about (look.aboutPicture, look.versionPosition)
    {
        setOpaque (true);
        const auto& picture = look.background;
        editorWidth = picture.getWidth() / 2;
        editorHeight = picture.getHeight() / 2 + footerHeight;
        setBounds (0, 0, editorWidth, editorHeight);

        background.setVisible (true);
        addChildComponent (background);
        background.addMouseListener (this, false);
        background.setImage (picture.toImage(), juce::RectanglePlacement::centred);

        bannerButton.setVisible (true);
        addChildComponent (bannerButton);
        bannerButton.setImage (commonPicture ("banner_png"), 2);
        bannerButton.onClick = [] { juce::URL (Links::homePage).launchInDefaultBrowser(); };
        bannerButton.setTitle ("Quenmark web site");

        addAndMakeVisible (presetBar);

        settingsButton.setVisible (true);
        addChildComponent (settingsButton);
        settingsButton.setImage (commonPicture ("settings_png"), 2);
        settingsButton.onClick = [this] { menu.show(); };
        settingsButton.setTitle ("Settings");

        aboutButton.setBounds (look.aboutHotspot);
        aboutButton.setVisible (true);
        addChildComponent (aboutButton);
        aboutButton.onClick = [this] { about.toFront (true); };
        aboutButton.setTitle ("About " + owner.getName());

        // Behind the opaque background until the hotspot or the menu raises it.
        about.setVisible (true);
        addChildComponent (about);
        about.toBack();

        // Above everything the product adds; neither takes a click.
        readout.setColours (look.readout);
        focusMark.setColour (look.readout.accent);
        addChildComponent (readout);
        addChildComponent (focusMark);

        // Tab and Shift-Tab walk the controls; a click never takes the focus,
        // so the focus mark only ever follows the keyboard.
        setTitle (owner.getName());
        setFocusContainerType (FocusContainerType::keyboardFocusContainer);
        setWantsKeyboardFocus (true);
        for (juce::Button* b : { (juce::Button*) &bannerButton, (juce::Button*) &settingsButton, (juce::Button*) &aboutButton })
            b->setMouseClickGrabsKeyboardFocus (false);

        menu.onKnobStyle = [this] (juce::Slider::SliderStyle style)
        {
            knobStyle = style;
            for (auto* knob : knobs)
                if (knob != nullptr && knob->getSliderStyle() != juce::Slider::LinearVertical)
                    knob->setSliderStyle (style);
        };
        menu.onKnobSensitivity = [this] (int pixels)
        {
            knobDragPixels = pixels;
            for (auto* knob : knobs)
                if (knob != nullptr)
                    knob->setMouseDragSensitivity (pixels);
        };
        menu.onGuiScale = [this] (float scale) { applyGuiScale (scale); };
        menu.onShowAbout = [this] { about.toFront (true); };
        menu.onShowInfo = [this]
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, processor.getName(), informationText (processor),
                                                    "OK", this);
        };
        menu.onSavePreset = [this] (const juce::File& file) { writePresetFile (file, processor); };
        menu.restore();

        resized();
    }

    void BaseEditor::applyGuiScale (float scale)
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);

        // The scale is global: every open editor's host window follows it.
        hostWindow.fitSoon (true);
        for (auto* other : openEditors())
            other->hostWindow.fitSoon (true);
    }

    BaseEditor::~BaseEditor()
    {
        // Some hosts close editors on a thread of their own (jalv does).
        stopTimer();

        meters.clear();

        background.removeMouseListener (this);

        // The members go in reverse order of declaration: each attachment
        // list before the controls it binds, the last registered control first.
    }

    /** Shows the control, lists it, names it after its parameter and binds
        it; without such a parameter the attachment slot stays empty.
    */
    template <typename Attachment, typename Control>
    juce::RangedAudioParameter* BaseEditor::registerControl (Control* control, int parameterIndex, juce::OwnedArray<Control>& controls,
                                                             juce::OwnedArray<Attachment>& attachments)
    {
        if (control != nullptr)
            addAndMakeVisible (control);

        controls.add (control);
        const auto id = processor.getParameterIDAt (parameterIndex);
        if (control != nullptr)
            control->setComponentID (id);

        auto* parameter = processor.findParameter (id);
        attachments.add (control != nullptr ? processor.attach<Attachment> (id, *control).release() : nullptr);

        if (control != nullptr && parameter != nullptr)
        {
            // Screen readers name it after its parameter.
            control->setTitle (parameter->getName (100));
            control->setWantsKeyboardFocus (true);
            control->setMouseClickGrabsKeyboardFocus (false);
        }
        return parameter;
    }

    void BaseEditor::addKnob (Knob* knob, int parameterIndex)
    {
        if (knob != nullptr)
        {
            if (knob->getSliderStyle() != juce::Slider::LinearVertical)
                knob->setSliderStyle (knobStyle);
            knob->setMouseDragSensitivity (knobDragPixels);
        }

        auto* parameter = registerControl (knob, parameterIndex, knobs, knobAttachments);
        if (knob == nullptr || parameter == nullptr)
            return;

        // The host's own text for the knob's value, so the two never differ.
        readout.watch (*knob, [knob, parameter] { return parameter->getText (parameter->convertTo0to1 ((float) knob->getValue()), 1024); });
        knob->onKeyChange = [this, knob] { readout.flash (*knob); };
    }

    void BaseEditor::addToggle (Toggle* toggle, int parameterIndex)
    {
        auto* parameter = registerControl (toggle, parameterIndex, toggles, toggleAttachments);
        if (toggle == nullptr || parameter == nullptr)
            return;

        readout.watch (*toggle, [toggle, parameter]
                       { return parameter->getName (100) + ": " + parameter->getText (toggle->getToggleState() ? 1.0f : 0.0f, 1024); });
        toggle->onKeyChange = [this, toggle] { readout.flash (*toggle); };
    }

    bool BaseEditor::keyPressed (const juce::KeyPress& key)
    {
        if (! key.isKeyCode (juce::KeyPress::tabKey))
            return false;

        const bool backwards = key.getModifiers().isShiftDown();
        auto* focused = getCurrentlyFocusedComponent();
        if (focused != nullptr && focused != this && isParentOf (focused))
        {
            focused->moveKeyboardFocusToSibling (! backwards);
            return true;
        }

        // The panel itself has the focus (after a click on it): Tab enters
        // the controls from the first, Shift-Tab from the last.
        if (auto traverser = createKeyboardFocusTraverser())
        {
            const auto all = traverser->getAllComponents (this);
            if (! all.empty())
            {
                (backwards ? all.back() : all.front())->grabKeyboardFocus();
                return true;
            }
        }
        return false;
    }

    void BaseEditor::addMeter (Meter* meter, int meterIndex)
    {
        if (meter != nullptr)
            addAndMakeVisible (meter);

        // A second meter under the same index replaces the first.
        meters[meterIndex].reset (meter);

        if (! isTimerRunning())
            startTimer (meterPeriodMs);
    }

    void BaseEditor::mouseUp (const juce::MouseEvent& event)
    {
        if (event.mods.isRightButtonDown())
            menu.show();
    }

    void BaseEditor::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);

        // The first paint of a new window makes JUCE set its bounds once more,
        // which resets what the host was told of its size.
        if (! std::exchange (paintedOnce, true))
            hostWindow.fitSoon (false);
    }

    void BaseEditor::setScaleFactor (float newScale)
    {
        juce::AudioProcessorEditor::setScaleFactor (newScale);

        // A wrapper calls this once the editor is on screen, just before it
        // tells the host the editor's size.
        hostWindow.fitNow();
    }

    void BaseEditor::resized()
    {
        // A host cannot resize the editor: it keeps its design size.
        setBounds (0, 0, editorWidth, editorHeight);
        const int W = editorWidth, H = editorHeight;
        background.setBounds (0, 0, W, H - footerHeight);
        bannerButton.setBounds (2, H - 27, 171, 27);
        settingsButton.setBounds (W - 46, H - 28, 23, 27);
        presetBar.setBounds (W - 500, H - 28, 240, 20);
        about.setBounds (0, 0, W, H - footerHeight);
    }

    int BaseEditor::getControlParameterIndex (juce::Component& control)
    {
        const auto id = control.getComponentID();
        if (id.isEmpty())
            return -1;

        auto* parameter = processor.findParameter (id);
        return parameter == nullptr ? -1 : parameter->getParameterIndex();
    }

    juce::Array<BaseEditor*> BaseEditor::openEditors()
    {
        juce::Array<BaseEditor*> found;
        std::function<void (juce::Component&)> search = [&] (juce::Component& c)
        {
            if (auto* e = dynamic_cast<BaseEditor*> (&c))
                found.add (e);
            else
                for (auto* child : c.getChildren())
                    search (*child);
        };

        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            search (*desktop.getComponent (i));
        return found;
    }

    void BaseEditor::timerCallback()
    {
        for (const auto& [index, meter] : meters)
            if (meter != nullptr)
                meter->setValue (processor.getMeterValue (index));
    }
} // namespace QVK
