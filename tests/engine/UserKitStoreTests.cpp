/*
 * Checks how the synth processor reads, shows and saves user kits in its per-user settings store
 * on disk. Each test writes a store file, constructs a processor, then drives retrievePop (menu
 * and kit names), retrieveKit (instrument and note per slot and track), saveUserKits or
 * destruction, and checks memory, disk and the store's condition of readable, repaired or
 * unreadable. A damaged, oversized or inconsistent store shows no kits and keeps its bytes; they
 * are moved beside the store under an ".unreadable" name only when something is first saved. The
 * fixture removes the store folder before and after every test, so no test sees another's files.
 */
#include <gtest/gtest.h>

#include "MultiOutSynth.h"
#include "helpers/FileSystemHelpers.h"
#include "helpers/SettingsValues.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{
    // Taken from the processor itself, so every loop below covers exactly the slots and tracks it
    // has.
    constexpr int numTracks = MultiOutSynth::numTracks;
    constexpr int numKitSlots = MultiOutSynth::numKitSlots;

    // The notes a freshly built processor puts in every saved-kit row, one per track in track
    // order; the EmptyStore and state-restore tests compare whole kitNote rows against it.
    const int defaultNotes[numTracks] { 36, 38, 40, 41, 43, 45, 47, 48 };

    using Values = std::vector<std::pair<juce::String, juce::String>>;

    // strlen leaves out the terminating null, so a file written from this holds exactly the text
    // and nothing after it.
    juce::MemoryBlock bytesOf (const char* text)
    {
        return juce::MemoryBlock (text, std::strlen (text));
    }

    // The macro names the folder of the test sources; the data and fuzz inputs are found relative
    // to it, not to the working directory.
    juce::File sourceFolder()
    {
        return juce::File (ZEVO4_TESTS_SOURCE_DIR);
    }

    //==============================================================================
    /** Each test starts without a store and leaves none behind. The test
        main has pointed HOME at a temporary folder of its own.
    */
    class UserKitStoreTest : public ::testing::Test
    {
    protected:
        // Fatal assertions here end the test before removeStore runs, so the recursive delete can
        // only ever reach a folder under the test's own home or disposable profile.
        void SetUp() override
        {
           #if JUCE_WINDOWS
            // The roaming application-data folder comes from the shell, not
            // from HOME: the tests run only in a profile made for them.
            ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("ZEVO4_TEST_DISPOSABLE_PROFILE", {}), "1");
            // These paths must match where the processor puts its store;
            // FileAndFolderAreCreatedAtConstruction checks that storeFile.getFile() equals
            // storeFile.
            configFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
            storeFolder = configFolder.getChildFile ("Zevo4W");
            storeFile = storeFolder.getChildFile ("Zevo4W.settings");
           #else
            const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            ASSERT_TRUE (home.contains ("zevo4-test-home")) << "HOME is " << home;

            configFolder = juce::File (home).getChildFile (".config");
            storeFolder = configFolder.getChildFile ("Zevo4");
            storeFile = storeFolder.getChildFile ("Zevo4.settings");
           #endif
            // Clears anything a previous test or an interrupted run left behind, so construction
            // always meets only what the test itself writes.
            removeStore();
        }

        void TearDown() override
        {
            // The processor goes first because destroying it can still write the store; removing
            // the folder before that would let the write bring files back.
            processor.reset();
            removeStore();
        }

        // The folder's path may hold a plain file instead (FolderThatCannotBeCreated), which
        // deleteRecursively would not treat as a folder.
        void removeStore()
        {
            if (storeFolder.isDirectory())
                storeFolder.deleteRecursively();
            else
                storeFolder.deleteFile();
        }

        /** Writes a store file as the program writes it, before a processor reads it. */
        void writeStore (const Values& values)
        {
            // The same shape JUCE's PropertiesFile writes in its XML form: a PROPERTIES root with
            // one VALUE element per key, holding name and val attributes.
            juce::XmlElement root ("PROPERTIES");

            for (const auto& [name, value] : values)
            {
                auto* e = root.createNewChildElement ("VALUE");
                e->setAttribute ("name", name);
                e->setAttribute ("val", value);
            }

            // A fatal assertion inside a helper returns only from the helper; the calling test
            // carries on, so a failure here shows up as later mismatches as well.
            ASSERT_TRUE (storeFolder.createDirectory());
            ASSERT_TRUE (root.writeTo (storeFile));
        }

        // Writes bytes exactly as given, for damaged, cut or hand-built files that writeStore's
        // XML could never produce.
        void writeStoreBytes (const void* data, size_t size)
        {
            ASSERT_TRUE (storeFolder.createDirectory());
            ASSERT_TRUE (storeFile.replaceWithData (data, size));
        }

        void construct()
        {
            // make_unique builds the new processor before the old one is destroyed, so callers
            // reset first to keep two processors from holding the store at once.
            processor = std::make_unique<MultiOutSynth>();
        }

        juce::PropertiesFile& store()
        {
            // The in-memory keys that retrievePop and retrieveKit read and that tests write into
            // with setValue.
            auto* s = processor->settings.getUserSettings();
            EXPECT_NE (s, nullptr);
            return *s;
        }

        /** The kit menu's items, as (id, text). */
        std::vector<std::pair<int, juce::String>> kitMenuItems()
        {
            // Items come in menu order; tests expect one per named slot, with id slot + 1 and the
            // kit's name as text.
            std::vector<std::pair<int, juce::String>> items;

            for (juce::PopupMenu::MenuItemIterator it (processor->kitMenu); it.next();)
                items.emplace_back (it.getItem().itemID, it.getItem().text);

            return items;
        }

        // Gives every slot a recognisable name, so a test can tell which slots retrievePop
        // overwrote and which it left alone.
        void markKitNames()
        {
            for (int k = 0; k < numKitSlots; ++k)
                processor->kitNames[k] = "untouched " + juce::String (k);
        }

        // Calls both readers and expects neither a menu item nor any instrument, and every note
        // zero: on a store with no kits retrieveKit replaces even the construction defaults.
        void expectNoKits()
        {
            processor->retrievePop();
            EXPECT_EQ (processor->kitMenu.getNumItems(), 0);

            processor->retrieveKit();

            for (int k = 0; k < numKitSlots; ++k)
            {
                for (int t = 0; t < numTracks; ++t)
                {
                    EXPECT_EQ (processor->kitInst[k][t], "") << k << "/" << t;
                    EXPECT_EQ (processor->kitNote[k][t], 0) << k << "/" << t;
                }
            }
        }

        /** With a store open that could not be read: no kits show, the first
            save keeps the old bytes aside whole, and the next start finds
            only the kit it saved.
        */
        void expectKeptAsideAtTheFirstSave (const juce::MemoryBlock& before)
        {
            // Only a store in the unreadable condition has its bytes moved aside; a repaired one
            // is tested on its own.
            EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::unreadable);
            expectNoKits();

            // These writes change memory only; the explicit saveUserKits that follows is the first
            // save, the moment the old bytes must be moved aside before the file is replaced.
            store().setValue ("popnum", 1);
            store().setValue ("kitname0", "New");
            ASSERT_TRUE (processor->saveUserKits());
            processor.reset();

            juce::MemoryBlock kept;
            // The kept copy sits beside the store, named after it with ".unreadable" appended, and
            // must hold every original byte.
            ASSERT_TRUE (storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable").loadFileAsData (kept));
            EXPECT_TRUE (kept == before);

            construct();
            processor->retrievePop();
            const std::vector<std::pair<int, juce::String>> expected { { 1, "New" } };
            EXPECT_EQ (kitMenuItems(), expected);
            // Exactly the two keys just saved: nothing from the refused file was merged into what
            // the next processor reads.
            EXPECT_EQ (store().getAllProperties().size(), 2);
        }

        juce::File configFolder, storeFolder, storeFile;
        std::unique_ptr<MultiOutSynth> processor;
    };
}

