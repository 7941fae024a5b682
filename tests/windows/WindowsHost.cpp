// The Windows build of the host test program: loads the Windows Corvel.vst3
// through JUCE's VST3 hosting and does what the Linux host tests ask, one
// command a run, writing what it saw to files. The Linux tests compare them
// with the Linux build (tests/host/WindowsTest.cpp).
//
//   describe VST3 OUT                    what a host sees, as text
//   state VST3 IN|- OUT [Name=text...]   restore IN, apply settings, save
//   render VST3 JOBS                     each line: STATE RATE IN OUT
//   audio-thread VST3 OUT                calls the plug-in makes while processing
//   editor VST3 OUT                      the editor's size, opened and closed twice
//   applications-folder - OUT            where Windows keeps programs (no plug-in loaded)
//   presets - FOLDER OUT                 the user presets a folder holds, read by this build
//   preset-save - FOLDER NAME [Id=value...]  a user preset written by this build
//   preset-folder - OUT                  where this build keeps the user's presets

#include "host/HostSession.h"

#include "ImportWatch.h"
#include "qvk_preset_store.h"

#include <iostream>

namespace
{
    juce::MemoryBlock load (const juce::String& path)
    {
        juce::MemoryBlock data;
        if (path != "-")
            juce::File (path).loadFileAsData (data);
        return data;
    }

    bool save (const juce::String& path, const juce::MemoryBlock& data)
    {
        return juce::File (path).replaceWithData (data.getData(), data.getSize());
    }

    /** Text with the Linux build's line endings, to compare byte for byte. */
    bool writeText (const juce::String& path, const juce::String& text)
    {
        return juce::File (path).replaceWithText (text, false, false, "\n");
    }

    int fail (const juce::String& why)
    {
        std::cerr << why << std::endl;
        return 1;
    }

    int renderJobs (const juce::String& plugin, const juce::File& jobs)
    {
        juce::StringArray lines;
        jobs.readLines (lines);
        for (const auto& line : lines)
        {
            auto fields = juce::StringArray::fromTokens (line, "\t", "");
            if (fields.size() != 4)
                continue;

            juce::String error;
            auto instance = hostsession::loadVst3 (plugin, error);
            if (instance == nullptr)
                return fail (error);

            const auto input = hostsession::readAudio (juce::File (fields[2]));
            if (input.empty())
                return fail ("cannot read " + fields[2]);
            const auto output = hostsession::render (*instance, load (fields[0]), fields[1].getDoubleValue(), input);
            if (! hostsession::writeAudio (juce::File (fields[3]), output))
                return fail ("cannot write " + fields[3]);
        }
        return 0;
    }

    /** Processes as a host does while watching every call the plug-in's
        DLL makes through its imports; the counts before and while it plays.
    */
    int watchAudioThread (juce::AudioPluginInstance& instance, const juce::String& pluginPath, const juce::File& out)
    {
        ImportWatch watch (juce::File (pluginPath).getFileName().toWideCharPointer());
        if (! watch.installed())
            return fail ("the plug-in's imports could not be watched");

        juce::String report;
        watch.start();
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        instance.setStateInformation (state.getData(), (int) state.getSize());
        instance.setPlayConfigDetails (2, 2, 48000.0, 512);
        instance.prepareToPlay (48000.0, 512);
        report << "preparing: " << watch.stop() << "\n";

        juce::MidiBuffer midi;
        auto play = [&] (bool automate)
        {
            watch.start();
            hostsession::playVaryingBlocks (instance, automate,
                                            [&] (juce::AudioBuffer<float>& buffer) { instance.processBlock (buffer, midi); });
            return watch.stop();
        };
        report << "processing: " << play (false) << "\n";
        report << "processing with automation: " << play (true) << "\n";
        return writeText (out.getFullPathName(), report) ? 0 : fail ("cannot write " + out.getFullPathName());
    }

    int run (const juce::StringArray& args)
    {
        if (args.size() < 3)
            return fail ("usage: corvel_windows_host describe|state|render|audio-thread|editor|applications-folder VST3 ...");

        // These load the plug-in themselves, or not at all.
        const auto& command = args[0];
        if (command == "applications-folder")
            return writeText (args[2], juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getFullPathName()) ? 0 : 1;
        if (command == "render")
            return renderJobs (args[1], juce::File (args[2]));

        // The user presets, read and written by this build's own code.
        const juce::StringArray ids{ "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" };
        if (command == "preset-folder")
            return writeText (args[2], QVK::PresetStore::defaultFolder ("Corvel").getFullPathName()) ? 0 : 1;
        if (command == "presets" && args.size() >= 4)
        {
            const QVK::PresetStore store (juce::File (args[2]), "Corvel", QVK_PRODUCT_VERSION, ids);
            juce::String listing;
            for (const auto& preset : store.scan().presets)
            {
                listing << preset.name;
                for (const auto& [id, value] : preset.values)
                    listing << "\t" << id << "=" << juce::String::formatted ("%.9g", (double) value);
                listing << "\n";
            }
            return writeText (args[3], listing) ? 0 : fail ("cannot write " + args[3]);
        }
        if (command == "preset-save" && args.size() >= 4)
        {
            const QVK::PresetStore store (juce::File (args[2]), "Corvel", QVK_PRODUCT_VERSION, ids);
            QVK::PresetStore::Values values;
            for (int i = 4; i < args.size(); ++i)
                values[args[i].upToFirstOccurrenceOf ("=", false, false)] =
                    args[i].fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            juce::String message;
            return store.save (args[3], values, true, message) == QVK::PresetStore::Outcome::done ? 0 : fail (message);
        }

        juce::String error;
        auto instance = hostsession::loadVst3 (args[1], error);
        if (instance == nullptr)
            return fail (error);

        if (command == "describe")
            return writeText (args[2], hostsession::describe (*instance)) ? 0 : fail ("cannot write " + args[2]);

        if (command == "state" && args.size() >= 4)
        {
            const auto restored = load (args[2]);
            if (restored.getSize() > 0)
                instance->setStateInformation (restored.getData(), (int) restored.getSize());
            juce::StringArray settings;
            for (int i = 4; i < args.size(); ++i)
                settings.add (args[i]);
            const auto state = settings.isEmpty() ? [&] { juce::MemoryBlock m; instance->getStateInformation (m); return m; }()
                                                  : hostsession::stateAfter (*instance, -1, settings);
            writeText (args[3] + ".txt", hostsession::valuesOf (*instance));
            return save (args[3], state) ? 0 : fail ("cannot write " + args[3]);
        }

        if (command == "editor")
        {
            juce::String sizes;
            for (int round = 0; round < 2; ++round)
            {
                std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
                if (editor == nullptr)
                    return fail ("no editor");
                editor->addToDesktop (0);
                editor->setVisible (true);
                for (int i = 0; i < 40 && editor->getWidth() != 800; ++i)
                    hostsession::pumpMessages (25);
                sizes << editor->getWidth() << " x " << editor->getHeight() << "\n";
                editor->removeFromDesktop();
                instance->editorBeingDeleted (editor.get());
                editor.reset();
                hostsession::pumpMessages (50);
            }
            return writeText (args[2], sizes) ? 0 : fail ("cannot write " + args[2]);
        }

        if (command == "audio-thread")
            return watchAudioThread (*instance, args[1], juce::File (args[2]));

        return fail ("unknown command " + command);
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
