// Writes the seed corpora of the fuzz targets: real saved states and real
// settings files, and the malformed cases of the tests.
//   corvel_fuzz_seeds <state folder> <settings folder>

#include "CorvelProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    // Exit code 2 for a wrong argument count; nothing is written.
    if (argc != 3)
    {
        std::cerr << "usage: corvel_fuzz_seeds <state folder> <settings folder>\n";
        return 2;
    }

    // JUCE is initialised before the processor is built, for the whole run.
    juce::ScopedJuceInitialiser_GUI juce;
    // Relative arguments are resolved against the current working directory.
    const juce::File stateFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File settingsFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    stateFolder.createDirectory();
    settingsFolder.createDirectory();

    // Writes the processor's current state under the given file name and returns the bytes, so the
    // default state can be cut short below.
    auto save = [&] (CorvelProcessor& p, const juce::String& name)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        stateFolder.getChildFile (name).replaceWithData (state.getData(), state.getSize());
        return state;
    };

    CorvelProcessor processor;
    const auto defaults = save (processor, "default");
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        // The state is taken right after this call, so the program has to be in effect by then.
        processor.setCurrentProgramNow (i);
        save (processor, "program-" + juce::String (i + 1));
    }

    // One value for each of the first six parameters, by index.
    const float edited[] = { 1.0f, 1.0f, 1.0f, 0.8123f, 0.0f, 0.37f };
    for (int i = 0; i < 6; ++i)
        processor.findParameter (processor.getParameterIDAt (i))->setValueNotifyingHost (edited[i]);
    save (processor, "edited");

    // Malformed: cut short, wrong tag, values out of range and not numbers.
    stateFolder.getChildFile ("truncated").replaceWithData (defaults.getData(), defaults.getSize() / 2);
    stateFolder.getChildFile ("garbage").replaceWithText ("\x01\x02 not a state");
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // Each entry replaces every occurrence of one text in the edited state's XML; the value="1"
    // swaps hit all parameters set to 1.
    for (const auto& [name, from, to] : { std::tuple{ "wrong-tag", "OK", "NOT_OK" }, std::tuple{ "nan", "value=\"1\"", "value=\"nan\"" },
                                          std::tuple{ "huge", "value=\"1\"", "value=\"1e300\"" } })
    {
        auto text = xml->toString().replace (from, to);
        juce::MemoryBlock blob;
        // If the changed text no longer parses, blob stays empty and the seed is an empty file.
        if (auto parsed = juce::parseXML (text))
            juce::AudioProcessor::copyXmlToBinary (*parsed, blob);
        stateFolder.getChildFile (name).replaceWithData (blob.getData(), blob.getSize());
    }

    const char* settings[][2] = {
        { "default", "{\r\n  \"knob_mode\": \"linear\",\r\n  \"knob_sensitivity\": \"normal\",\r\n  \"gui_size\": \"m\"\r\n}" },
        { "circular-low-xl", R"({"knob_mode": "circular", "knob_sensitivity": "low", "gui_size": "xl"})" },
        { "capital", R"({"knob_mode": "Circular", "knob_sensitivity": "medium", "gui_size": "xxl"})" },
        { "number", R"({"gui_size": 5, "knob_mode": ["circular"]})" },
        { "array", R"(["circular", "low", "xl"])" },
        { "plain", "knob_mode = circular" },
        { "truncated", R"({"knob_mode": "circular", )" },
    };
    for (const auto& s : settings)
        settingsFolder.getChildFile (s[0]).replaceWithText (s[1], false, false, nullptr);

    std::cout << "seeds written\n";
    return 0;
}
