#pragma once

// The about screen, and the information text of the settings menu.

#include "qvk_gui_pictures.h"

namespace QVK
{
    class BaseProcessor;

    /** "VERSION <version> BUILD <build>". */
    juce::String versionText();

    /** Plug-in, version, format, computer, host and audio configuration. */
    juce::String informationText (BaseProcessor& processor);

    /** The about picture with the version; a click sends it back behind the
        editor's background.
    */
    class About : public juce::Component
    {
    public:
        /** `versionPosition`: the version text's top left on the picture. */
        About (const Picture& picture, juce::Point<int> versionPosition);
        ~About() override;

        void mouseUp (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::Label versionLabel;
        juce::ImageComponent aboutImage{ "AboutBackground" };
        juce::String versionText;

    private:
        juce::Point<int> versionPosition;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (About)
    };
} // namespace QVK
