/*
 * Clicks the kit panel's buttons through the action fixture, with menu answers queued before each
 * click and names typed into the processor's name editor. It then checks which of three looks the
 * panel shows and what the kit store holds, either in the processor's user settings or as read
 * back from disk. The store expectations show up to ten slots in one flat set of properties: a
 * count "popnum", plus "kitnameN", "NtrT" and "NnoteT" for slot N and track T. Saves go into the
 * slot the count names, and deletes move the later slots up one. Later tests cover a damaged store
 * file, a store path that cannot be written and a nearly full disk.
 */
#include "KitStoreHelpers.h"
#include "helpers/FileSystemHelpers.h"

namespace
{
    // What a kit holds by default, indexed by track 0 to 7: the keys and notes that slot 9 falls
    // back to after a delete and that Factory Kit restores.
    const char* const defaultKeys[] { "Surdo", "Bdrum", "Tamb", "PanL", "PanHi", "Shaker", "Cuica1", "Cuica2" };
    const int defaultNotes[] { 36, 38, 40, 41, 43, 45, 47, 48 };

    // Builds a store key such as key(0, "tr", 2) → "0tr2": slot number, kind, then track index.
    juce::String key (int slot, const char* kind, int track)
    {
        return juce::String (slot) + kind + juce::String (track);
    }
}

//==============================================================================
class KitPanelTest : public ActionFixture
{
protected:
    // Every test starts with the application running and the editor open. Tests that restart go
    // through closeApplication and startApplication.
    void SetUp() override
    {
        ActionFixture::SetUp();
        openActionEditor();
    }

    /** Gives the current kit other keys and notes, as a user would. */
    void changeTrack (int track, int noteItem)
    {
        answerMenus ({ noteItem });
        click (editor->noteButtons[track - 1]);
    }

    // The three mutually exclusive states of the kit panel.
    enum class Look { normal, naming, afterDelete };

    // Works out the look from visibility alone, and fails the test if the controls match none of
    // the looks, or more than one.
    Look look() const
    {
        const auto& e = *editor;
        // Each look demands all six changeable controls be in a fixed state; a partial match
        // counts as none.
        const bool normal = e.saveKitButton.isVisible() && e.deleteKitButton.isVisible()
                         && ! processor->kitNameEditor.isVisible() && ! e.saveButton.isVisible()
                         && ! e.cancelButton.isVisible() && ! e.confirmDeleteButton.isVisible();
        const bool naming = processor->kitNameEditor.isVisible() && e.saveButton.isVisible() && e.cancelButton.isVisible()
                         && ! e.saveKitButton.isVisible() && ! e.deleteKitButton.isVisible() && ! e.confirmDeleteButton.isVisible();
        const bool afterDelete = e.confirmDeleteButton.isVisible() && e.cancelButton.isVisible()
                              && ! e.saveKitButton.isVisible() && ! e.deleteKitButton.isVisible()
                              && ! processor->kitNameEditor.isVisible() && ! e.saveButton.isVisible();

        EXPECT_TRUE (e.factoryKitButton.isVisible() && e.userKitButton.isVisible());
        EXPECT_EQ ((int) normal + (int) naming + (int) afterDelete, 1) << "not one of the three looks";
        // When the count check above fails, this still returns afterDelete, so the caller's
        // comparison gives a second failure message.
        return normal ? Look::normal : naming ? Look::naming : Look::afterDelete;
    }

    /** Saves n kits named "Kit 1" .. "Kit n", track 1's note telling them apart. */
    void saveKits (int n)
    {
        for (int i = 1; i <= n; ++i)
        {
            // Item 1 + i gives note 35 + i: Kit 1 holds 36, Kit 2 holds 37, Kit 3 holds 38.
            changeTrack (1, 1 + i);                 // note 35 + i
            saveKitNamed ("Kit " + juce::String (i));
        }
    }
};