//==============================================================================
TEST_F (UserKitStoreTest, FileAndFolderAreCreatedAtConstruction)
{
    // Precondition for the test: SetUp removed the folder, so construction itself must create both
    // it and the file.
    ASSERT_FALSE (storeFolder.exists());

    construct();

    EXPECT_TRUE (storeFolder.isDirectory());
    EXPECT_TRUE (storeFile.existsAsFile());
    EXPECT_EQ (processor->storeFile.getFile(), storeFile);

    // Opening writes no key.
    processor.reset();
    EXPECT_TRUE (storeFile.existsAsFile());
    // A file of zero bytes: destruction with no change made writes nothing, not even an empty
    // PROPERTIES element.
    EXPECT_EQ (storeFile.getSize(), 0);
}

// JUCE's settings only hold keys in memory here; reading and writing the file is done by the
// processor's storeFile, so none of JUCE's paths may exist.
TEST_F (UserKitStoreTest, StorageOptions)
{
    construct();
    EXPECT_EQ (processor->storeFile.getFile(), storeFile);

    // JUCE's settings hold the keys in memory only: the path they are given
    // holds no file, and they never save.
    const auto& options = processor->settings.getStorageParameters();

   #if JUCE_WINDOWS
    EXPECT_EQ (options.applicationName, "Zevo4W");
   #else
    EXPECT_EQ (options.applicationName, "Zevo4");
   #endif
    EXPECT_EQ (options.filenameSuffix, ".settings");
    // The default file JUCE would derive from these options differs from the real store and is
    // never created.
    EXPECT_NE (options.getDefaultFile(), storeFile);
    EXPECT_FALSE (options.getDefaultFile().exists());
    EXPECT_FALSE (juce::File (options.folderName).exists());
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_TRUE (options.doNotSave);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);

    // No all-users copy of the keys is read.
    EXPECT_EQ (store().getFallbackPropertySet(), nullptr);
}

TEST_F (UserKitStoreTest, ExistingStoreIsReadAndLeftAsItWas)
{
    writeStore ({ { "popnum", "1" }, { "kitname0", "Festa" } });
    // Taken as text before construction, so it can show that reading and destroying without a
    // change rewrites nothing.
    const auto before = storeFile.loadFileAsString();

    construct();
    processor->retrievePop();
    EXPECT_EQ (processor->kitNames[0], "Festa");

    processor.reset();
    EXPECT_EQ (storeFile.loadFileAsString(), before);
}

TEST_F (UserKitStoreTest, KeyNames)
{
    // The four key forms: "popnum" for the count, "kitname<slot>", "<slot>tr<track>" for an
    // instrument and "<slot>note<track>" for its note. Slot 5 track 3 is absent and reads empty.
    writeStore ({ { "popnum", "10" }, { "kitname0", "Festa" },
                  { "3tr5", "Clave" }, { "3note5", "61" },
                  { "9tr7", "Crash" }, { "9note7", "77" } });
    construct();

    processor->retrievePop();
    processor->retrieveKit();

    EXPECT_EQ (processor->kitNames[0], "Festa");
    EXPECT_EQ (processor->kitInst[3][5], "Clave");
    EXPECT_EQ (processor->kitNote[3][5], 61);
    EXPECT_EQ (processor->kitInst[9][7], "Crash");
    EXPECT_EQ (processor->kitNote[9][7], 77);
    EXPECT_EQ (processor->kitInst[5][3], "");
}

TEST_F (UserKitStoreTest, EverySlotAndTrackHasItsOwnKeys)
{
    // Every slot and track gets a value no other key has, so a slot or track index swapped in the
    // key names would show as a mismatch.
    Values values { { "popnum", "10" } };

    for (int k = 0; k < numKitSlots; ++k)
    {
        values.push_back ({ "kitname" + juce::String (k), "Kit " + juce::String (k) });

        for (int t = 0; t < numTracks; ++t)
        {
            values.push_back ({ juce::String (k) + "tr" + juce::String (t), "K" + juce::String (k) + "T" + juce::String (t) });
            // The note 100 + k * numTracks + t is unique per slot and track; with eight tracks,
            // slot 1 track 2 gets 110.
            values.push_back ({ juce::String (k) + "note" + juce::String (t), juce::String (100 + k * numTracks + t) });
        }
    }

    writeStore (values);
    construct();
    processor->retrievePop();
    processor->retrieveKit();

    std::vector<std::pair<int, juce::String>> expectedItems;

    for (int k = 0; k < numKitSlots; ++k)
    {
        EXPECT_EQ (processor->kitNames[k], "Kit " + juce::String (k));
        // Menu ids start at 1, one above the slot index, because a popup menu's item id of 0 is
        // not a usable id in JUCE.
        expectedItems.emplace_back (k + 1, "Kit " + juce::String (k));

        for (int t = 0; t < numTracks; ++t)
        {
            EXPECT_EQ (processor->kitInst[k][t], "K" + juce::String (k) + "T" + juce::String (t));
            EXPECT_EQ (processor->kitNote[k][t], 100 + k * numTracks + t);
        }
    }

    EXPECT_EQ (kitMenuItems(), expectedItems);
}

TEST_F (UserKitStoreTest, EmptyStore)
{
    construct();

    // Construction leaves the default notes in every saved-kit row.
    for (const auto& row : processor->kitNote)
        EXPECT_TRUE (std::equal (std::begin (row), std::end (row), std::begin (defaultNotes)));

    markKitNames();
    expectNoKits();

    // With no count in the store, retrievePop writes no name at all, so every marked name
    // survives.
    for (int k = 0; k < numKitSlots; ++k)
        EXPECT_EQ (processor->kitNames[k], "untouched " + juce::String (k));
}

