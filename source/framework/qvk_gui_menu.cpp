/*
 * Reads and writes the per-user settings file and runs the settings pop-up. readSettingsText turns
 * the file's JSON into SettingsChoices, with a default for anything missing or unrecognised. The
 * constructor keeps those choices in restored, and restore() passes them to the setters. Each
 * setter calls the editor's callback and records the choice in the settings object. show() builds
 * the pop-up from the current choices, and handleResult applies a pick and saves at once through a
 * temporary file. Pop-ups and choosers reach the Menu only through a weak pointer to self, so one
 * destroyed in the meantime is never touched.
 */
#include "qvk_gui_menu.h"

#include "qvk_links.h"

#include <algorithm>
#include <iterator>

namespace QVK
{
    SettingsChoices readSettingsFile (const juce::File& file)
    {
        // An empty path, a missing file or a directory gives the SettingsChoices defaults: linear,
        // normal and sizeM.
        if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
            return {};

        return readSettingsText (file.loadFileAsString());
    }

    juce::Array<juce::File> manualLocations (const juce::String& productName)
    {
        // The same relative path is tried under every root; for a product "X" it is
        // Quenmark/Manuals/X.pdf.
        const auto relative = "Quenmark/Manuals/" + productName + ".pdf";
        juce::Array<juce::File> places;
        // This root comes first, so handleResult, which opens the first existing file, prefers it
        // over any XDG copy.
        places.add (juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile (relative));

#if JUCE_LINUX || JUCE_BSD
        // An unset variable and one set to an empty string both give the fallback.
        auto variable = [] (const char* name, const juce::String& fallback)
        {
            const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
            return value.isNotEmpty() ? value : fallback;
        };
        // The user's data folder is put ahead of the colon-separated system list, so a per-user
        // copy is found first.
        juce::StringArray folders (variable ("XDG_DATA_HOME", juce::File ("~/.local/share").getFullPathName()));
        folders.addTokens (variable ("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ":", "");
        // Relative entries are dropped, and so are empty ones from a doubled colon, since
        // isAbsolutePath rejects them.
        for (const auto& folder : folders)
            if (juce::File::isAbsolutePath (folder))
                places.add (juce::File (folder).getChildFile (relative));
#endif
        return places;
    }

    bool openDocument (const juce::File& document)
    {
#if JUCE_LINUX || JUCE_BSD
        // JUCE hands the path to a shell inside double quotes, where $( ) in
        // a folder's name would still run.
        juce::ChildProcess opener;
        // True means only that xdg-open was started, not that a viewer opened the file; the 0 asks
        // for none of its output.
        return opener.start (juce::StringArray{ "xdg-open", document.getFullPathName() }, 0);
#else
        // A false result makes handleResult fall back to the download link.
        return document.startAsProcess();
#endif
    }

    namespace
    {
        /** The GUI sizes, in the menu's order from Menu::sizeXS: the settings
            file's key, the menu's text and the scale.
        */
        struct GuiSize
        {
            // key is what readSettingsText matches and setUiSize writes, text is the menu label,
            // and scale goes to onGuiScale.
            const char* key;
            const char* text;
            float scale;
        };

        // Entry i belongs to item ID sizeXS + i; for example sizeL (9) is entry 3, with scale 1.1.
        constexpr GuiSize guiSizes[] = { { "xs", "XS (80%)", 0.8f }, { "s", "S (90%)", 0.9f },    { "m", "M (100%)", 1.0f },
                                         { "l", "L (110%)", 1.1f },  { "xl", "XL (150%)", 1.5f }, { "xxl", "XXL (200%)", 2.0f } };
        // Keeps the table as long as the ID range, so guiSizes[choice - sizeXS] stays inside it
        // for every ID from sizeXS to sizeXXL.
        static_assert (std::size (guiSizes) == Menu::sizeXXL - Menu::sizeXS + 1);

        /** JUCE's JSON parser overflows a 64-bit integer (undefined behaviour)
            on very long digit runs. No key or allowed value holds a digit, so
            shortening every long run to a single 0 changes no result.
        */
        juce::String withShortNumbers (const juce::String& text)
        {
            juce::String result;
            result.preallocateBytes (text.getNumBytesAsUTF8());
            // The length of the run of digits that ends at the current character; any non-digit
            // resets it to 0.
            int run = 0;
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                run = juce::CharacterFunctions::isDigit (c) ? run + 1 : 0;
                // A run of up to nine digits is copied as it is. At the tenth digit, the nine
                // already copied are replaced by one "0", and any later digits are dropped. So
                // "12345678901234" becomes "0", and "123456789" is unchanged.
                if (run < 10)
                    result << juce::String::charToString (c);
                else if (run == 10)
                    result = result.dropLastCharacters (9) + "0";
            }
            return result;
        }
    } // namespace

    SettingsChoices readSettingsText (const juce::String& text)
    {
        SettingsChoices choices;
        // Text that is not a JSON object, including empty text from an unreadable file, makes
        // every key read as its fallback.
        const auto json = juce::JSON::parse (withShortNumbers (text));
        // A value that is present but not a string also falls back; for example "gui_size": 2
        // reads as "m".
        auto member = [&] (const char* key, const char* fallback)
        {
            const auto value = json.getProperty (key, fallback);
            return value.isString() ? value.toString() : juce::String (fallback);
        };

        // Any text but "circular" is linear; the match is case-sensitive.
        choices.knobMode = member ("knob_mode", "linear") == "circular" ? Menu::circular : Menu::linear;

        const auto sensitivity = member ("knob_sensitivity", "normal");
        choices.knobSensitivity = sensitivity == "low" ? Menu::low : sensitivity == "medium" ? Menu::medium : Menu::normal;

        const auto key = member ("gui_size", "m");
        // sizeM stands unless a key matches. For example, "xl" is entry 4, which gives sizeXS + 4
        // = 10, or sizeXL.
        choices.uiSize = Menu::sizeM;
        for (int i = 0; i < (int) std::size (guiSizes); ++i)
            if (key == guiSizes[i].key)
                choices.uiSize = Menu::sizeXS + i;
        return choices;
    }

    //==========================================================================
    Menu::Menu (const juce::File& file, const juce::String& name)
        : settingsFile (file)
        , productName (name)
        , restored (readSettingsFile (file))
        , settings (std::make_unique<juce::DynamicObject>())
    {
    }

    // Destroying the menu releases self, so later lock() calls in pending pop-up or chooser
    // callbacks return null.
    Menu::~Menu() = default;

    // Nothing is saved here, but each setter records its key, so after this the settings object
    // holds all three and the next save writes a complete file.
    void Menu::restore()
    {
        setKnobMode (restored.knobMode);
        setKnobSensitivity (restored.knobSensitivity);
        setUiSize (restored.uiSize);
    }

    juce::PopupMenu Menu::build() const
    {
        // Builds a submenu in which only the item whose ID equals current is ticked.
        auto group = [] (std::initializer_list<std::pair<int, const char*>> items, int current)
        {
            juce::PopupMenu m;
            for (const auto& [id, text] : items)
                m.addItem (id, text, true, id == current);
            return m;
        };

        juce::PopupMenu menu;
        menu.addSubMenu ("Knob Mode", group ({ { linear, "Linear" }, { circular, "Circular" } }, knobMode));
        menu.addSubMenu ("Knob Sensitivity", group ({ { normal, "Normal" }, { medium, "Medium" }, { low, "Low" } }, knobSensitivity));
        juce::PopupMenu sizes;
        // The size items use the same IDs that handleResult passes to setUiSize.
        for (int i = 0; i < (int) std::size (guiSizes); ++i)
            sizes.addItem (sizeXS + i, guiSizes[i].text, true, sizeXS + i == uiSize);
        menu.addSubMenu ("GUI Size", sizes);
        menu.addSeparator();
        menu.addItem (checkForUpdates, "Check for Updates...");
        menu.addItem (openManual, "Open Manual...");
        menu.addItem (showAbout, "About...");
        menu.addSeparator();
        menu.addItem (showInfo, "Plugin/DAW Info...");
        menu.addItem (savePresetItem, "Save Preset...");
        return menu;
    }

    void Menu::show()
    {
        // showMenuAsync returns at once; the lambda captures a weak copy of self rather than this,
        // because the result arrives after the pop-up closes.
        build().showMenuAsync (juce::PopupMenu::Options(),
                               [weak = std::weak_ptr<Menu*> (self)] (int result)
                               {
                                   if (auto menu = weak.lock())
                                       (*menu)->handleResult (result);
                               });
    }

    void Menu::handleResult (int result)
    {
        switch (result)
        {
            // Each setting change is saved as soon as it is picked.
            case linear:
            case circular:
                setKnobMode (result);
                saveSettings();
                break;
            case normal:
            case medium:
            case low:
                setKnobSensitivity (result);
                saveSettings();
                break;
            case sizeXS:
            case sizeS:
            case sizeM:
            case sizeL:
            case sizeXL:
            case sizeXXL:
                setUiSize (result);
                saveSettings();
                break;
            case checkForUpdates:
                juce::URL (Links::accountPage).launchInDefaultBrowser();
                break;
            case openManual:
            {
                // The first location that exists is used. If there is none, or the viewer cannot
                // be started, the manual's download URL is opened instead: the folder link plus
                // the product name and ".pdf".
                const auto places = manualLocations (productName);
                const auto* installed = std::find_if (places.begin(), places.end(), [] (const juce::File& f) { return f.existsAsFile(); });
                if (installed == places.end() || ! openDocument (*installed))
                    juce::URL (juce::String (Links::manualDownloadFolder) + productName + ".pdf").launchInDefaultBrowser();
                break;
            }
            case showAbout:
                // A command whose callback the editor has not set does nothing.
                if (onShowAbout)
                    onShowAbout();
                break;
            case showInfo:
                if (onShowInfo)
                    onShowInfo();
                break;
            case savePresetItem:
                savePreset();
                break;
            // Covers 0, for a dismissed pop-up, and any unknown ID.
            default:
                break;
        }
    }

    void Menu::setKnobMode (int choice)
    {
        knobMode = choice;
        // An ID other than linear or circular is stored and written as "linear", but the style
        // callback is not called.
        if ((choice == circular || choice == linear) && onKnobStyle)
            onKnobStyle (choice == circular ? juce::Slider::Rotary : juce::Slider::RotaryHorizontalVerticalDrag);
        settings->setProperty ("knob_mode", choice == circular ? "circular" : "linear");
    }

    void Menu::setKnobSensitivity (int choice)
    {
        knobSensitivity = choice;
        // Medium passes 290, low passes 370, and normal or any other value passes 215; the text
        // written follows the same mapping.
        if (onKnobSensitivity)
            onKnobSensitivity (choice == medium ? 290 : choice == low ? 370 : 215);
        settings->setProperty ("knob_sensitivity", choice == medium ? "medium" : choice == low ? "low" : "normal");
    }

    void Menu::setUiSize (int choice)
    {
        uiSize = choice;
        // An ID outside the size range gives scale 1.0 and key "m", as sizeM does, but uiSize
        // keeps that ID, so build() ticks no size.
        const bool known = choice >= sizeXS && choice <= sizeXXL;
        if (onGuiScale)
            onGuiScale (known ? guiSizes[choice - sizeXS].scale : 1.0f);

        settings->setProperty ("gui_size", known ? guiSizes[choice - sizeXS].key : "m");
    }

    void Menu::saveSettings()
    {
        const auto& file = settingsFile;
        const auto folder = file.getParentDirectory();
        // Anything at the folder's path that is not a directory, such as a file of that name, is
        // deleted before the folder is created. If creation fails, the temporary file cannot be
        // opened and nothing is written.
        if (! folder.isDirectory())
        {
            folder.deleteFile();
            folder.createDirectory();
        }

        // Written beside the file and moved over it only once complete, so a
        // failed write leaves the user's previous settings in place.
        juce::MemoryOutputStream text;
        // The whole text is built in memory first, so its byte count is known for the size check
        // below.
        settings->writeAsJSON (text, 0, false, 15);

        // The temporary file sits beside the target, and JUCE's TemporaryFile deletes it when it
        // goes out of scope unless it was moved over the target.
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        {
            // The inner scope closes the stream, flushing it, before the size check and the move.
            juce::FileOutputStream out (temporary.getFile(), 32768);
            if (out.failedToOpen())
                return;

            out.write (text.getData(), text.getDataSize());
            out.flush();
            if (out.getStatus().failed())
                return;
        }

        // A short write (full disk, size limit) is no error to the stream.
        if (temporary.getFile().getSize() == (juce::int64) text.getDataSize())
            temporary.overwriteTargetFileWithTemporary();
    }

    void Menu::savePreset()
    {
        // The chooser is kept in a member so it stays alive while open; a second call replaces it.
        chooser = std::make_unique<juce::FileChooser> ("Save Preset...",
                                                       juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.h", true);
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [weak = std::weak_ptr<Menu*> (self)] (const juce::FileChooser& fc)
                              {
                                  // A cancelled chooser gives an empty File, and then nothing is
                                  // called.
                                  const auto file = fc.getResult();
                                  auto menu = weak.lock();
                                  if (menu != nullptr && file != juce::File() && (*menu)->onSavePreset)
                                      (*menu)->onSavePreset (file);
                              });
    }
} // namespace QVK