//==============================================================================
TEST_F (KitPanelTest, SavingIntoAnEmptyStoreWritesSlotZeroAndTheWholeStore)
{
    // Item 20 gives note 54 on track 3 (index 2).
    changeTrack (3, 20);        // track 3 on note 54
    saveKitNamed ("Roda");
    EXPECT_EQ (look(), Look::normal);
    // Closing the application makes the store be read from the file on disk, not from memory.
    closeApplication();

    auto store = readStoreFromDisk();
    // 171 = 1 count + 10 kit names + 10 slots × 8 tracks × 2 (key and note). Even the first save
    // writes every slot.
    EXPECT_EQ (store.size(), (size_t) 171);
    EXPECT_EQ (store["popnum"], "1");
    EXPECT_EQ (store["kitname0"], "Roda");

    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ (store[key (0, "tr", t)], defaultKeys[t]);
        EXPECT_EQ (store[key (0, "note", t)], juce::String (t == 2 ? 54 : defaultNotes[t]));
    }

    // Slots never written hold an empty name, an empty key and note "0".
    for (int k = 1; k < 10; ++k)
    {
        EXPECT_EQ (store["kitname" + juce::String (k)], "");

        for (int t = 0; t < 8; ++t)
        {
            EXPECT_EQ (store[key (k, "tr", t)], "") << key (k, "tr", t);
            EXPECT_EQ (store[key (k, "note", t)], "0") << key (k, "note", t);
        }
    }
}

// After a restart the count read from disk is 3, so the new kit goes into slot 3 and the earlier
// three stay put.
TEST_F (KitPanelTest, AKitSavedInANewRunJoinsThoseOfAnEarlierRun)
{
    saveKits (3);
    closeApplication();

    startApplication();
    // Item 40 gives note 74 on track 2, checked as "3note1".
    changeTrack (2, 40);
    saveKitNamed ("Fourth");
    closeApplication();

    auto store = readStoreFromDisk();
    EXPECT_EQ (store["popnum"], "4");
    EXPECT_EQ (store["kitname0"], "Kit 1");
    EXPECT_EQ (store["kitname1"], "Kit 2");
    EXPECT_EQ (store["kitname2"], "Kit 3");
    EXPECT_EQ (store["kitname3"], "Fourth");
    EXPECT_EQ (store["0note0"], "36");
    EXPECT_EQ (store["2note0"], "38");
    EXPECT_EQ (store["3note1"], "74");
}

// A kit saved with no name still gets a menu entry, with item ID 1 and empty text.
TEST_F (KitPanelTest, AnEmptyNameMakesAnEmptyMenuItem)
{
    saveKitNamed ("");
    // Rebuilds kitMenu from the store, so the count read is that of the saved kits.
    processor->retrievePop();
    ASSERT_EQ (processor->kitMenu.getNumItems(), 1);

    juce::PopupMenu::MenuItemIterator items (processor->kitMenu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, 1);
    EXPECT_EQ (items.getItem().text, "");
}

// Recalling a kit must bring back its notes and name even after both were changed by hand.
TEST_F (KitPanelTest, UserKitRecallsTheChosenSlot)
{
    saveKits (2);
    changeTrack (1, 30);
    processor->kitLabel.setText ("Something else", juce::dontSendNotification);

    // Menu item 2 is slot 1, which holds "Kit 2" with note 37 on track 1.
    answerMenus ({ 2 });
    click (editor->userKitButton);

    EXPECT_EQ (shownMenus.back(), &processor->kitMenu);
    EXPECT_EQ (processor->kitChoice, 2);
    EXPECT_EQ (processor->kitLabel.getText(), "Kit 2");
    EXPECT_EQ (processor->trackNotes[0], 37);
    // playNotes follows trackNotes on a recall.
    EXPECT_EQ (processor->playNotes[0], 37);
    EXPECT_EQ (processor->trackInst[0], "Surdo");
    EXPECT_EQ (look(), Look::normal);

    // Dismissed: nothing but the choice changes.
    answerMenus ({ 0 });
    click (editor->userKitButton);
    EXPECT_EQ (processor->kitChoice, 0);
    EXPECT_EQ (processor->kitLabel.getText(), "Kit 2");
}

