/*
 * Keeps a product's presets as JSON files in one folder. scan reads every file with the extension
 * through read, which gives either a preset holding a value for every parameter ID or a Skipped
 * entry with a short reason. Of two names that match when trimmed and case is ignored, the file
 * that sorts first by path is kept. save, rename and remove check the name, look for a clash
 * through find (a fresh scan) and write through write, which builds the file under a hidden
 * temporary and then moves it into place. Errors come back as text in the caller's message string.
 */
#include "qvk_preset_store.h"

#include <algorithm>
#include <cmath>

namespace QVK
{
    namespace
    {
        constexpr const char* formatName = "Quenmark preset";
        // The limit counts characters of the trimmed name.
        constexpr int longestName = 100;
        // Files over 64 KiB are skipped without being opened or parsed.
        constexpr juce::int64 largestFile = 64 * 1024;

        // Leading and trailing spaces and case are ignored, so " Bass " and "bass" count as one
        // name.
        bool sameName (const juce::String& a, const juce::String& b) { return a.trim().equalsIgnoreCase (b.trim()); }
    } // namespace

    PresetStore::PresetStore (juce::File presetFolder, juce::String productName, juce::String productVersion, juce::StringArray ids)
        : folder (std::move (presetFolder))
        , product (std::move (productName))
        , version (std::move (productVersion))
        , parameterIDs (std::move (ids))
    {
    }

    // Only builds the path; the folder is created by write when a preset is first saved.
    juce::File PresetStore::defaultFolder (const juce::String& product)
    {
        return juce::File (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName()
                           + "/Quenmark/Presets/" + product);
    }

    // An empty result means the name is acceptable; anything else is the message to show. The
    // checks run on the trimmed name, so a name made only of spaces fails as empty.
    juce::String PresetStore::checkName (const juce::String& name)
    {
        const auto trimmed = name.trim();
        if (trimmed.isEmpty())
            return "A preset needs a name.";
        if (trimmed.length() > longestName)
            return "A preset's name has " + juce::String (longestName) + " characters at most.";
        for (auto c : trimmed)
            if (c < 0x20 || c == 0x7f)
                return "A preset's name cannot hold line breaks or other control characters.";
        return {};
    }

    juce::File PresetStore::fileFor (const juce::String& name) const
    {
        // Characters no file system takes, or Windows' does not, become "_";
        // the name itself stays in the file as it was typed.
        juce::String base;
        for (auto c : name.trim())
            base << juce::String::charToString (
                c < 0x20 || c == 0x7f || juce::String ("<>:\"/\\|?*").containsChar (c) ? (juce::juce_wchar) '_' : c);

        // Trailing dots and spaces are dropped before the cut to 80 characters. A leading dot
        // would make the file hidden, and scan ignores hidden files, so ".pad" becomes "_.pad". A
        // name such as "..." trims to nothing and falls back to "preset".
        base = base.trimCharactersAtEnd (". ").substring (0, 80);
        if (base.startsWithChar ('.'))
            base = "_" + base;
        if (base.isEmpty())
            base = "preset";

        // Device names are matched on the part before the first dot, case ignored, so "con.x"
        // becomes "con.x_".
        static const juce::StringArray reserved{ "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
                                                 "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        if (reserved.contains (base.upToFirstOccurrenceOf (".", false, false).toUpperCase()))
            base << "_";

        auto file = folder.getChildFile (base + extension);
        // Never returns an existing file: if "Lead" is taken, "Lead (2)" is tried, then "Lead
        // (3)", and so on.
        for (int n = 2; file.exists(); ++n)
            file = folder.getChildFile (base + " (" + juce::String (n) + ")" + extension);
        return file;
    }

    // The checks run cheapest first: size, open, JSON, format tag, product, then format version.
    std::variant<PresetStore::Preset, PresetStore::Skipped> PresetStore::read (const juce::File& file) const
    {
        auto skip = [&file] (const juce::String& reason) { return Skipped{ file, reason }; };

        if (file.getSize() > largestFile)
            return skip ("too large to be a preset");

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return skip ("cannot be read");

        juce::var json;
        if (juce::JSON::parse (in.readEntireStreamAsString(), json).failed() || ! json.isObject())
            return skip ("damaged");
        if (json["format"].toString() != formatName)
            return skip ("not a preset");
        if (json["product"].toString() != product)
            return skip ("a preset for " + json["product"].toString());
        // The version must be an integer; a file from a later format than this build writes is
        // refused rather than partly read.
        if (! json["formatVersion"].isInt() && ! json["formatVersion"].isInt64())
            return skip ("damaged");
        if ((int) json["formatVersion"] > formatVersion)
            return skip ("made by a newer " + product);

        Preset preset{ json["name"].toString().trim(), file, {} };
        // The stored name must pass the same checks as a typed one.
        if (! checkName (preset.name).isEmpty())
            return skip ("damaged");

        // Every parameter, or none: a preset never half applies.
        const auto parameters = json["parameters"];
        for (const auto& id : parameterIDs)
        {
            const auto& value = parameters[juce::Identifier (id)];
            // Each value must be a finite number; it is clamped to 0..1, so 1.5 reads as 1. Keys
            // that are not in parameterIDs are ignored.
            if (! (value.isDouble() || value.isInt() || value.isInt64()) || ! std::isfinite ((double) value))
                return skip ("damaged");
            preset.values[id] = juce::jlimit (0.0f, 1.0f, (float) (double) value);
        }
        return preset;
    }

    PresetStore::Listing PresetStore::scan() const
    {
        Listing listing;
        auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, juce::String ("*") + extension);
        // Sorting by path decides which of two clashing files wins, whatever order the file system
        // returns them in.
        files.sort();

        for (const auto& file : files)
        {
            auto entry = read (file);
            if (auto* skipped = std::get_if<Skipped> (&entry))
            {
                listing.skipped.push_back (*skipped);
                continue;
            }

            auto& preset = std::get<Preset> (entry);
            const bool clash = std::any_of (listing.presets.begin(), listing.presets.end(),
                                            [&] (const Preset& other) { return sameName (other.name, preset.name); });
            if (clash)
                listing.skipped.push_back ({ file, "another preset has the name \"" + preset.name + "\"" });
            else
                listing.presets.push_back (std::move (preset));
        }

        // Natural order puts "Pad 2" before "Pad 10".
        std::sort (listing.presets.begin(), listing.presets.end(),
                   [] (const Preset& a, const Preset& b) { return a.name.compareNatural (b.name) < 0; });
        return listing;
    }

