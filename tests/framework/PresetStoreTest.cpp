// The user's preset files: what is written, what is read back, and what is
// refused, in a folder of the test's own.

#include <gtest/gtest.h>

#include "qvk_preset_store.h"

namespace
{
    // The six parameter IDs that every preset must carry; the store is built with them, and the
    // checks below expect each one in the file.
    const juce::StringArray ids{ "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" };

    QVK::PresetStore::Values someValues()
    {
        // Two of these floats are not short decimals, so the bit-for-bit check after scan shows
        // that writing to text and reading back loses no bits.
        return { { "Power", 1.0f },      { "Phase", 0.0f },           { "High pass", 1.0f },
                 { "Gain", 0.7500001f }, { "High Shelf Gain", 0.1f }, { "Trim Gain", 0.599999428f } };
    }

    // Owns a temporary root that no test shares; the destructor removes it with everything saved
    // inside.
    struct Folder
    {
        ~Folder() { root.deleteRecursively(); }

        // The product name and version given here come back joined with a space as the file's
        // writtenBy field.
        QVK::PresetStore store (const juce::File& folder) const { return QVK::PresetStore (folder, "Corvel", "3.0.0", ids); }
        // The Presets subfolder does not exist yet, so the first save has to create it.
        QVK::PresetStore store() const { return store (root.getChildFile ("Presets")); }

        // createTempFile only picks an unused name in the temp folder; nothing is created until a
        // save or createDirectory.
        const juce::File root{ juce::File::createTempFile ("presets") };
    };
} // namespace

// A preset is written as documented, reads back as the same floats, and
// leaves nothing else in the folder.
TEST (PresetStore, SavesEveryParameterAndReadsTheSameValues)
{
    Folder folder;
    const auto store = folder.store();
    juce::String message;
    ASSERT_EQ (store.save ("Warm vocal", someValues(), false, message), QVK::PresetStore::Outcome::done) << message;

    // A non-recursive search with "*" would also find any temporary file that a save left next to
    // the preset.
    const auto files = store.getFolder().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1) << "no temporary left beside it";
    EXPECT_EQ (files[0].getFileName(), "Warm vocal.qvkpreset");

    const auto json = juce::JSON::parse (files[0].loadFileAsString());
    EXPECT_EQ (json["format"].toString(), "Quenmark preset");
    EXPECT_EQ ((int) json["formatVersion"], 1);
    EXPECT_EQ (json["product"].toString(), "Corvel");
    EXPECT_EQ (json["writtenBy"].toString(), "Corvel 3.0.0");
    EXPECT_EQ (json["name"].toString(), "Warm vocal");
    for (const auto& id : ids)
        EXPECT_TRUE (json["parameters"].hasProperty (juce::Identifier (id))) << id;

    const auto listing = store.scan();
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].name, "Warm vocal");
    EXPECT_EQ (listing.presets[0].values, someValues()) << "bit for bit";
}

// Any name a user types is kept as typed; its file name is one every file
// system takes. Two names that differ only in letter case are one preset.
TEST (PresetStore, NamesWithAnyCharactersAndClashes)
{
    Folder folder;
    const auto store = folder.store();
    // Path separators, a reserved device name, a leading dot, non-ASCII text, trailing dots and
    // characters some file systems forbid; each must be saved, and later listed, under its typed
    // name.
    const char* names[] = { "a/b: c?", "CON", ".hidden", "Überhöht ☀ 温かい", "trailing dots...", "x\\y*z\"<>|" };
    for (const char* name : names)
    {
        juce::String message;
        EXPECT_EQ (store.save (juce::CharPointer_UTF8 (name), someValues(), false, message), QVK::PresetStore::Outcome::done)
            << name << ": " << message;
    }

    const auto listing = store.scan();
    // Every name must give a separate file, so no two of these may map to the same file name.
    ASSERT_EQ (listing.presets.size(), std::size (names));
    EXPECT_TRUE (listing.skipped.empty());
    for (const char* name : names)
    {
        const auto found = std::find_if (listing.presets.begin(), listing.presets.end(),
                                         [&] (const auto& p) { return p.name == juce::CharPointer_UTF8 (name); });
        ASSERT_NE (found, listing.presets.end()) << name;
        EXPECT_FALSE (found->file.getFileName().startsWithChar ('.')) << "a hidden file would not be listed";
        EXPECT_FALSE (found->file.getFileName().containsAnyOf ("/\\:*?\"<>|")) << found->file.getFileName();
        // The file name may start from the typed name but must not be the bare reserved name in
        // any letter case.
        EXPECT_NE (found->file.getFileNameWithoutExtension().toUpperCase(), "CON");
    }

    juce::String message;
    // "con" differs from the saved "CON" only in case, so without overwrite it counts as existing;
    // with overwrite it replaces that preset, and the count stays the same.
    EXPECT_EQ (store.save ("con", someValues(), false, message), QVK::PresetStore::Outcome::exists);
    EXPECT_EQ (store.save ("con", someValues(), true, message), QVK::PresetStore::Outcome::done);
    EXPECT_EQ (store.scan().presets.size(), std::size (names)) << "replaced, not added";

    // Empty, blank and multi-line names, and names with a tab, are refused rather than saved.
    for (const char* bad : { "", "   ", "two\nlines", "tab\there" })
        EXPECT_EQ (store.save (bad, someValues(), false, message), QVK::PresetStore::Outcome::failed) << bad;
    // A name of 101 characters is refused.
    EXPECT_EQ (store.save (juce::String::repeatedString ("x", 101), someValues(), false, message), QVK::PresetStore::Outcome::failed);
}