TEST_F (KitPanelTest, FactoryKitRestoresTheKeysAndKeepsTheRecalledNotes)
{
    // A kit with another instrument on track 1, recalled from the store.
    answerMenus ({ 12 });
    click (editor->loadButtons[1]);              // track 2 becomes "Surdo"
    // Item 10 gives note 44 on track 2. Factory Kit must keep this note while putting back the
    // default keys.
    changeTrack (2, 10);
    saveKitNamed ("Mine");
    answerMenus ({ 1 });
    click (editor->userKitButton);
    ASSERT_EQ (processor->trackInst[1], "Surdo");

    answerMenus ({ 0 });
    click (editor->factoryKitButton);
    // A dismissed style menu leaves keys and label as the recalled kit left them.
    EXPECT_EQ (processor->trackInst[1], "Surdo") << "a dismissed style menu changes nothing";
    EXPECT_EQ (processor->kitLabel.getText(), "Mine");

    answerMenus ({ 16 });                        // "Salsa"
    click (editor->factoryKitButton);
    EXPECT_EQ (shownMenus.back(), &processor->styleMenu);

    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ (processor->trackInst[t], defaultKeys[t]);
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), defaultKeys[t]);
    }

    // The note comes from the recalled kit, not from defaultNotes, which hold 38 for track 2.
    EXPECT_EQ (processor->trackNotes[1], 44);
    EXPECT_EQ (processor->kitLabel.getText(), "Samba Lento");
}

// With count 0 the delete menu is never shown and the look does not change.
TEST_F (KitPanelTest, DeleteWithNoKitDoesNothing)
{
    click (editor->deleteKitButton);
    EXPECT_TRUE (shownMenus.empty());
    EXPECT_EQ (look(), Look::normal);
}

// Deleting slot 0 of three moves slots 1 and 2 up and leaves count 2.
TEST_F (KitPanelTest, DeletingTheFirstOfThreeMovesTheOthersUp)
{
    saveKits (3);

    answerMenus ({ 1 });
    click (editor->deleteKitButton);
    EXPECT_EQ (look(), Look::afterDelete);
    closeApplication();

    auto store = readStoreFromDisk();
    EXPECT_EQ (store["popnum"], "2");
    EXPECT_EQ (store["kitname0"], "Kit 2");
    EXPECT_EQ (store["kitname1"], "Kit 3");
    EXPECT_EQ (store["0note0"], "37");
    EXPECT_EQ (store["1note0"], "38");
    // The freed slot 9 has an empty name and empty keys but default notes, unlike a slot that was
    // never written, which holds "0".
    EXPECT_EQ (store["kitname9"], "");

    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ (store[key (9, "tr", t)], "");
        EXPECT_EQ (store[key (9, "note", t)], juce::String (defaultNotes[t]));
    }
}

// Deletes both the first and the last of ten full slots, each time from a store cleared and filled
// again.
TEST_F (KitPanelTest, DeletingFromTenKits)
{
    struct Case { int item; const char* expectedSlot8; };

    for (auto c : { Case { 1, "Kit 10" }, Case { 10, "Kit 9" } })
    {
        SCOPED_TRACE (c.item);
        // Clears the in-memory store, so the second case starts from zero kits.
        processor->settings.getUserSettings()->clear();
        saveKits (10);

        answerMenus ({ c.item });
        click (editor->deleteKitButton);

        auto& store = *processor->settings.getUserSettings();
        EXPECT_EQ (store.getIntValue ("popnum"), 9);
        EXPECT_EQ (store.getValue ("kitname8"), c.expectedSlot8);
        EXPECT_EQ (store.getValue ("kitname9"), "");
        EXPECT_EQ (store.getValue ("9note0"), "36");
        // Slot 8 holds Kit 10 (note 35 + 10 = 45) after slot 0 is deleted, and keeps Kit 9 (44)
        // when slot 9 itself is deleted.
        EXPECT_EQ (store.getValue ("8note0"), c.item == 1 ? "45" : "44");

        // Leaves the after-delete look, so the next case's saves start from normal.
        click (editor->confirmDeleteButton);
    }
}