TEST_F (UserKitStoreTest, CountWithAMissingName)
{
    // A count of 3 with slot 1 unnamed: the store is still readable, and the unnamed slot appears
    // as an item with empty text rather than being skipped.
    writeStore ({ { "popnum", "3" }, { "kitname0", "First" }, { "kitname2", "Third" } });
    construct();
    markKitNames();

    processor->retrievePop();

    const std::vector<std::pair<int, juce::String>> expected { { 1, "First" }, { 2, "" }, { 3, "Third" } };
    EXPECT_EQ (kitMenuItems(), expected);

    // Every item is plain: enabled, not ticked and with the default colour, so nothing in the menu
    // marks a slot as current.
    for (juce::PopupMenu::MenuItemIterator it (processor->kitMenu); it.next();)
    {
        EXPECT_TRUE (it.getItem().isEnabled);
        EXPECT_FALSE (it.getItem().isTicked);
        EXPECT_EQ (it.getItem().colour, juce::Colour());
    }

    // Slots below the count are overwritten, even with an empty name; slots from the count on keep
    // their marked names.
    EXPECT_EQ (processor->kitNames[1], "");

    for (int k = 3; k < numKitSlots; ++k)
        EXPECT_EQ (processor->kitNames[k], "untouched " + juce::String (k));
}

TEST_F (UserKitStoreTest, AbsentNoteInAUsedSlotReadsZero)
{
    // Slot 0 has an instrument on track 3 but a note only on track 2, so track 3's note has no key
    // at all.
    writeStore ({ { "popnum", "1" }, { "kitname0", "Festa" }, { "0tr3", "Clave" }, { "0note2", "50" } });
    construct();
    processor->retrieveKit();

    EXPECT_EQ (processor->kitInst[0][3], "Clave");
    EXPECT_EQ (processor->kitNote[0][2], 50);
    // An absent note reads as zero, not the default note the row held after construction.
    EXPECT_EQ (processor->kitNote[0][3], 0);
}

TEST_F (UserKitStoreTest, KeysAreCaseSensitive)
{
    // Differently cased keys are not the program's: the store is case sensitive
    // (ignoreCaseOfKeyNames is false), so it reads as holding no kits.
    writeStore ({ { "PopNum", "3" }, { "KITNAME0", "Upper" }, { "0TR0", "Clave" }, { "0NOTE0", "50" } });
    construct();
    markKitNames();

    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), 0);
    EXPECT_EQ (processor->kitNames[0], "untouched 0");

    processor->retrieveKit();
    EXPECT_EQ (processor->kitInst[0][0], "");
    EXPECT_EQ (processor->kitNote[0][0], 0);

    // Writing the other spelling leaves "popnum" itself alone.
    store().setValue ("POPNUM", 2);
    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), 0);
}

TEST_F (UserKitStoreTest, ACountThatDisagreesWithTheKitsMakesTheStoreUnreadable)
{
    // The program writes "popnum" as a plain number from 0 to 10 and leaves
    // every slot from it on empty (notes aside). A store that says otherwise
    // was damaged or edited outside it: no kits, and its bytes kept.
    struct Case { const char* popnum; int namedSlots; int instrumentSlot; bool readable; };

    // Each case: the count's text (null for no key), how many leading slots have names, the slot
    // given an instrument on track 4 (-1 for none), and whether the store is readable. Only a
    // plain decimal 0 to 10 is accepted, with no name or instrument at or beyond it: "3" with an
    // instrument in slot 2 reads, in slot 3 it does not. "-3", " 2", "+3" and one past the largest
    // int are refused even where no kit is named.
    const Case cases[]
    {
        { "0", 0, -1, true }, { "3", 3, -1, true }, { "10", 10, -1, true }, { "3", 3, 2, true },
        { "3", 4, -1, false }, { "3", 3, 3, false }, { "0", 0, 9, false }, { "10", 10, 12, false },
        { "11", 10, -1, false }, { "12", 12, -1, false }, { "-5", 2, -1, false }, { "-3", 0, -1, false },
        { "3xyz", 3, -1, false }, { " 2", 2, -1, false }, { "abc", 0, -1, false }, { "", 0, -1, false },
        { "2147483648", 10, -1, false }, { "99999999999999999999", 10, -1, false }, { "+3", 3, -1, false },
        { nullptr, 2, -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.popnum != nullptr ? c.popnum : "(none)") + ", " + juce::String (c.namedSlots)
                      + " names, instrument in slot " + juce::String (c.instrumentSlot));

        Values values;

        if (c.popnum != nullptr)
            values.push_back ({ "popnum", c.popnum });

        for (int k = 0; k < c.namedSlots; ++k)
            values.push_back ({ "kitname" + juce::String (k), "Kit " + juce::String (k) });

        // Empty names and notes beyond the count are what the program leaves.
        for (int k = c.namedSlots; k < 12; ++k)
        {
            values.push_back ({ "kitname" + juce::String (k), "" });
            values.push_back ({ juce::String (k) + "note0", "36" });
        }

        if (c.instrumentSlot >= 0)
            values.push_back ({ juce::String (c.instrumentSlot) + "tr4", "Clave" });

        writeStore (values);
        juce::MemoryBlock before;
        // The exact bytes on disk before construction, to compare with the copy kept aside at the
        // first save.
        ASSERT_TRUE (storeFile.loadFileAsData (before));

        construct();
        markKitNames();

        if (c.readable)
        {
            EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::readable);
            processor->retrievePop();
            const auto items = kitMenuItems();
            ASSERT_EQ ((int) items.size(), c.namedSlots);

            for (int k = 0; k < c.namedSlots; ++k)
                EXPECT_EQ (items[(size_t) k], std::make_pair (k + 1, "Kit " + juce::String (k)));
        }
        else
        {
            expectKeptAsideAtTheFirstSave (before);
        }

        // The loop shares one fixture, so every case must end with no processor and no store, as
        // TearDown would leave it.
        processor.reset();
        removeStore();
    }
}

// A count written to memory rather than read from a file is not refused: values past the slots
// show all of them and a negative one shows none.
TEST_F (UserKitStoreTest, ACountSetInMemoryBeyondTheSlotsShowsTheTen)
{
    Values values { { "popnum", "10" } };

    for (int k = 0; k < numKitSlots; ++k)
        values.push_back ({ "kitname" + juce::String (k), "Kit " + juce::String (k) });

    writeStore (values);
    construct();
    store().setValue ("popnum", 12);
    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), numKitSlots);

    store().setValue ("popnum", -3);
    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), 0);
}

TEST_F (UserKitStoreTest, MenuFollowsTheLatestCount)
{
    writeStore ({ { "popnum", "3" }, { "kitname0", "A" }, { "kitname1", "B" }, { "kitname2", "C" } });
    construct();

    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), 3);

    // retrievePop rebuilds the menu from the count on every call; it never only appends to what it
    // built before.
    store().setValue ("popnum", 1);
    processor->retrievePop();

    const std::vector<std::pair<int, juce::String>> expected { { 1, "A" } };
    EXPECT_EQ (kitMenuItems(), expected);

    // The count is also taken from an integer var, not only from text.
    store().setValue ("popnum", juce::var (0));
    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), 0);
}

