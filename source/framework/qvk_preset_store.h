#pragma once

// The user's own presets: one file each in a folder of the user's, shared by
// every instance and format of the plug-in on the machine.
//
// A preset file is UTF-8 JSON:
//
//   {
//     "format": "Quenmark preset",
//     "formatVersion": 1,
//     "product": "Corvel",
//     "writtenBy": "Corvel 3.0.0",
//     "name": "Warm vocal",
//     "parameters": { "Gain": 0.75, "High pass": 0, ... }
//   }
//
// "parameters" holds every parameter by its ID with its normalised value
// (0..1; a switch 0 or 1), as the plug-in's saved state holds them. The
// file's own name is derived from "name", which is what the list shows.

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace QVK
{
    class PresetStore
    {
    public:
        using Values = std::map<juce::String, float>;

        static constexpr int formatVersion = 1;
        static constexpr const char* extension = ".qvkpreset";

        /** product and version say who writes; parameterIDs are the IDs
            every preset must hold.
        */
        PresetStore (juce::File folder, juce::String product, juce::String version, juce::StringArray parameterIDs);

        /** The per-user folder beside the settings file. */
        static juce::File defaultFolder (const juce::String& product);

        struct Preset
        {
            juce::String name;
            juce::File file;
            Values values;
        };

        /** A file in the folder that is not a usable preset, and why. */
        struct Skipped
        {
            juce::File file;
            juce::String reason;
        };

        struct Listing
        {
            std::vector<Preset> presets; // by name, case-insensitively
            std::vector<Skipped> skipped;
        };

        /** Reads the folder as it is now. */
        Listing scan() const;

        /** Reads one file: a preset, or why it is not one. */
        std::variant<Preset, Skipped> read (const juce::File& file) const;

        /** An empty string, or why the name cannot be a preset's. */
        static juce::String checkName (const juce::String& name);

        enum class Outcome
        {
            done,
            exists, // another preset has that name (letter case aside)
            failed  // see the message
        };

        /** Writes a preset (a new file, or over the one of that name when
            replace is set), whole or not at all.
        */
        Outcome save (const juce::String& name, const Values& values, bool replace, juce::String& message) const;

        /** Gives a preset another name (its file follows). */
        Outcome rename (const Preset& preset, const juce::String& newName, juce::String& message) const;

        bool remove (const Preset& preset, juce::String& message) const;

        /** The file a new preset of that name would get. */
        juce::File fileFor (const juce::String& name) const;

        const juce::File& getFolder() const noexcept { return folder; }

    private:
        std::optional<Preset> find (const juce::String& name) const;
        bool write (const juce::File& file, const juce::String& name, const Values& values, juce::String& message) const;

        juce::File folder;
        juce::String product, version;
        juce::StringArray parameterIDs;
    };
} // namespace QVK