// Dismissing the delete menu still switches to the after-delete look, but the count stays 2.
TEST_F (KitPanelTest, ADismissedDeleteMenuDeletesNothing)
{
    saveKits (2);

    answerMenus ({ 0 });
    click (editor->deleteKitButton);
    EXPECT_EQ (look(), Look::afterDelete);
    EXPECT_EQ (processor->settings.getUserSettings()->getIntValue ("popnum"), 2);

    click (editor->confirmDeleteButton);
    EXPECT_EQ (look(), Look::normal);
}

// Cancel keeps the half-typed text and saves nothing. The next Save Kit then clears the field.
TEST_F (KitPanelTest, CancelKeepsTheTypedName)
{
    click (editor->saveKitButton);
    typeKitName ("Half typed");
    click (editor->cancelButton);

    EXPECT_EQ (look(), Look::normal);
    EXPECT_EQ (processor->kitNameEditor.getText(), "Half typed");
    EXPECT_EQ (processor->settings.getUserSettings()->getIntValue ("popnum"), 0);

    click (editor->saveKitButton);
    EXPECT_EQ (processor->kitNameEditor.getText(), "");
}

// With all ten slots used, Save changes no property, and the panel stays in the naming look.
TEST_F (KitPanelTest, AFullStoreOverwritesNoKit)
{
    saveKits (10);
    // Keys and values joined into one string, so any added, removed or changed property alters it.
    const auto before = processor->settings.getUserSettings()->getAllProperties().getAllKeys().joinIntoString (",")
                      + processor->settings.getUserSettings()->getAllProperties().getAllValues().joinIntoString (",");

    click (editor->saveKitButton);
    typeKitName ("Eleventh");
    click (editor->saveButton);

    const auto after = processor->settings.getUserSettings()->getAllProperties().getAllKeys().joinIntoString (",")
                     + processor->settings.getUserSettings()->getAllProperties().getAllValues().joinIntoString (",");
    EXPECT_EQ (after, before);
    EXPECT_EQ (processor->settings.getUserSettings()->getIntValue ("popnum"), 10);

    // The typed name stays; the button says why, in words it has room for
    // at the size its look and feel writes them.
    EXPECT_EQ (look(), Look::naming);
    EXPECT_EQ (processor->kitNameEditor.getText(), "Eleventh");

    auto& save = editor->saveButton;
    const auto text = save.getButtonText();
    EXPECT_TRUE (text.containsIgnoreCase ("full")) << text;

    const auto font = save.getLookAndFeel().getTextButtonFont (save, save.getHeight());
    // Stricter than the check in the view tests: it always takes 0.6 × font height as the indent,
    // which is never less than what the painter uses.
    const auto room = save.getWidth() - 2 * juce::roundToInt (font.getHeight() * 0.6f);
    EXPECT_LE (font.getStringWidthFloat (text), (float) room) << text;

    // Cancel leads out as usual, and the next naming offers "Save" again.
    click (editor->cancelButton);
    EXPECT_EQ (look(), Look::normal);
    click (editor->saveKitButton);
    // The "full" message does not carry over to the next naming.
    EXPECT_EQ (save.getButtonText(), "Save");
}

// A negative count is treated as an empty store: the kit goes into slot 0 and the count becomes 1.
TEST_F (KitPanelTest, ABrokenCountBelowZeroSavesIntoTheFirstSlot)
{
    processor->settings.getUserSettings()->setValue ("popnum", -3);
    saveKitNamed ("After damage");

    auto& store = *processor->settings.getUserSettings();
    EXPECT_EQ (store.getIntValue ("popnum"), 1);
    EXPECT_EQ (store.getValue ("kitname0"), "After damage");
}