TEST (PresetStore, RenamesAndRemoves)
{
    Folder folder;
    const auto store = folder.store();
    juce::String message;
    ASSERT_EQ (store.save ("One", someValues(), false, message), QVK::PresetStore::Outcome::done);
    ASSERT_EQ (store.save ("Two", someValues(), false, message), QVK::PresetStore::Outcome::done);

    // The test relies on scan listing One before Two, and later Three before Two.
    auto one = store.scan().presets[0];
    // The clash check ignores letter case, so "two" hits the preset saved as "Two".
    EXPECT_EQ (store.rename (one, "two", message), QVK::PresetStore::Outcome::exists) << "another preset's name";
    ASSERT_EQ (store.rename (one, "Three", message), QVK::PresetStore::Outcome::done) << message;
    EXPECT_FALSE (one.file.exists()) << "the old file goes";

    auto listing = store.scan();
    ASSERT_EQ (listing.presets.size(), 2u);
    EXPECT_EQ (listing.presets[0].name, "Three");
    EXPECT_EQ (listing.presets[0].values, someValues());

    // A rename that changes only its own letter case is not a clash with itself.
    ASSERT_EQ (store.rename (listing.presets[0], "THREE", message), QVK::PresetStore::Outcome::done) << "only its letter case";
    EXPECT_EQ (store.scan().presets[0].name, "THREE");

    // remove reports success as a bool, with any reason in message.
    ASSERT_TRUE (store.remove (store.scan().presets[0], message)) << message;
    ASSERT_EQ (store.scan().presets.size(), 1u);
    EXPECT_EQ (store.scan().presets[0].name, "Two");
}

// A file that is not a preset this version can use is listed as skipped,
// with the reason; it is never half read.
TEST (PresetStore, SkipsWhatItCannotUseAndSaysWhy)
{
    Folder folder;
    const auto store = folder.store();
    const auto dir = store.getFolder();
    // The cases below are written straight into the folder, so it must exist before them; save
    // must still work on a folder that already exists.
    ASSERT_TRUE (dir.createDirectory());

    juce::String message;
    ASSERT_EQ (store.save ("Good", someValues(), false, message), QVK::PresetStore::Outcome::done);
    // Each damaged case is built from the exact text of this saved file.
    const auto good = dir.getChildFile ("Good.qvkpreset").loadFileAsString();

    struct Case
    {
        const char* file;
        juce::String text;
        const char* reason;
    };
    // The replacements depend on the text layout that save writes; if a pattern does not match,
    // that case is just a copy of Good and gets the clash reason, not the one listed.
    const Case cases[] = {
        { "cut", good.substring (0, good.length() / 2), "damaged" },
        { "empty", "", "damaged" },
        { "foreign", good.replace ("\"Corvel\"", "\"Other\""), "a preset for Other" },
        { "not ours", good.replace ("Quenmark preset", "Some preset"), "not a preset" },
        { "newer", good.replace ("\"formatVersion\": 1", "\"formatVersion\": 2"), "made by a newer Corvel" },
        { "missing", good.replace ("\"Gain\"", "\"Gane\""), "damaged" },
        { "text value", good.replace ("\"Power\": 1", "\"Power\": \"on\""), "damaged" },
        { "no name", good.replace ("\"name\": \"Good\"", "\"name\": \"\""), "damaged" },
        { "same name", good, "another preset has the name \"Good\"" },
        { "huge", good + juce::String::repeatedString (" ", 70000), "too large to be a preset" },
    };
    for (const auto& c : cases)
        ASSERT_TRUE (dir.getChildFile (juce::String (c.file) + ".qvkpreset").replaceWithText (c.text)) << c.file;
    // A link named dangling.qvkpreset pointing at a path that does not exist: listed as skipped
    // because it cannot be read, not because of its content.
    ASSERT_TRUE (dir.getChildFile ("nowhere").createSymbolicLink (dir.getChildFile ("dangling.qvkpreset"), true));

    const auto listing = store.scan();
    // Only Good is usable; the "same name" copy, which has identical content, is the one skipped.
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].name, "Good");
    for (const auto& c : cases)
    {
        const auto found = std::find_if (listing.skipped.begin(), listing.skipped.end(),
                                         [&] (const auto& s) { return s.file.getFileNameWithoutExtension() == c.file; });
        ASSERT_NE (found, listing.skipped.end()) << c.file;
        EXPECT_EQ (found->reason, c.reason) << c.file;
    }
    const auto dangling = std::find_if (listing.skipped.begin(), listing.skipped.end(),
                                        [&] (const auto& s) { return s.file.getFileNameWithoutExtension() == "dangling"; });
    ASSERT_NE (dangling, listing.skipped.end());
    EXPECT_EQ (dangling->reason, "cannot be read");
}

// A folder that cannot be made: the save fails with the folder named, and
// no file appears.
TEST (PresetStore, AFolderThatCannotBeMadeFailsTheSave)
{
    Folder folder;
    ASSERT_TRUE (folder.root.createDirectory());
    // A plain file where the store's parent folder would go, so the Presets folder beneath it can
    // never be created.
    const auto blocker = folder.root.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto store = folder.store (blocker.getChildFile ("Presets"));

    juce::String message;
    EXPECT_EQ (store.save ("X", someValues(), false, message), QVK::PresetStore::Outcome::failed);
    // The failure message names the blocking path so the user can see where the save went wrong.
    EXPECT_TRUE (message.contains (blocker.getFullPathName())) << message;
    EXPECT_TRUE (store.scan().presets.empty());
}