TEST_F (UserKitStoreTest, DamagedFilesReadAsNoKits)
{
    juce::MemoryBlock garbage, garbageAfterMagic;
    ASSERT_TRUE (sourceFolder().getChildFile ("data/garbage.settings").loadFileAsData (garbage));
    ASSERT_TRUE (sourceFolder().getChildFile ("data/garbage-binary-store.settings").loadFileAsData (garbageAfterMagic));

    // Each damaged file reads as no kits, and the keys written to memory afterwards must still be
    // read back.
    const std::pair<const char*, juce::MemoryBlock> cases[]
    {
        { "garbage bytes", garbage },
        // JUCE tries its binary form first, whatever the storage format.
        { "garbage after the binary magic", garbageAfterMagic },
        { "empty file", {} },
        { "plain text", bytesOf ("popnum=3\nkitname0=A\n") },
        { "other root", bytesOf ("<OTHER><VALUE name=\"popnum\" val=\"3\"/></OTHER>") },
        { "cut short", bytesOf ("<PROPERTIES><VALUE name=\"popnum\" val=\"3\"/><VAL") },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);

        writeStoreBytes (bytes.getData(), bytes.getSize());
        construct();
        // The store is expected to be refused before any kit is read from it, whatever part of it
        // looked valid.
        expectNoKits();

        // What the program writes still reads back.
        store().setValue ("popnum", 2);
        store().setValue ("kitname1", "Again");
        processor->retrievePop();
        EXPECT_EQ (processor->kitMenu.getNumItems(), 2);
        EXPECT_EQ (processor->kitNames[1], "Again");

        processor.reset();
        removeStore();
    }
}

TEST_F (UserKitStoreTest, FolderWhereTheFileShouldBe)
{
    // A folder stands at the store file's own path, so no read or write of the file can succeed.
    ASSERT_TRUE (storeFile.createDirectory());
    construct();

    EXPECT_TRUE (storeFile.isDirectory());
    expectNoKits();

    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "In memory");
    processor->retrievePop();
    // Kits still work in memory for the whole session even though the file can never be written.
    EXPECT_EQ (processor->kitNames[0], "In memory");

    processor.reset();
    // Destruction neither removes nor replaces the folder.
    EXPECT_TRUE (storeFile.isDirectory());
}

TEST_F (UserKitStoreTest, FolderThatCannotBeCreated)
{
    // A plain file where the folder should go: nothing can be made under it,
    // whoever runs the test.
    ASSERT_TRUE (configFolder.createDirectory());
    ASSERT_TRUE (storeFolder.replaceWithText ("in the way"));

    construct();
    EXPECT_TRUE (storeFolder.existsAsFile());
    expectNoKits();

    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "In memory");
    // A note set as an integer reads back through retrieveKit as that integer.
    store().setValue ("0note0", 42);
    processor->retrievePop();
    processor->retrieveKit();
    EXPECT_EQ (processor->kitNames[0], "In memory");
    EXPECT_EQ (processor->kitNote[0][0], 42);

    processor.reset();
    // The file in the folder's place keeps its text: construction and destruction never write over
    // it.
    EXPECT_EQ (storeFolder.loadFileAsString(), "in the way");
}

TEST_F (UserKitStoreTest, WrittenValuesReachTheDiskWhenTheProcessorGoes)
{
    construct();
    // Set in memory only, with no explicit save: destruction alone must take them to disk.
    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "Saved");
    store().setValue ("0tr0", "Clave");
    store().setValue ("0note0", 61);
    processor.reset();

    const auto xml = juce::parseXML (storeFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    std::map<juce::String, juce::String> onDisk;

    // Every VALUE element's name and val attribute, collected into a map so order on disk does not
    // matter.
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        onDisk[e->getStringAttribute ("name")] = e->getStringAttribute ("val");

    // The note set as an integer is stored as the text "61".
    const std::map<juce::String, juce::String> expected { { "popnum", "1" }, { "kitname0", "Saved" }, { "0tr0", "Clave" }, { "0note0", "61" } };
    EXPECT_EQ (onDisk, expected);

    // And the next processor reads them.
    construct();
    processor->retrievePop();
    processor->retrieveKit();
    EXPECT_EQ (processor->kitNames[0], "Saved");
    EXPECT_EQ (processor->kitInst[0][0], "Clave");
    EXPECT_EQ (processor->kitNote[0][0], 61);
}

// Restoring a plugin state with note0 at 0 resets the notes in memory only; the notes in the store
// stay and come back through retrieveKit.
TEST_F (UserKitStoreTest, StateRestoreResetsOnlyTheNotesInMemory)
{
    writeStore ({ { "popnum", "1" }, { "kitname0", "Festa" }, { "0note0", "61" }, { "4note7", "70" } });
    construct();
    processor->retrieveKit();
    ASSERT_EQ (processor->kitNote[0][0], 61);

    // A state whose first note reads 0 brings the default notes back...
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    // getXmlFromBinary and copyXmlToBinary are JUCE's wrapping of an XML state in a binary block,
    // so the state can be edited as XML and fed back.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("note0", 0);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    // The edited state goes back through the same entry point a host would use.
    processor->setStateInformation (block.getData(), (int) block.getSize());

    for (const auto& row : processor->kitNote)
        EXPECT_TRUE (std::equal (std::begin (row), std::end (row), std::begin (defaultNotes)));

    // ...but the store keeps its own.
    processor->retrieveKit();
    EXPECT_EQ (processor->kitNote[0][0], 61);
    EXPECT_EQ (processor->kitNote[4][7], 70);
}

//==============================================================================
namespace
{
    // Builds the large, repetitive inputs of the damaged-store cases without writing them out by
    // hand.
    std::string repeat (const std::string& s, int n)
    {
        std::string out;

        for (int i = 0; i < n; ++i)
            out += s;

        return out;
    }

    /** A store that is fine but for one value, with the kits around it. */
    std::string storeText (const std::string& middle)
    {
        // Header, PROPERTIES root, then a count of 1 and "Mine" as slot 0's name ahead of the
        // case's own part; with an empty middle this is a readable store.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>"
               "<VALUE name=\"popnum\" val=\"1\"/><VALUE name=\"kitname0\" val=\"Mine\"/>"
             + middle + "</PROPERTIES>";
    }

    juce::MemoryBlock blockOf (const std::string& s)
    {
        return juce::MemoryBlock (s.data(), s.size());
    }
}

TEST_F (UserKitStoreTest, FilesNoRealStoreComesNearStartWithNoKitsAndStayAsTheyWere)
{
    // Each case must be refused, read as no kits, and be left byte for byte as it was, with no
    // kept copy, since nothing is written.
    const std::pair<const char*, juce::MemoryBlock> cases[]
    {
        // Once a crash at every start: JUCE's reader recursed once per level.
        { "30000 nested elements", blockOf (storeText ("<VALUE name=\"x\">" + repeat ("<a>", 30000) + repeat ("</a>", 30000) + "</VALUE>")) },
        { "30000 unclosed elements", blockOf (storeText (repeat ("<a>", 30000))) },
        { "a document type", blockOf ("<!DOCTYPE P [<!ENTITY e \"&e;\">]>" + storeText ("<VALUE name=\"e\" val=\"&e;\"/>")) },
        // Once a read past the end of the buffer.
        { "cut short after a malformed byte", blockOf (storeText ("").substr (0, 90) + "<VALUE name=\"kitname0\" val=\"Mine\xf1") },
        { "250000 entries", blockOf (storeText (repeat ("<VALUE name=\"k\" val=\"v\"/>", 250000))) },
        { "401 keys", blockOf (storeText ([] { std::string t; for (int i = 0; i < 401; ++i) t += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"v\"/>"; return t; }())) },
        { "a value beyond the size", blockOf (storeText ("<VALUE name=\"v\" val=\"" + std::string (300 * 1024, 'x') + "\"/>")) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);

        writeStoreBytes (bytes.getData(), bytes.getSize());
        construct();
        expectNoKits();
        EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::unreadable);

        // Destroying with nothing changed is not a first save, so the file is neither replaced nor
        // moved aside.
        processor.reset();

        juce::MemoryBlock after;
        ASSERT_TRUE (storeFile.loadFileAsData (after));
        EXPECT_TRUE (after == bytes);
        EXPECT_FALSE (storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable").exists());

        removeStore();
    }
}