TEST_F (KitPanelTest, LooksAfterClickSequences)
{
    saveKits (1);

    struct Step { juce::Button* button; std::vector<int> answers; Look after; };
    auto& e = *editor;

    const std::vector<std::vector<Step>> sequences =
    {
        { { &e.saveKitButton, {}, Look::naming }, { &e.cancelButton, {}, Look::normal } },
        { { &e.saveKitButton, {}, Look::naming }, { &e.saveButton, {}, Look::normal } },
        { { &e.deleteKitButton, { 0 }, Look::afterDelete }, { &e.cancelButton, {}, Look::normal } },
        { { &e.deleteKitButton, { 0 }, Look::afterDelete }, { &e.confirmDeleteButton, {}, Look::normal } },
        { { &e.factoryKitButton, { 3 }, Look::normal }, { &e.userKitButton, { 1 }, Look::normal } },
        { { &e.saveKitButton, {}, Look::naming }, { &e.factoryKitButton, { 0 }, Look::naming }, { &e.cancelButton, {}, Look::normal } },
        { { &e.deleteKitButton, { 0 }, Look::afterDelete }, { &e.userKitButton, { 0 }, Look::afterDelete }, { &e.confirmDeleteButton, {}, Look::normal } },
    };

    for (size_t s = 0; s < sequences.size(); ++s)
    {
        for (size_t i = 0; i < sequences[s].size(); ++i)
        {
            const auto& step = sequences[s][i];
            answerMenus (step.answers);
            click (*step.button);
            EXPECT_EQ (look(), step.after) << "sequence " << s << ", click " << i + 1 << ": " << step.button->getButtonText();
        }
    }
}

//==============================================================================
namespace
{
    /** Instrument keys that differ from kit to kit and from track to track. */
    juce::String instrumentOf (int kit, int track)
    {
        // Ten keys; (kit + track) % 10 shifts each kit by one place, so no two adjacent kits, or
        // adjacent tracks in a kit, share a key.
        const char* const keys[] { "Conga1", "Agogo2", "Clave", "Guiro", "Timbal", "Crash", "Snare", "Pand1", "Cuica1", "Tamb" };
        return keys[(kit + track) % 10];
    }
}

// Deleting menu item 2 removes Kit 2. Slots 1 and 2 then hold Kit 3 and Kit 4 with their own keys.
TEST_F (KitPanelTest, DeletingAKitMovesTheInstrumentsOfTheLaterKitsUp)
{
    for (int kit = 1; kit <= 4; ++kit)
    {
        // Writes trackInst directly; each saved kit takes these keys as they stand.
        for (int t = 0; t < 8; ++t)
            processor->trackInst[t] = instrumentOf (kit, t);

        saveKitNamed ("Kit " + juce::String (kit));
    }

    answerMenus ({ 2 });
    click (editor->deleteKitButton);
    closeApplication();

    auto store = readStoreFromDisk();
    EXPECT_EQ (store["popnum"], "3");

    const int keptKits[] { 1, 3, 4 };

    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_EQ (store["kitname" + juce::String (slot)], "Kit " + juce::String (keptKits[slot]));

        for (int t = 0; t < 8; ++t)
            EXPECT_EQ (store[key (slot, "tr", t)], instrumentOf (keptKits[slot], t)) << slot << "/" << t;
    }

    // The slot the last kit left is written back as read: empty.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (store[key (3, "tr", t)], "") << t;
}

// After slot 0 of ten is deleted, slot s holds the keys of Kit s + 2, and slot 9 is cleared to
// empty keys and default notes.
TEST_F (KitPanelTest, DeletingFromTenKitsClearsTheInstrumentsOfTheLastSlot)
{
    for (int kit = 1; kit <= 10; ++kit)
    {
        for (int t = 0; t < 8; ++t)
            processor->trackInst[t] = instrumentOf (kit, t);

        saveKitNamed ("Kit " + juce::String (kit));
    }

    answerMenus ({ 1 });
    click (editor->deleteKitButton);

    auto& store = *processor->settings.getUserSettings();

    for (int slot = 0; slot < 9; ++slot)
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ (store.getValue (key (slot, "tr", t)), instrumentOf (slot + 2, t)) << slot << "/" << t;

    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ (store.getValue (key (9, "tr", t)), "") << t;
        EXPECT_EQ (store.getValue (key (9, "note", t)), juce::String (defaultNotes[t])) << t;
    }
}