    // Every call rescans the folder, so it sees changes made since the last listing; skipped files
    // are never found.
    std::optional<PresetStore::Preset> PresetStore::find (const juce::String& name) const
    {
        for (auto& preset : scan().presets)
            if (sameName (preset.name, name))
                return preset;
        return {};
    }

    // A parameter missing from values is written as 0.0; values for IDs outside parameterIDs are
    // left out.
    bool PresetStore::write (const juce::File& file, const juce::String& name, const Values& values, juce::String& message) const
    {
        auto* parameters = new juce::DynamicObject();
        for (const auto& id : parameterIDs)
        {
            const auto found = values.find (id);
            parameters->setProperty (juce::Identifier (id), found != values.end() ? (double) found->second : 0.0);
        }

        auto* root = new juce::DynamicObject();
        root->setProperty ("format", formatName);
        root->setProperty ("formatVersion", formatVersion);
        root->setProperty ("product", product);
        root->setProperty ("writtenBy", product + " " + version);
        root->setProperty ("name", name.trim());
        root->setProperty ("parameters", juce::var (parameters));
        const auto text = juce::JSON::toString (juce::var (root)) + "\n";

        // Also succeeds when the folder already exists.
        if (! folder.createDirectory())
        {
            message = "The preset folder " + folder.getFullPathName() + " cannot be made.";
            return false;
        }

        // Whole or not at all: a hidden file beside it, moved into place.
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream out (temporary.getFile());
            // The stream is flushed before its status is read, so a failure during the flush is
            // caught as well.
            if (! out.openedOk() || ! out.writeText (text, false, false, "\n") || (out.flush(), out.getStatus().failed()))
            {
                message = "The preset cannot be written in " + folder.getFullPathName() + ".";
                return false;
            }
        }
        if (! temporary.overwriteTargetFileWithTemporary())
        {
            message = "The preset cannot be written in " + folder.getFullPathName() + ".";
            return false;
        }
        return true;
    }

    // exists lets the caller ask before replacing. With replace set, the existing preset's file is
    // reused, so its file name stays the same even when the new name differs in case or spacing.
    PresetStore::Outcome PresetStore::save (const juce::String& name, const Values& values, bool replace, juce::String& message) const
    {
        message = checkName (name);
        if (message.isNotEmpty())
            return Outcome::failed;

        const auto existing = find (name);
        if (existing && ! replace)
            return Outcome::exists;

        return write (existing ? existing->file : fileFor (name), name, values, message) ? Outcome::done : Outcome::failed;
    }

    PresetStore::Outcome PresetStore::rename (const Preset& preset, const juce::String& newName, juce::String& message) const
    {
        message = checkName (newName);
        if (message.isNotEmpty())
            return Outcome::failed;

        // A match on the preset's own file is not a clash, so renaming "pad" to "Pad" goes ahead.
        if (const auto other = find (newName); other && other->file != preset.file)
            return Outcome::exists;

        // Written under the new name first: a failure leaves the old one.
        const auto target = sameName (preset.name, newName) ? preset.file : fileFor (newName);
        if (! write (target, newName, preset.values, message))
            return Outcome::failed;
        // The old file is deleted only when a different file was written. When only case or
        // spacing changed, the same file was rewritten in place.
        if (target != preset.file && ! preset.file.deleteFile())
        {
            message = "The old file " + preset.file.getFullPathName() + " could not be removed.";
            return Outcome::failed;
        }
        return Outcome::done;
    }

    bool PresetStore::remove (const Preset& preset, juce::String& message) const
    {
        // Existence is checked again after the delete, so a file that is still there counts as a
        // failure even if the delete call reported success.
        if (preset.file.deleteFile() && ! preset.file.exists())
            return true;
        message = "The preset's file " + preset.file.getFullPathName() + " could not be removed.";
        return false;
    }
} // namespace QVK