TEST_F (UserKitStoreTest, MalformedBytesReadAsReplacementCharacters)
{
    // The only flaw is one malformed byte in an otherwise well-formed store, and the store is read
    // with that flaw replaced.
    const auto bytes = blockOf (storeText ("<VALUE name=\"0tr0\" val=\"Conga\xf1\"/>"));
    writeStoreBytes (bytes.getData(), bytes.getSize());
    construct();

    processor->retrievePop();
    processor->retrieveKit();
    EXPECT_EQ (processor->kitNames[0], "Mine");
    // The expected instrument ends in the replacement character in place of the malformed byte.
    EXPECT_EQ (processor->kitInst[0][0], juce::String (juce::CharPointer_UTF8 ("Conga\xef\xbf\xbd")));
    // Repaired, not unreadable: the kits show, but the file is not exactly what was read.
    EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::repaired);

    // Its bytes are kept before the first write changes them.
    store().setValue ("kitname0", "Renamed");
    // Destruction carries the rename and is the first write; the bytes as they were on disk go to
    // the ".unreadable" copy first.
    processor.reset();

    juce::MemoryBlock kept;
    ASSERT_TRUE (storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable").loadFileAsData (kept));
    EXPECT_TRUE (kept == bytes);
}

TEST_F (UserKitStoreTest, AnUnreadableFileIsKeptBesideTheStoreBeforeTheFirstWrite)
{
    const auto first = blockOf (storeText (repeat ("<a>", 30000)));
    writeStoreBytes (first.getData(), first.getSize());
    construct();

    // Until something is written, the file is left exactly as it was.
    processor->retrievePop();
    processor->retrieveKit();
    juce::MemoryBlock untouched;
    ASSERT_TRUE (storeFile.loadFileAsData (untouched));
    EXPECT_TRUE (untouched == first);

    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "New");
    // The first write is the destruction itself, which moves the old bytes aside before writing
    // the new store.
    processor.reset();

    const auto keptFirst = storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable");
    juce::MemoryBlock kept;
    ASSERT_TRUE (keptFirst.loadFileAsData (kept));
    EXPECT_TRUE (kept == first);

    // The store itself now holds what was written.
    construct();
    processor->retrievePop();
    EXPECT_EQ (processor->kitNames[0], "New");
    processor.reset();

    // A second damaged file never overwrites the first copy.
    const auto second = blockOf ("not a store at all");
    writeStoreBytes (second.getData(), second.getSize());
    construct();
    // Written as text this time; any change makes the destruction write, and so keep the second
    // damaged file.
    store().setValue ("popnum", "0");
    processor.reset();

    juce::MemoryBlock keptAgain, keptSecond;
    ASSERT_TRUE (keptFirst.loadFileAsData (keptAgain));
    EXPECT_TRUE (keptAgain == first);
    // A further kept copy gets "-2" appended rather than replacing the first.
    ASSERT_TRUE (storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable-2").loadFileAsData (keptSecond));
    EXPECT_TRUE (keptSecond == second);
}

TEST_F (UserKitStoreTest, AReadableFileIsNotCopiedWhenWritten)
{
    writeStore ({ { "popnum", "1" }, { "kitname0", "Fine" } });
    construct();
    store().setValue ("kitname0", "Changed");
    processor.reset();

    // A readable store is written in place: only the store file remains, with no copy and no file
    // left from the write.
    EXPECT_EQ (storeFolder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (UserKitStoreTest, KeysUpToTheLimitReadInEveryForm)
{
    // Stores far beyond the limit are refused (SettingsFileFormatTests); up
    // to it, every key of every form JUCE writes is read.
    const int numExtraKeys = MultiOutSynth::userKitStoreAllowance().maxOtherKeys;

    // Four program keys beside the extra ones, so the store's size is numExtraKeys + 4.
    std::map<juce::String, juce::String> values { { "popnum", "2" }, { "kitname1", "Second" }, { "1tr3", "Clave" }, { "1note3", "61" } };

    for (int i = 0; i < numExtraKeys; ++i)
        values["key" + juce::String (i)] = juce::String (i);

    for (const auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary, juce::PropertiesFile::storeAsCompressedBinary })
    {
        SCOPED_TRACE ((int) format);

        {
            // JUCE itself writes the file, in each of its forms.
            ASSERT_TRUE (storeFolder.createDirectory());
            juce::PropertiesFile::Options options;
            options.storageFormat = format;
            juce::PropertiesFile writer (storeFile, options);
            writer.getAllProperties().addMap (values);
            ASSERT_TRUE (writer.save());
        }

        construct();
        processor->retrievePop();
        processor->retrieveKit();

        EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::readable);
        EXPECT_EQ (processor->kitMenu.getNumItems(), 2);
        EXPECT_EQ (processor->kitNames[1], "Second");
        EXPECT_EQ (processor->kitInst[1][3], "Clave");
        EXPECT_EQ (processor->kitNote[1][3], 61);
        // Keys that are not the program's are kept in memory as well, so a later save writes them
        // back.
        EXPECT_EQ (store().getAllProperties().size(), numExtraKeys + 4);
        EXPECT_EQ (store().getValue ("key" + juce::String (numExtraKeys - 1)), juce::String (numExtraKeys - 1));

        processor.reset();
        removeStore();
    }
}

TEST_F (UserKitStoreTest, KeysOfAStoreWrittenByJuceReadAsJuceReadsThem)
{
    // A value that is XML itself, a name with every special character, a
    // key given twice (the later one counts).
    const auto text = storeText ("<VALUE name=\"0tr0\"><kit a=\"1\"><b/></kit></VALUE>"
                                 // JUCE's own reading wrote a null pointer for this one.
                                 "<VALUE name=\"kitname0\"><b>bold <i>and <u>more</u></i></b></VALUE>"
                                 "<VALUE name=\"kitname1\" val=\"&lt;&amp;&quot;&gt;&#233;\"/>"
                                 "<VALUE name=\"0note0\" val=\"40\"/><VALUE name=\"0note0\" val=\"41\"/>"
                                 "<VALUE val=\"no name\"/><VALUE name=\"popnum\" val=\"2\"/>");
    writeStoreBytes (text.data(), text.size());
    construct();

    EXPECT_EQ (store().getValue ("0tr0"), "<kit a=\"1\"><b/></kit>");
    EXPECT_EQ (store().getValue ("kitname0"), "<b>bold <i>and <u>more</u></i></b>");
    EXPECT_EQ (store().getValue ("kitname1"), juce::String (juce::CharPointer_UTF8 ("<&\">\xc3\xa9")));
    EXPECT_EQ (store().getIntValue ("0note0"), 41);
    // Five keys: popnum, kitname0, 0tr0, kitname1 and 0note0, with storeText's popnum and kitname0
    // replaced by the later ones.
    EXPECT_EQ (store().getAllProperties().size(), 5);
}