// A count of 2 with only slot 0 written: choosing item 2 reads slot 1, where nothing was ever
// written.
TEST_F (KitPanelTest, RecallingASlotWhoseKeysAreMissing)
{
    changeTrack (1, 30);
    // The pointer is kept so the test can see that the track's recording object was not replaced.
    const auto* previousRecording = processor->waveData[0];

    // A count that names a slot nobody wrote: no keys, no name.
    auto& store = *processor->settings.getUserSettings();
    store.setValue ("popnum", 2);
    store.setValue ("kitname0", "Written");

    answerMenus ({ 2 });
    click (editor->userKitButton);

    EXPECT_EQ (processor->kitChoice, 2);

    for (int t = 0; t < 8; ++t)
    {
        // Absent keys read back as empty text and note 0, and those values are loaded into the
        // tracks as they are.
        EXPECT_EQ (processor->trackInst[t], "") << t;
        EXPECT_EQ (processor->trackNotes[t], 0) << t;
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), "") << t;
    }

    // No recording has an empty key: the track keeps its sound.
    EXPECT_EQ (processor->waveData[0], previousRecording);
    EXPECT_EQ (processor->kitLabel.getText(), "");
}

// A truncated XML store survives a run that only reads it. The first save keeps a copy beside the
// new store before writing.
TEST_F (KitPanelTest, ADamagedStoreIsLeftAsItWasAndKeptWhenAKitIsSaved)
{
    closeApplication();
    // Cut off inside an attribute value, so the file cannot be parsed.
    const juce::String damaged ("<PROPERTIES><VALUE name=\"popnum\" val=\"1\"/><VALUE name=\"kitname0\" val=\"Lost?");
    ASSERT_TRUE (storeFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (storeFile().replaceWithText (damaged));

    // A whole run that only looks: the file stays byte for byte.
    startApplication();
    answerMenus ({ 0 });
    click (editor->userKitButton);
    // The unreadable store counts as no kits, so Delete shows no menu.
    click (editor->deleteKitButton);            // no kit to delete: no menu
    closeApplication();
    EXPECT_EQ (storeFile().loadFileAsString(), damaged);

    // The first save keeps the damaged bytes beside the new store.
    startApplication();
    saveKitNamed ("Fresh");
    closeApplication();

    // The damaged bytes are kept in a sibling file named after the store with ".unreadable" added.
    EXPECT_EQ (storeFile().getSiblingFile (storeFile().getFileName() + ".unreadable").loadFileAsString(), damaged);
    auto store = readStoreFromDisk();
    EXPECT_EQ (store["popnum"], "1");
    EXPECT_EQ (store["kitname0"], "Fresh");
}

// Each hostile or long name gets its own store between two plain names. The test checks that all
// three come back after a restart, and that the plain names are unharmed.
TEST_F (KitPanelTest, EveryNameAUserCanTypeSurvivesARestart)
{
    // 34 × 9 = 306 characters, cut to 300.
    const auto longName = juce::String::repeatedString ("Batucada ", 34).substring (0, 300);
    const auto longestName = juce::String::repeatedString ("x", MultiOutSynth::maxKitNameLength);

    // Names that are XML themselves, or look like its declarations, or would
    // nest deeper than any reader takes, each alone in a store of its own
    // kits: one bad name must not take the others with it.
    const juce::String names[] { "<&\">'", "<1/>", "<-a/>", "<.x/>", "Roda <!DOCTYPE",
                                 "<!DOCTYPE a [<!ENTITY b \"c\">]><a>&b;</a>",
                                 juce::String::repeatedString ("<", 1200),
                                 juce::String::repeatedString ("<a>", 300), longName, longestName };

    for (const auto& name : names)
    {
        saveKitNamed ("Before");
        saveKitNamed (name);
        saveKitNamed ("After");
        closeApplication();

        startApplication();
        processor->retrievePop();
        // Three items means the odd name neither vanished nor swallowed its neighbours.
        ASSERT_EQ (processor->kitMenu.getNumItems(), 3) << name.substring (0, 40);

        answerMenus ({ 2 });
        click (editor->userKitButton);
        // (1,200 '<' are more than a name holds: they come back cut.)
        EXPECT_TRUE (processor->kitLabel.getText() == name.substring (0, MultiOutSynth::maxKitNameLength))
            << name.substring (0, 40) << " came back as " << processor->kitLabel.getText().substring (0, 40);

        answerMenus ({ 3 });
        click (editor->userKitButton);
        EXPECT_EQ (processor->kitLabel.getText(), "After");

        closeApplication();
        // Removing the store folder gives the next name an empty store to start from.
        storeFile().getParentDirectory().deleteRecursively();
        startApplication();
    }
}

TEST_F (KitPanelTest, ANamePastedBeyondAnyTypedLengthIsCut)
{
    // 200,000 × 5 = 1,000,000 characters, far past maxKitNameLength.
    const auto pasted = juce::String::repeatedString ("Samba", 200000);
    saveKitNamed (pasted);
    closeApplication();

    startApplication();
    answerMenus ({ 1 });
    click (editor->userKitButton);
    EXPECT_EQ (processor->kitLabel.getText(), pasted.substring (0, MultiOutSynth::maxKitNameLength));
}

//==============================================================================
TEST_F (KitPanelTest, ASaveThatCannotReachTheDiskSaysSoAndCanBeTriedAgain)
{
    // A working store with one kit, whose bytes must come back untouched once the blocker is
    // undone.
    saveKitNamed ("Kept");
    const auto before = storeFile().loadFileAsString();

    // A folder where the new file would have to go: nothing can replace the store.
    const auto blocker = storeFile().getParentDirectory().getChildFile ("blocker");
    // Moves the store aside and puts a directory at its path, so no file can be written there.
    ASSERT_TRUE (storeFile().moveFileTo (blocker));
    ASSERT_TRUE (storeFile().createDirectory());

    click (editor->saveKitButton);
    typeKitName ("Roda");
    click (editor->saveButton);

    EXPECT_EQ (editor->saveButton.getButtonText(), "Not saved");
    EXPECT_EQ (look(), Look::naming);
    EXPECT_EQ (processor->kitNameEditor.getText(), "Roda");

    // The kit is there for this run, and a second try writes it once.
    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), 2);

    ASSERT_TRUE (storeFile().deleteRecursively());
    ASSERT_TRUE (blocker.moveFileTo (storeFile()));
    // The failed save left the moved file's bytes unchanged.
    EXPECT_EQ (storeFile().loadFileAsString(), before);

    typeKitName ("Roda 2");
    // Retried from the naming look that is still open, the save goes into slot 1 and replaces
    // "Roda", so the store ends with two kits and an empty slot 2.
    click (editor->saveButton);
    EXPECT_EQ (look(), Look::normal);

    auto store = readStoreFromDisk();
    EXPECT_EQ (store["popnum"], "2");
    EXPECT_EQ (store["kitname0"], "Kept");
    EXPECT_EQ (store["kitname1"], "Roda 2");
    EXPECT_EQ (store["kitname2"], "");
}

