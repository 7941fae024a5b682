#pragma once

// A home folder of the test's own. JUCE 7 on Linux keeps the user's
// application data in ~/.config whatever XDG_CONFIG_HOME says, so the settings
// file a test writes or reads lives here.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        root.createDirectory();
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.empty())
            unsetenv ("HOME");
        else
            setenv ("HOME", previous.c_str(), 1);
        root.deleteRecursively();
    }

    juce::File settingsFile() const { return root.getChildFile (".config/Quenmark/settings.json"); }

    void write (const juce::String& text) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (text, false, false, nullptr);
    }

    void writeGuiSize (const juce::String& size) const
    {
        write (R"({"knob_mode": "linear", "knob_sensitivity": "normal", "gui_size": ")" + size + "\"}");
    }

    const juce::File root{ juce::File::createTempFile ("home") };

private:
    std::string previous;
};