TEST_F (UserKitStoreTest, FuzzFindingsOpenSafelyAndStayAsTheyWere)
{
    // Only files ending in ".settings" are taken; an empty folder fails the test, so it cannot
    // pass by checking nothing.
    const auto inputs = sourceFolder().getChildFile ("fuzz/store-regressions").findChildFiles (juce::File::findFiles, false, "*.settings");
    ASSERT_FALSE (inputs.isEmpty());

    // Files far beyond any store show no kits; the one JUCE's reading
    // crashed on while it was otherwise fine is read.
    const std::map<juce::String, SettingsFile::Condition> readable { { "value-element-after-text.settings", SettingsFile::Condition::repaired } };

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());

        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        writeStoreBytes (bytes.getData(), bytes.getSize());

        construct();

        // The map holds the condition a readable file must be in; its kitname0 is expected to
        // start with an element.
        if (const auto it = readable.find (input.getFileName()); it != readable.end())
        {
            EXPECT_EQ (processor->storeFile.getCondition(), it->second);
            EXPECT_TRUE (store().getValue ("kitname0").startsWith ("<b>"));
        }
        else
        {
            EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::unreadable);
            expectNoKits();
        }

        processor.reset();

        juce::MemoryBlock after;
        ASSERT_TRUE (storeFile.loadFileAsData (after));
        // Whatever the condition, construction and destruction with no change must leave the bytes
        // as they were.
        EXPECT_TRUE (after == bytes);

        removeStore();
    }
}

//==============================================================================
TEST_F (UserKitStoreTest, EveryKitNameReadsBackExactlyThroughAFreshProcessor)
{
    // Names that begin like XML elements or a document type, a thousand-character run of "<", one
    // exactly at the kept length, and quotes, ampersand, tab and newline.
    const juce::String names[]
    {
        "<1/>", "<-a/>", "<.x/>", "Roda <!DOCTYPE", juce::String::repeatedString ("<", 1200).substring (0, 1000),
        juce::String::repeatedString ("x", MultiOutSynth::maxKitNameLength),
        juce::String (juce::CharPointer_UTF8 ("Samba \xc3\xa9 \"&'>\t\n")),
    };

    // Typed one after the other into the slots, as the kit panel saves them.
    construct();
    // One more than the names, so the huge name in the last slot also counts and shows.
    store().setValue ("popnum", (int) std::size (names) + 1);

    for (int k = 0; k < (int) std::size (names); ++k)
        store().setValue (MultiOutSynth::kitNameKey (k), names[k]);

    // Far longer than anyone types: kept as its first thousand characters.
    const auto huge = juce::String::repeatedString ("0123456789", 100000);
    // Set far beyond the kept length; the saved and read-back name is its first maxKitNameLength
    // characters.
    store().setValue (MultiOutSynth::kitNameKey ((int) std::size (names)), huge);

    // Saved explicitly, then read by a new processor, so each name has been through the disk.
    ASSERT_TRUE (processor->saveUserKits());
    processor.reset();

    construct();
    EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::readable);
    processor->retrievePop();

    for (int k = 0; k < (int) std::size (names); ++k)
        EXPECT_EQ (processor->kitNames[k], names[k]) << k;

    EXPECT_EQ (processor->kitNames[std::size (names)], huge.substring (0, MultiOutSynth::maxKitNameLength));
}

TEST_F (UserKitStoreTest, ALongNameInAStoreIsCutAsItIsRead)
{
    writeStore ({ { "popnum", "1" }, { "kitname0", juce::String::repeatedString ("ab", 50000) },
                  { "0tr3", juce::String::repeatedString ("cd", 50000) } });
    // Names and instruments are cut as the store is read, before any retrieve call: 50000
    // repetitions of two characters come back as 500.
    construct();
    EXPECT_EQ (store().getValue ("kitname0"), juce::String::repeatedString ("ab", 500));
    EXPECT_EQ (store().getValue ("0tr3"), juce::String::repeatedString ("cd", 500));
    processor->retrievePop();
    EXPECT_EQ (processor->kitNames[0], juce::String::repeatedString ("ab", 500));
}

TEST_F (UserKitStoreTest, CutBinaryAndCompressedStoresAreKeptAsideAtTheFirstSave)
{
    std::map<juce::String, juce::String> values { { "popnum", "2" }, { "kitname0", "First" }, { "kitname1", "Second" } };

    // JUCE writes each form itself, then the file is cut; a cut binary or compressed store must be
    // refused like any other damage.
    for (const auto format : { juce::PropertiesFile::storeAsBinary, juce::PropertiesFile::storeAsCompressedBinary })
    {
        ASSERT_TRUE (storeFolder.createDirectory());

        {
            juce::PropertiesFile::Options options;
            options.storageFormat = format;
            juce::PropertiesFile writer (storeFile, options);
            writer.getAllProperties().addMap (values);
            ASSERT_TRUE (writer.save());
        }

        juce::MemoryBlock whole;
        ASSERT_TRUE (storeFile.loadFileAsData (whole));

        // Cut at the start, in the middle and one byte short.
        for (const auto length : { (size_t) 5, whole.getSize() / 2, whole.getSize() - 1 })
        {
            SCOPED_TRACE (juce::String ((int) format) + ": " + juce::String ((int) length) + " of " + juce::String ((int) whole.getSize()));
            const juce::MemoryBlock cut (whole.getData(), length);
            writeStoreBytes (cut.getData(), cut.getSize());

            construct();
            // The cut bytes themselves are what must be kept aside whole.
            expectKeptAsideAtTheFirstSave (cut);
            processor.reset();
            removeStore();
        }
    }
}

//==============================================================================
namespace
{
    using Map = std::map<juce::String, juce::String>;

    /** Keys that are not the program's, at the store's count or size, or one beyond. */
    Map otherKeysAtTheLimit (bool count, int beyond)
    {
        // For the count, the maximum number of other keys plus beyond, all within 64 * 1024; for
        // the size, ten keys whose total is the byte allowance plus beyond.
        const auto& allowance = MultiOutSynth::userKitStoreAllowance();

        return count ? otherKeysWrittenIn (allowance.maxOtherKeys + beyond, 64 * 1024)
                     : otherKeysWrittenIn (10, allowance.maxOtherBytes + (size_t) beyond);
    }

    /** The longest text of the characters that take the most once written. */
    juce::String longestWorstText (int variant)
    {
        // Quote pairs alternate with the variant's parity so neighbouring values differ; the
        // repeat makes twice the kept length, and substring cuts it back to exactly
        // maxKitNameLength.
        auto text = juce::String::repeatedString (variant % 2 == 0 ? "\"'" : "'\"", MultiOutSynth::maxKitNameLength);
        return text.substring (0, MultiOutSynth::maxKitNameLength);
    }
}