// The store path is a directory from the start, so the first save fails. After Cancel the
// unwritten kit stays in memory, and the next successful save writes it along with the new one.
TEST_F (KitPanelTest, AKitThatCouldNotBeWrittenGoesWithTheNextWrite)
{
    const auto folder = storeFile().getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (storeFile().createDirectory());

    saveKitNamed ("First");
    EXPECT_EQ (editor->saveButton.getButtonText(), "Not saved");
    click (editor->cancelButton);

    ASSERT_TRUE (storeFile().deleteRecursively());
    saveKitNamed ("Second");
    EXPECT_EQ (look(), Look::normal);

    auto store = readStoreFromDisk();
    EXPECT_EQ (store["popnum"], "2");
    EXPECT_EQ (store["kitname0"], "First");
    EXPECT_EQ (store["kitname1"], "Second");
}

// A failed delete shows "Not saved" on the confirm button, and that text does not outlast the
// look.
TEST_F (KitPanelTest, ADeleteThatCannotReachTheDiskSaysSo)
{
    saveKits (2);
    const auto before = storeFile().loadFileAsString();
    const auto blocker = storeFile().getParentDirectory().getChildFile ("blocker");
    ASSERT_TRUE (storeFile().moveFileTo (blocker));
    ASSERT_TRUE (storeFile().createDirectory());

    answerMenus ({ 1 });
    click (editor->deleteKitButton);
    EXPECT_EQ (look(), Look::afterDelete);
    EXPECT_EQ (editor->confirmDeleteButton.getButtonText(), "Not saved");

    // The next delete starts with the usual question.
    click (editor->confirmDeleteButton);
    // Restores the original file; its bytes are the same as before the failed delete.
    ASSERT_TRUE (storeFile().deleteRecursively());
    ASSERT_TRUE (blocker.moveFileTo (storeFile()));
    EXPECT_EQ (storeFile().loadFileAsString(), before);

    answerMenus ({ 0 });
    click (editor->deleteKitButton);
    // Even a dismissed delete menu shows "Delete?", so the earlier message was cleared.
    EXPECT_EQ (editor->confirmDeleteButton.getButtonText(), "Delete?");
}

