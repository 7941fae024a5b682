#pragma once

// The host's window around an editor, kept at the editor's size on screen.

#include <juce_audio_processors/juce_audio_processors.h>

namespace QVK
{
    /** The GUI size scales every window of the plug-in on screen, but JUCE's
        LV2 wrapper tells the host the editor's size in points, unscaled: the
        host's window then cuts the picture off, or leaves a margin around it.
        This gives such a host the scaled size. The VST3 wrapper and the
        Standalone app follow the scale by themselves.
    */
    class HostWindowFitter : private juce::AsyncUpdater, private juce::Timer
    {
    public:
        explicit HostWindowFitter (juce::AudioProcessorEditor& owner);
        ~HostWindowFitter() override;

        /** At once: for when the wrapper has just put the editor on screen
            and is about to tell the host its size.
        */
        void fitNow();

        /** Once the message loop runs again: after the GUI size changed, or
            after the wrapper touched its window. With `askHost`, the host is
            asked to size its window anew even if it seems to fit.
        */
        void fitSoon (bool askHost);

    private:
        void handleAsyncUpdate() override;
        void timerCallback() override;
        void fit (bool askHost);

        static constexpr int speckCheckMs = 200;

        juce::AudioProcessorEditor& editor;
        bool askHostWhenFitting = false, lookedForSpeck = false;

        JUCE_DECLARE_NON_COPYABLE (HostWindowFitter)
    };
} // namespace QVK