TEST_F (UserKitStoreTest, AStoreAtTheReadLimitsTakesTenKitsOfTheLongestNamesAndReadsBack)
{
    // A later version's keys, say, at the count, and separately at the size.
    for (const bool count : { true, false })
    {
        SCOPED_TRACE (count ? "other keys at the count" : "other keys at the size");
        const auto others = otherKeysAtTheLimit (count, 0);
        // Written in the same XML form the processor writes, so only the amount of content decides
        // whether it reads.
        const auto bytes = SettingsFileFormat::toXml (others);
        writeStoreBytes (bytes.getData(), bytes.getSize());

        construct();
        ASSERT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::readable);
        // Every other key is read in full, with none dropped or cut.
        EXPECT_TRUE (allProperties (store()) == others);

        // Ten kits on top, every name and instrument key as long as it can
        // be and of the characters that take the most once written, every
        // note the longest int.
        store().setValue ("popnum", numKitSlots);

        for (int k = 0; k < numKitSlots; ++k)
        {
            // As typed, longer than kept: the save keeps the first thousand.
            store().setValue (MultiOutSynth::kitNameKey (k), longestWorstText (k) + "cut");

            for (int t = 0; t < numTracks; ++t)
            {
                store().setValue (MultiOutSynth::kitInstKey (k, t), longestWorstText (k + t));
                // The int minimum is the longest text an int can have, a sign and ten digits.
                store().setValue (MultiOutSynth::kitNoteKey (k, t), std::numeric_limits<int>::min());
            }
        }

        ASSERT_TRUE (processor->saveUserKits());
        const auto saved = allProperties (store());
        // Others, plus the count, plus per slot a name and an instrument and a note per track;
        // with ten slots and eight tracks that is 171 program keys.
        EXPECT_EQ (saved.size(), others.size() + 1 + numKitSlots * (1 + 2 * numTracks));
        // The saved name is cut to the kept length, dropping the "cut" typed after it.
        EXPECT_EQ (saved.at ("kitname3"), longestWorstText (3));
        processor.reset();

        // A fresh start reads every key, and saves again.
        construct();
        EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::readable);
        EXPECT_TRUE (allProperties (store()) == saved);
        processor->retrievePop();
        EXPECT_EQ (processor->kitNames[9], longestWorstText (9));

        // A second save of a store that was read at its limits writes in place: no kept copy, and
        // the other keys such as "later0" survive.
        store().setValue (MultiOutSynth::kitNameKey (9), longestWorstText (0));
        EXPECT_TRUE (processor->saveUserKits());
        processor.reset();

        construct();
        EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::readable);
        EXPECT_EQ (store().getValue (MultiOutSynth::kitNameKey (9)), longestWorstText (0));
        EXPECT_EQ (store().getValue ("later0"), others.at ("later0"));
        EXPECT_FALSE (storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable").exists());

        processor.reset();
        removeStore();
    }
}

TEST_F (UserKitStoreTest, AStoreOneKeyOrOneByteBeyondTheReadLimitsIsKeptAsideAtTheFirstSave)
{
    for (const bool count : { true, false })
    {
        SCOPED_TRACE (count ? "one other key beyond the count" : "one byte beyond the size");
        auto others = otherKeysAtTheLimit (count, 1);

        // With a kit that is not shown, as the whole store is refused.
        others["popnum"] = "1";
        others["kitname0"] = "Old";
        const auto bytes = SettingsFileFormat::toXml (others);
        writeStoreBytes (bytes.getData(), bytes.getSize());

        construct();
        expectKeptAsideAtTheFirstSave (bytes);

        processor.reset();
        removeStore();
    }
}

// Keys present when the store was read always save; keys added since that take it past the
// allowance make saveUserKits fail without touching the file.
TEST_F (UserKitStoreTest, KeysSetBeyondTheAllowanceAreNotSavedAndTheFileStaysAsItWas)
{
    // What was read always saves; keys brought in since may not.
    writeStore ({ { "popnum", "1" }, { "kitname0", "Kept" } });
    const auto before = storeFile.loadFileAsString();
    construct();

    for (const auto& [key, value] : otherKeysAtTheLimit (true, 1))
        store().setValue (key, value);

    EXPECT_FALSE (processor->saveUserKits());
    EXPECT_EQ (storeFile.loadFileAsString(), before);

    // Back within the allowance once one key goes, the same save succeeds.
    store().removeValue ("later0");
    EXPECT_TRUE (processor->saveUserKits());
}

TEST_F (UserKitStoreTest, KitsTheLastTryCannotWriteAreReportedOnStandardError)
{
    // A folder where the file should be: no write can succeed.
    ASSERT_TRUE (storeFile.createDirectory());
    construct();
    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "Lost");
    // The explicit save fails, so the kit is still unwritten when the processor is destroyed and
    // its last try fails too.
    EXPECT_FALSE (processor->saveUserKits());

    ::testing::internal::CaptureStderr();
    processor.reset();
    const auto said = juce::String (::testing::internal::GetCapturedStderr());

    EXPECT_TRUE (said.startsWith ("Zevo4")) << said;
    EXPECT_TRUE (said.contains ("kits could not be saved to " + storeFile.getFullPathName() + " (a folder is in its place)")) << said;
    // The whole report is one line: the program's name, the store's path and the reason in
    // parentheses.
    EXPECT_EQ (said.trimEnd().indexOfChar ('\n'), -1) << "one line: " << said;

    // Nothing to say when there was nothing left to write, or it was written.
    ASSERT_TRUE (storeFile.deleteRecursively());

    // Without a change there is nothing to write; with one the write succeeds; in both cases
    // destruction prints nothing.
    for (const bool change : { false, true })
    {
        construct();

        if (change)
            store().setValue ("kitname0", "Written");

        ::testing::internal::CaptureStderr();
        processor.reset();
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    }

    EXPECT_TRUE (storeFile.loadFileAsString().contains ("Written"));
}

#if ! JUCE_WINDOWS
TEST_F (UserKitStoreTest, TheReportOfAFailedLastTryGivesTheSystemsReason)
{
    // A folder nothing can be created in, and no file in it yet: the
    // reason is the failed write's, not what looking at the missing file says.
    ASSERT_TRUE (storeFolder.createDirectory());
    // The folder is made immutable for as long as this object lives; where that is not allowed the
    // test is skipped, not failed.
    ImmutableFolder immutable (storeFolder);

    if (! immutable.isImmutable())
        GTEST_SKIP() << "chattr +i is not permitted here";

    construct();
    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "Lost");

    ::testing::internal::CaptureStderr();
    processor.reset();
    const auto said = juce::String (::testing::internal::GetCapturedStderr());

    // The reason given is the system's text for the permission error of the failed write.
    EXPECT_TRUE (said.contains ("kits could not be saved to " + storeFile.getFullPathName()
                                + " (" + juce::String (std::strerror (EPERM)) + ")")) << said;
}
#endif