// Mounts a small tmpfs over the store folder, with the old store copied in, and fills it until a
// save cannot fit.
TEST_F (KitPanelTest, AFullDiskLeavesTheStoreAsItWasAndTheButtonSaysSo)
{
    saveKits (3);
    const auto before = storeFile().loadFileAsString();
    closeApplication();

    const auto folder = storeFile().getParentDirectory();
    const auto elsewhere = folder.getSiblingFile ("store-before-mount");
    // The folder is moved away so the mount can take its path; its store is copied back onto the
    // small disk below.
    ASSERT_TRUE (folder.moveFileTo (elsewhere));

    SmallDisk disk (folder);

    // Skipped where mounting is not allowed, instead of failing.
    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";

    ASSERT_TRUE (elsewhere.getChildFile (storeFile().getFileName()).copyFileTo (storeFile()));

    // One page free, less than the store takes; then none.
    for (const size_t free : { (size_t) 4096, (size_t) 0 })
    {
        startApplication();
        ASSERT_TRUE (disk.fillLeaving (free));

        click (editor->saveKitButton);
        typeKitName ("Roda");
        click (editor->saveButton);

        EXPECT_EQ (editor->saveButton.getButtonText(), "Not saved") << free << " bytes free";
        EXPECT_EQ (look(), Look::naming);
        // A failed write must leave the old store whole, not half replaced.
        EXPECT_EQ (storeFile().loadFileAsString(), before) << free << " bytes free";

        closeApplication();     // the last try at exit fails the same way
        EXPECT_EQ (storeFile().loadFileAsString(), before) << free << " bytes free";
        // Deleting the filler frees the disk for the next pass and for the final save.
        folder.getChildFile ("filler").deleteFile();
    }

    // With room again, the kits of the store and the new one are all there.
    startApplication();
    saveKitNamed ("Roda");
    EXPECT_EQ (look(), Look::normal);
    auto store = readStoreFromDisk();
    // Count 4: the three stored kits plus the new one, saved into slot 3 once there is room.
    EXPECT_EQ (store["popnum"], "4");
    EXPECT_EQ (store["kitname2"], "Kit 3");
    EXPECT_EQ (store["kitname3"], "Roda");
    closeApplication();
}
