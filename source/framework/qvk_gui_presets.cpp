/*
 * Builds the footer's preset bar: a preset list, an actions menu, A/B slot buttons and a copy
 * button, plus a function that writes the parameters to a text file. PresetManager's combo box
 * lists the factory programs with item ID equal to the program index plus 1. By default it selects
 * the program itself; PresetBar replaces that by setting onChoose. PresetBar rebuilds the list
 * from the processor's programs and a PresetStore scan whenever the list opens and after each
 * action. A 100 ms timer redraws the shown name once a parameter listener raises a flag or the
 * processor's preset generation moves. The actions menu and dialogs are asynchronous; their
 * callbacks hold SafePointers so a bar destroyed meanwhile is skipped, and each path ends in
 * refresh.
 */
#include "qvk_gui_presets.h"

#include "qvk_base_processor.h"
#include "qvk_gui_fonts.h"

namespace QVK
{
    // The first write truncates the file to a header, and each column is then appended as one
    // line. An ID that findParameter cannot resolve is skipped with no line written.
    void writePresetFile (const juce::File& file, BaseProcessor& processor)
    {
        file.replaceWithText ("Preset for " + processor.getName() + "\n\n");

        for (int index : processor.presetColumns())
        {
            const auto& id = processor.getParameterIDAt (index);
            auto* parameter = processor.findParameter (id);
            if (parameter == nullptr)
                continue;

            // A choice writes its index followed by its current choice name. Any other parameter
            // writes getValue, which is the normalised value.
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                file.appendText (id + ": " + juce::String (choice->getIndex()) + " " + choice->getCurrentChoiceName());
            else
                file.appendText (id + ": " + juce::String ((double) parameter->getValue()));
            file.appendText ("\n");
        }
    }

    //==========================================================================
    PresetManager::PresetManager (BaseProcessor& owner)
        : processor (owner)
    {
        // ComboBox reserves item ID 0 for "nothing selected", so program 0 gets ID 1, program 1
        // gets ID 2, and so on.
        comboBox.setTextWhenNothingSelected ("No preset Selected");
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            comboBox.addItem (processor.getPreset (i).name, processor.getPreset (i).index + 1);

        comboBox.onChange = [this] { selectionChanged(); };
        addAndMakeVisible (comboBox);
    }

    PresetManager::~PresetManager() = default;

    void PresetManager::resized() { comboBox.setBounds (getLocalBounds()); }

    // With onChoose set, the choice goes only there, and ID 0 (no item selected) is not forwarded.
    // Without it, the program is chosen here.
    void PresetManager::selectionChanged()
    {
        if (onChoose)
        {
            if (comboBox.getSelectedId() != 0)
                onChoose (comboBox.getSelectedId());
            return;
        }

        // indexOfItemId gives -1 for an ID that is not in the list. If the shown text no longer
        // matches that item's text, -1 is also what reaches setCurrentProgram.
        int index = comboBox.indexOfItemId (comboBox.getSelectedId());
        if (comboBox.getText() != comboBox.getItemText (index))
            index = -1;

        processor.setCurrentProgram (index);
    }

    //==========================================================================
    PresetBar::Look::Look (ReadoutColours palette)
        : font (QVK::Look::regularFont (14.0f))
    {
        const auto ink = palette.ink, plate = palette.plate, accent = palette.accent;
        // Plate fills the box, the popup and the buttons, and ink draws their text. The
        // highlighted menu row and toggled-on buttons invert this: accent behind plate-coloured
        // text, as on the active A/B slot.
        for (int id : { (int) juce::ComboBox::backgroundColourId, (int) juce::PopupMenu::backgroundColourId,
                        (int) juce::TextButton::buttonColourId })
            setColour (id, plate);
        for (int id : { (int) juce::ComboBox::textColourId, (int) juce::ComboBox::arrowColourId, (int) juce::PopupMenu::textColourId,
                        (int) juce::TextButton::textColourOffId, (int) juce::PopupMenu::headerTextColourId })
            setColour (id, ink);
        // The resting outline is ink at 35% opacity, and it turns to the accent colour while the
        // box has keyboard focus.
        setColour (juce::ComboBox::outlineColourId, ink.withAlpha (0.35f));
        setColour (juce::ComboBox::focusedOutlineColourId, accent);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
        setColour (juce::PopupMenu::highlightedTextColourId, plate);
        setColour (juce::TextButton::buttonOnColourId, accent);
        setColour (juce::TextButton::textColourOnId, plate);
    }