#if ! JUCE_WINDOWS
TEST_F (UserKitStoreTest, AFullDiskFailsTheSaveAndLeavesTheStoreAsItWas)
{
    // The folder is backed by a small disk that can be filled on demand; where mounting is not
    // allowed the test is skipped.
    SmallDisk disk (storeFolder);

    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";

    construct();
    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "Saved");
    // A first, small store on disk, to show that later failed saves leave it exactly as it was.
    ASSERT_TRUE (processor->saveUserKits());

    juce::MemoryBlock before;
    ASSERT_TRUE (storeFile.loadFileAsData (before));

    // Ten long names: more than a page.
    store().setValue ("popnum", 10);

    for (int k = 0; k < numKitSlots; ++k)
        store().setValue (MultiOutSynth::kitNameKey (k), juce::String::repeatedString ("n", 1000));

    // Saves fail with a page free and with nothing free; each time the folder must still hold just
    // the store and the filler, with no partial file left behind.
    for (const size_t freeBytes : { (size_t) 4096, (size_t) 0 })
    {
        SCOPED_TRACE ((int) freeBytes);
        ASSERT_TRUE (disk.fillLeaving (freeBytes));

        EXPECT_FALSE (processor->saveUserKits());

        juce::MemoryBlock after;
        ASSERT_TRUE (storeFile.loadFileAsData (after));
        EXPECT_TRUE (after == before);
        EXPECT_EQ (storeFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
    }

    // Room again: the keys that waited in memory are written.
    ASSERT_TRUE (storeFolder.getChildFile ("filler").deleteFile());
    EXPECT_TRUE (processor->saveUserKits());
    processor.reset();
    construct();
    processor->retrievePop();
    EXPECT_EQ (processor->kitMenu.getNumItems(), numKitSlots);
}

TEST_F (UserKitStoreTest, AFolderThatCannotBeWrittenFailsTheSave)
{
    writeStore ({ { "popnum", "1" }, { "kitname0", "Kept" } });
    const auto before = storeFile.loadFileAsString();
    construct();
    store().setValue ("kitname0", "Changed");

    {
        ImmutableFolder immutable (storeFolder);

        // The test is skipped inside the scope, so the folder is writable again before TearDown
        // removes it.
        if (! immutable.isImmutable())
            GTEST_SKIP() << "chattr +i is not permitted here";

        EXPECT_FALSE (processor->saveUserKits());
        EXPECT_EQ (storeFile.loadFileAsString(), before);
        // The failed save leaves only the store in the folder, with its text unchanged.
        EXPECT_EQ (storeFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

TEST_F (UserKitStoreTest, ADamagedStoreThatCannotBeRenamedAsideIsNotWritten)
{
    // A count of -5 makes this store unreadable, so the first save must move it aside before
    // writing.
    const juce::String damaged ("<PROPERTIES><VALUE name=\"popnum\" val=\"-5\"/><VALUE name=\"kitname0\" val=\"Old\"/></PROPERTIES>");
    ASSERT_TRUE (storeFolder.createDirectory());
    ASSERT_TRUE (storeFile.replaceWithText (damaged));
    construct();
    EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::unreadable);
    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "New");

    {
        ImmutableFolder immutable (storeFolder);

        if (! immutable.isImmutable())
            GTEST_SKIP() << "chattr +i is not permitted here";

        // The old bytes cannot be moved aside in the immutable folder, so the save fails rather
        // than writing over them.
        EXPECT_FALSE (processor->saveUserKits());
        EXPECT_EQ (storeFile.loadFileAsString(), damaged);
    }

    processor.reset();
    // Once the folder is writable again, destruction's last try moves the damaged store aside and
    // writes the new kits.
    EXPECT_EQ (storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable").loadFileAsString(), damaged);
}

TEST_F (UserKitStoreTest, ASymlinkedStoreStaysALink)
{
    const auto elsewhere = configFolder.getChildFile ("synced");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto real = elsewhere.getChildFile ("kits.settings");
    ASSERT_TRUE (real.replaceWithText (""));
    ASSERT_TRUE (storeFolder.createDirectory());
    // The store path is a link to a file elsewhere; a save must write through it, not replace the
    // link with a file.
    ASSERT_TRUE (real.createSymbolicLink (storeFile, true));

    construct();
    store().setValue ("popnum", 1);
    store().setValue ("kitname0", "Linked");
    ASSERT_TRUE (processor->saveUserKits());
    processor.reset();

    EXPECT_TRUE (storeFile.isSymbolicLink());
    // The kit reached the link's target, and the link itself is still a link.
    EXPECT_TRUE (real.loadFileAsString().contains ("val=\"Linked\""));

    construct();
    processor->retrievePop();
    EXPECT_EQ (processor->kitNames[0], "Linked");
    processor.reset();
    // The linked folder lies outside the store folder, so TearDown would not remove it.
    elsewhere.deleteRecursively();
}
TEST_F (UserKitStoreTest, AStoreThatLinksToAFifoOrADeviceIsMovedAsideAsALink)
{
    for (const auto kind : { SpecialFile::fifo, SpecialFile::device })
    {
        SCOPED_TRACE (nameOf (kind));
        const auto elsewhere = configFolder.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        const auto end = elsewhere.getChildFile ("node");

        // Making a fifo or device node may be refused; the test is then skipped, naming the
        // system's reason.
        if (! makeSpecialFile (end, kind))
            GTEST_SKIP() << "cannot make " << nameOf (kind) << " here: " << std::strerror (errno);

        ASSERT_TRUE (storeFolder.createDirectory());
        ASSERT_TRUE (end.createSymbolicLink (storeFile, true));
        const auto before = identityOf (end);

        // The watchdog watches the fifo during construction, so a read that blocked on it would be
        // released and recorded; it must never have been needed.
        FifoWatchdog watchdog (end);
        construct();
        watchdog.stop();
        ASSERT_FALSE (watchdog.wasNeeded());
        // A link leading to anything but a regular file is refused like damaged content.
        EXPECT_EQ (processor->storeFile.getCondition(), SettingsFile::Condition::unreadable);
        expectNoKits();

        store().setValue ("popnum", 1);
        store().setValue ("kitname0", "Mine");
        ASSERT_TRUE (processor->saveUserKits());
        processor.reset();

        // The link, renamed; what it leads to, untouched; the store, a new file.
        const auto kept = storeFile.getSiblingFile (storeFile.getFileName() + ".unreadable");
        // The link itself is moved aside, still leading to the node; the node is not read, written
        // or replaced, and the store becomes a new regular file.
        EXPECT_TRUE (isLinkTo (kept, end));
        EXPECT_TRUE (identityOf (end) == before);
        EXPECT_TRUE (isRegularFile (storeFile));
        // Only the node remains in the other folder: nothing was written beside it.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

        construct();
        processor->retrievePop();
        const std::vector<std::pair<int, juce::String>> expected { { 1, "Mine" } };
        EXPECT_EQ (kitMenuItems(), expected);

        processor.reset();
        removeStore();
        elsewhere.deleteRecursively();
    }
}
#endif