    juce::Font PresetBar::Look::getComboBoxFont (juce::ComboBox&) { return font; }
    // The popup's items are one point larger than the 14-point box and button text.
    juce::Font PresetBar::Look::getPopupMenuFont() { return font.withHeight (15.0f); }
    juce::Font PresetBar::Look::getTextButtonFont (juce::TextButton&, int) { return font; }

    // The area is inset by half a pixel so the 1 px outline falls on pixel centres and is not
    // clipped at the edges.
    void PresetBar::Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
    {
        const auto area = juce::Rectangle<int> (width, height).toFloat().reduced (0.5f);
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (
            box.findColour (box.hasKeyboardFocus (false) ? juce::ComboBox::focusedOutlineColourId : juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);

        // A small downward triangle at the right.
        const auto arrow = juce::Rectangle<float> ((float) width - 14.0f, (float) height * 0.5f - 2.0f, 7.0f, 4.0f);
        juce::Path p;
        // The triangle's tip is the bottom-left corner moved by half the 7 px width. For a 120×24
        // box the arrow spans x 106..113 and y 10..14, with its tip at (109.5, 14).
        p.addTriangle (arrow.getTopLeft(), arrow.getTopRight(), arrow.getBottomLeft().translated (3.5f, 0.0f));
        g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.3f));
        g.fillPath (p);
    }

    // Pressing brightens more (0.2) than hovering (0.1). The outline colours are looked up on this
    // Look itself, not on the button.
    void PresetBar::Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour, bool over, bool down)
    {
        const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
        auto fill = colour;
        if (down)
            fill = fill.brighter (0.2f);
        else if (over)
            fill = fill.brighter (0.1f);
        g.setColour (fill);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (button.hasKeyboardFocus (false) ? findColour (juce::ComboBox::focusedOutlineColourId)
                                                     : findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    }

    //==========================================================================
    PresetBar::PresetBar (BaseProcessor& owner, PresetStore presetStore, ReadoutColours colours)
        : processor (owner)
        , store (std::move (presetStore))
        , look (colours)
        , manager (owner)
    {
        // The children take this look from the bar. The destructor detaches it before `look` is
        // destroyed.
        setLookAndFeel (&look);
        addAndMakeVisible (manager);
        for (auto* b : { &actions, &slotA, &slotB, &copy })
        {
            addAndMakeVisible (b);
            // A click does not move keyboard focus, so only keyboard navigation brings focus, and
            // the focus mark, to these buttons.
            b->setMouseClickGrabsKeyboardFocus (false);
        }

        auto& box = manager.comboBox;
        box.setTitle ("Preset");
        box.setDescription ("Factory programs and your own presets");
        box.setMouseClickGrabsKeyboardFocus (false);
        // The list is rescanned just before it pops up, so presets saved by another instance since
        // the last scan are listed.
        box.onOpen = [this] { refresh(); };
        // This routes both program IDs and user-preset IDs (1001 and up) through choose, in place
        // of PresetManager's program-only handling.
        manager.onChoose = [this] (int itemId) { choose (itemId); };

        actions.setTitle ("Preset actions");
        actions.setDescription ("Save, rename or delete your presets");
        actions.onClick = [this] { showActions(); };

        slotA.setTitle ("Settings A");
        slotB.setTitle ("Settings B");
        copy.setTitle ("Copy A to B");
        // The A/B buttons light only through updateText, which follows the processor's active
        // slot. A click switches slots without toggling the button itself.
        for (auto* b : { &slotA, &slotB })
            b->setClickingTogglesState (false);
        // Left to right, as the rest of the panel.
        int order = 1;
        for (auto* c : { (juce::Component*) &manager, (juce::Component*) &actions, (juce::Component*) &slotA, (juce::Component*) &slotB,
                         (juce::Component*) &copy })
            c->setExplicitFocusOrder (order++);

        slotA.onClick = [this] { processor.switchToSlot (BaseProcessor::slotA); };
        slotB.onClick = [this] { processor.switchToSlot (BaseProcessor::slotB); };
        copy.onClick = [this] { processor.copyActiveSlotToOther(); };

        // The listener only raises an atomic flag, because values can change on any thread; the
        // timer does the GUI work. The destructor removes these listeners again.
        for (auto* p : processor.getParameters())
            p->addListener (this);

        // settingsMoved starts true, so the first timer tick also redraws the text.
        rebuildList();
        updateText();
        startTimer (100);
    }

    PresetBar::~PresetBar()
    {
        // The timer is stopped and the listeners are removed first, so no callback reaches a bar
        // being torn down. Then the name dialog is destroyed while the bar and its look still
        // exist.
        stopTimer();
        for (auto* p : processor.getParameters())
            p->removeListener (this);
        dialog.reset();
        setLookAndFeel (nullptr);
    }

    // The combo box itself is listed rather than its PresetManager, because the box is what takes
    // keyboard focus.
    juce::Array<juce::Component*> PresetBar::controls() { return { &manager.comboBox, &actions, &slotA, &slotB, &copy }; }

    void PresetBar::resized()
    {
        // The list where the base editor puts the bar, the rest after it.
        auto area = getLocalBounds();
        // The fixed widths add up to 120+2+22+10+22+2+22+2+38 = 240 px. Anything wider is left
        // empty.
        manager.setBounds (area.removeFromLeft (120));
        area.removeFromLeft (2);
        actions.setBounds (area.removeFromLeft (22));
        area.removeFromLeft (10);
        slotA.setBounds (area.removeFromLeft (22));
        area.removeFromLeft (2);
        slotB.setBounds (area.removeFromLeft (22));
        area.removeFromLeft (2);
        copy.setBounds (area.removeFromLeft (38));
    }

    void PresetBar::refresh()
    {
        rebuildList();
        updateText();
    }

    void PresetBar::timerCallback()
    {
        // Settings move on any thread (automation, a host's program list, a
        // restored state); the bar catches up here, a few times a second.
        const auto generation = processor.getPresetGeneration();
        // exchange clears the flag in the same step that reads it, so a change arriving during
        // updateText raises it again for the next tick. When the flag is set, the generation
        // comparison is skipped, but seenGeneration is still brought up to date below.
        if (settingsMoved.exchange (false) || generation != seenGeneration)
        {
            seenGeneration = generation;
            updateText();
        }
    }

    void PresetBar::rebuildList()
    {
        listing = store.scan();
        auto& box = manager.comboBox;
        // Clearing without notification keeps onChange, and so choose, from firing during the
        // rebuild.
        box.clear (juce::dontSendNotification);

        for (int i = 0; i < processor.getNumPrograms(); ++i)
            box.addItem (processor.getPreset (i).name, processor.getPreset (i).index + 1);

        // The heading appears only when there is at least one preset or one unreadable file to
        // show under it.
        if (! listing.presets.empty() || ! listing.skipped.empty())
        {
            box.addSeparator();
            box.addSectionHeading ("Your presets");
        }
        for (size_t i = 0; i < listing.presets.size(); ++i)
            box.addItem (listing.presets[i].name, firstUserItem + (int) i);

        // What could not be read is listed, not chosen.
        for (size_t i = 0; i < listing.skipped.size(); ++i)
        {
            const auto& skipped = listing.skipped[i];
            // Unreadable files come after the presets. With 3 presets and 2 skipped files, the
            // skipped ones get 1004 and 1005, which choose ignores because they lie beyond the
            // preset count.
            const auto id = firstUserItem + (int) (listing.presets.size() + i);
            box.addItem (skipped.file.getFileNameWithoutExtension() + " (" + skipped.reason + ")", id);
            box.setItemEnabled (id, false);
        }
    }

    void PresetBar::updateText()
    {
        const auto values = processor.getValues();
        juce::String text;

        if (const auto chosen = processor.getChosenPreset())
        {
            // The map comparison adds " *" as soon as any value, or the set of parameter IDs,
            // differs from the chosen preset's.
            text = chosen->name + (chosen->values == values ? "" : " *");
        }
        else
        {
            // A state or a host's preset that equals one of them shows it.
            for (int i = 0; i < processor.getNumPrograms() && text.isEmpty(); ++i)
            {
                const auto& preset = processor.getPreset (i);
                // A program matches only when every one of its values equals, exactly, the current
                // value of the parameter at the same index. A program with no values never
                // matches, and the first match wins.
                bool same = preset.numValues > 0;
                for (int j = 0; j < preset.numValues && same; ++j)
                {
                    const auto found = values.find (processor.getParameterIDAt (j));
                    same = found != values.end() && found->second == preset.values[(size_t) j];
                }
                if (same)
                    text = preset.name;
            }
            // User presets are tried only after no program matched, and must equal the whole value
            // map.
            for (const auto& preset : listing.presets)
                if (text.isEmpty() && preset.values == values)
                    text = preset.name;
        }

        // Setting the text without notification keeps selectionChanged from taking it as a choice.
        // If nothing matched, the text is empty.
        manager.comboBox.setText (text, juce::dontSendNotification);

        const bool onA = processor.getActiveSlot() == BaseProcessor::slotA;
        slotA.setToggleState (onA, juce::dontSendNotification);
        slotB.setToggleState (! onA, juce::dontSendNotification);
        // The button's label and title follow the active slot, so they always name the copy that
        // copyActiveSlotToOther will make.
        copy.setButtonText (juce::String (juce::CharPointer_UTF8 (onA ? "A\xe2\x86\x92"
                                                                        "B"
                                                                      : "B\xe2\x86\x92"
                                                                        "A")));
        copy.setTitle (onA ? "Copy A to B" : "Copy B to A");
    }

    void PresetBar::choose (int itemId)
    {
        // IDs of 1001 and up are user presets, IDs of 1 and up are programs, and 0 (nothing
        // selected) does nothing. Each path ends in refresh.
        if (itemId >= firstUserItem)
        {
            const auto index = (size_t) (itemId - firstUserItem);
            if (index < listing.presets.size())
            {
                // Read again: another instance may have changed it meanwhile.
                const auto fresh = store.read (listing.presets[index].file);
                // store.read gives either a Preset or a Skipped carrying the reason it failed. In
                // the second case the settings stay as they were and the user is told why.
                if (const auto* preset = std::get_if<PresetStore::Preset> (&fresh))
                    processor.chooseUserPreset (preset->name, preset->values);
                else
                    tell ("The preset \"" + listing.presets[index].name
                          + "\" could not be loaded: " + std::get<PresetStore::Skipped> (fresh).reason + ".");
            }
        }
        else if (itemId > 0)
        {
            processor.chooseProgram (itemId - 1);
        }
        refresh();
    }

    // The match is by name against the current listing. The returned pointer points into `listing`
    // and is no good after the next rebuildList, which is why callbacks below copy the preset
    // first.
    const PresetStore::Preset* PresetBar::chosenUserPreset() const
    {
        const auto chosen = processor.getChosenPreset();
        if (! chosen)
            return nullptr;
        for (const auto& preset : listing.presets)
            if (preset.name == chosen->name)
                return &preset;
        return nullptr;
    }

    // The listing is refreshed first so the menu names the preset as it is on disk now. Without a
    // chosen user preset, only saving anew and showing the folder are enabled.
    void PresetBar::showActions()
    {
        // A keyboard user comes back to the button once a dialog is done.
        focusAfterDialog = actions.hasKeyboardFocus (false);
        refresh();
        const auto* current = chosenUserPreset();
        const auto name = current != nullptr ? "\"" + current->name + "\"" : juce::String ("the chosen preset");

        juce::PopupMenu menu;
        menu.setLookAndFeel (&look);
        menu.addItem (saveNew, "Save as new preset...");
        menu.addItem (saveOver, "Save over " + name, current != nullptr);
        menu.addItem (renameCurrent, "Rename " + name + "...", current != nullptr);
        menu.addItem (deleteCurrent, "Delete " + name + "...", current != nullptr);
        menu.addSeparator();
        menu.addItem (showFolder, "Show the preset folder");

        // The menu's item IDs are the Action values, so the result can be cast straight back.
        // Result 0 means the menu was dismissed, and a bar deleted while the menu was open is
        // skipped.
        juce::Component::SafePointer<PresetBar> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&actions),
                            [safe] (int result)
                            {
                                if (safe != nullptr && result != 0)
                                    safe->perform ((Action) result);
                            });
    }

    void PresetBar::perform (Action action)
    {
        // The menu was asynchronous, so the listing is read again before acting on it.
        refresh();
        const auto* current = chosenUserPreset();

        switch (action)
        {
            case saveNew:
                askName ("Save Preset", {}, [this] (const juce::String& name) { saveAs (name, false); });
                break;

            case saveOver:
                // Saving over the chosen preset asks no confirmation. The name is copied because
                // saveAs refreshes, which rebuilds the listing `current` points into.
                if (current != nullptr)
                    saveAs (juce::String (current->name), true);
                break;

            case renameCurrent:
                if (current != nullptr)
                {
                    // The preset is copied because the name dialog answers later, after `listing`
                    // may have been rebuilt. `this` is safe to capture in this callback since
                    // askName's callback checks its SafePointer before calling it.
                    const auto preset = *current;
                    askName ("Rename Preset", preset.name,
                             [this, preset] (const juce::String& name)
                             {
                                 juce::String message;
                                 const auto outcome = store.rename (preset, name, message);
                                 // On success the same values stay chosen under the trimmed new
                                 // name, so the bar shows the renamed preset.
                                 if (outcome == PresetStore::Outcome::exists)
                                     tell ("A preset named \"" + name.trim() + "\" exists already.");
                                 else if (outcome == PresetStore::Outcome::failed)
                                     tell (message);
                                 else
                                     processor.chooseUserPreset (name.trim(), preset.values);
                                 refresh();
                             });
                }
                break;

            case deleteCurrent:
                if (current != nullptr)
                {
                    const auto preset = *current;
                    juce::Component::SafePointer<PresetBar> safe (this);
                    // The callback gets 1 for "Delete" and 0 for "Cancel". The chosen preset is
                    // forgotten only after its file was removed.
                    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete Preset",
                                                        "Delete the preset \"" + preset.name + "\"?", "Delete", "Cancel", this,
                                                        juce::ModalCallbackFunction::create (
                                                            [safe, preset] (int result)
                                                            {
                                                                if (safe == nullptr || result == 0)
                                                                    return;
                                                                juce::String message;
                                                                if (! safe->store.remove (preset, message))
                                                                    safe->tell (message);
                                                                else
                                                                    safe->processor.forgetChosenPreset();
                                                                safe->refresh();
                                                            }));
                }
                break;

            case showFolder:
                // The folder is created first so it can be revealed even before the first save.
                store.getFolder().createDirectory();
                store.getFolder().revealToUser();
                break;
        }
    }

    void PresetBar::saveAs (const juce::String& name, bool replace)
    {
        // The values are read before saving. If the name is taken, the confirmation leads to a
        // second saveAs, which reads the values again as they are by then.
        const auto values = processor.getValues();
        juce::String message;
        const auto outcome = store.save (name, values, replace, message);

        if (outcome == PresetStore::Outcome::exists)
        {
            juce::Component::SafePointer<PresetBar> safe (this);
            // The Replace box captures the untrimmed name, and the second call trims it just as
            // the first did.
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Save Preset",
                                                "A preset named \"" + name.trim() + "\" exists already. Replace it?", "Replace", "Cancel",
                                                this,
                                                juce::ModalCallbackFunction::create (
                                                    [safe, name] (int result)
                                                    {
                                                        if (safe != nullptr && result != 0)
                                                            safe->saveAs (name, true);
                                                    }));
            return;
        }

        if (outcome == PresetStore::Outcome::failed)
            tell (message);
        else
            processor.chooseUserPreset (name.trim(), values);
        refresh();
    }

    void PresetBar::askName (const juce::String& title, const juce::String& initial, std::function<void (const juce::String&)> then)
    {
        // The bar owns the dialog through `dialog`. A second askName destroys the first dialog,
        // and the destructor destroys any that is left.
        dialog = std::make_unique<juce::AlertWindow> (title, "Name:", juce::MessageBoxIconType::NoIcon, this);
        dialog->addTextEditor ("name", initial);
        dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
        dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        if (auto* editor = dialog->getTextEditor ("name"))
            editor->setTitle ("Preset name");

        juce::Component::SafePointer<PresetBar> safe (this);
        // The final `false` leaves deleting the window to the unique_ptr. Save (or Return) gives
        // 1, and Cancel (or Escape) gives 0.
        dialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [safe, then] (int result)
                                     {
                                         if (safe == nullptr || safe->dialog == nullptr)
                                             return;
                                         // The text is read before the window is hidden. The
                                         // dialog object stays until the next askName or the bar's
                                         // destruction.
                                         const auto name = safe->dialog->getTextEditorContents ("name");
                                         safe->dialog->setVisible (false);
                                         if (result != 0)
                                             then (name);
                                         // Once the dialog has gone, or its going takes the focus away.
                                         juce::MessageManager::callAsync (
                                             [safe]
                                             {
                                                 if (safe != nullptr && safe->focusAfterDialog && safe->actions.isShowing())
                                                     safe->actions.grabKeyboardFocus();
                                             });
                                     }),
                                 false);

        // Typing goes to the name at once, whatever had the keyboard before.
        if (auto* editor = dialog->getTextEditor ("name"))
        {
            // Grabbing focus after entering the modal state puts the keyboard in the dialog's
            // editor. Selecting all lets typing replace an initial name on rename.
            editor->grabKeyboardFocus();
            editor->selectAll();
        }
    }

    void PresetBar::tell (const juce::String& message)
    {
        // The box does not wait for the user, so callers carry on and refresh right after telling.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Presets", message, "OK", this);
    }
} // namespace QVK
