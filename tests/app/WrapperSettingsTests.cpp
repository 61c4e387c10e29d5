/*
 * Tests WrapperSettings::takeOver, which moves the standalone wrapper's keys out of the shared
 * settings store into the wrapper's own file, and SettingsFile, which opens that file within an
 * allowance. takeOver is expected to move only the wrapper keys present and keep the kit keys in
 * the store. It must leave both files alone when the wrapper file already exists, when there is
 * nothing to move, when the target cannot be written, or when the store is damaged. SettingsFile
 * must open an unreadable file with no values and set it aside as .unreadable at the first save.
 * It must accept files exactly at the allowance limits and refuse one key or one byte beyond them.
 */
#include <gtest/gtest.h>

#include "MultiOutSynth.h"
#include "SettingsFile.h"
#include "WrapperSettings.h"
#include "helpers/FileSystemHelpers.h"
#include "helpers/SettingsValues.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace
{
    using Values = std::map<juce::String, juce::String>;

    // An audio setup kept as XML text; the first test parses it back after the move to check that
    // it survived intact.
    const juce::String audioSetup = "<DEVICESETUP deviceType=\"Windows Audio\" audioOutputDeviceName=\"Speakers\"/>";

    /** The wrapper's keys as an older version left them in the store. */
    const Values wrapperValues {
        { "audioSetup", audioSetup },
        { "shouldMuteInput", "1" },
        { "filterState", "1673.VC2!ABCDEFGH" },
        { "windowX", "117" },
        { "windowY", "-4" },
        { "lastStateFile", "C:\\Users\\someone\\Festa.state" },
    };

    /** A saved kit beside them. */
    const Values kitValues {
        { "popnum", "1" },
        { "kitname0", "Roda" },
        { "0tr0", "Surdo" },
        { "0note0", "36" },
    };

    // XML storage with no automatic saving: a negative millisecondsBeforeSaving means the file is
    // written only on an explicit save(), so writeProperties and readProperties touch the file
    // only when intended.
    juce::PropertiesFile::Options xmlOptions()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1;
        return o;
    }

    void writeProperties (const juce::File& file, const Values& values)
    {
        // Builds the file through JUCE's own PropertiesFile, so the store is in the format that
        // class writes.
        juce::PropertiesFile p (file, xmlOptions());

        for (const auto& [key, value] : values)
            p.setValue (key, value);

        ASSERT_TRUE (p.save()) << file.getFullPathName();
    }

    Values readProperties (const juce::File& file)
    {
        juce::PropertiesFile p (file, xmlOptions());
        Values values;

        // Reads every key through PropertiesFile, so the test compares against what JUCE itself
        // sees in the file.
        for (const auto& key : p.getAllProperties().getAllKeys())
            values[key] = p.getValue (key);

        return values;
    }

    Values merged (Values a, const Values& b)
    {
        // std::map::insert keeps a's value on a duplicate key, so b only adds the keys that a
        // lacks.
        a.insert (b.begin(), b.end());
        return a;
    }

    //==============================================================================
    class WrapperSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // ctest runs each test as its own process, several at once: a name
            // merely nonexistent now could be picked by two of them.
            const auto name = "zevo4-wrapper-settings-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
            // Fails rather than reuse a folder that another run created.
            ASSERT_FALSE (folder.exists());
            ASSERT_TRUE (folder.createDirectory());
            // shared sits in a subfolder named Zevo4W and own directly in the test folder, so the
            // two files share a name but live in different folders.
            shared = folder.getChildFile ("Zevo4W").getChildFile ("Zevo4W.settings");
            own = folder.getChildFile ("Zevo4W.settings");
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::File folder, shared, own;
    };
}

//==============================================================================
TEST_F (WrapperSettingsTest, MovesTheWrapperKeysOutOfTheStoreAndKeepsTheKits)
{
    writeProperties (shared, merged (wrapperValues, kitValues));

    // A true result means keys were moved; afterwards the store keeps only the kit keys.
    EXPECT_TRUE (WrapperSettings::takeOver (shared, own));

    EXPECT_EQ (readProperties (own), wrapperValues);
    EXPECT_EQ (readProperties (shared), kitValues);

    // The audio setup is still a setup the wrapper can read back.
    juce::PropertiesFile moved (own, xmlOptions());
    auto setup = moved.getXmlValue ("audioSetup");
    // getXmlValue parses the moved text; a null result would mean the setup was mangled on the
    // way.
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Speakers");
}

TEST_F (WrapperSettingsTest, MovesOnlyTheKeysThatAreThere)
{
    // Only one wrapper key is present, so it alone must move to own.
    writeProperties (shared, merged ({ { "filterState", "9.ABC" } }, kitValues));

    EXPECT_TRUE (WrapperSettings::takeOver (shared, own));

    EXPECT_EQ (readProperties (own), (Values { { "filterState", "9.ABC" } }));
    EXPECT_EQ (readProperties (shared), kitValues);
}

TEST_F (WrapperSettingsTest, LeavesBothFilesAloneOnceTheWrapperHasItsOwn)
{
    writeProperties (shared, merged (wrapperValues, kitValues));
    // Because own already exists, takeOver must return false and change neither file by a single
    // byte.
    writeProperties (own, { { "windowX", "5" } });
    const auto sharedBefore = shared.loadFileAsString();
    const auto ownBefore = own.loadFileAsString();

    EXPECT_FALSE (WrapperSettings::takeOver (shared, own));

    EXPECT_EQ (shared.loadFileAsString(), sharedBefore);
    EXPECT_EQ (own.loadFileAsString(), ownBefore);
}

TEST_F (WrapperSettingsTest, MakesNoFileWhenThereIsNothingToMove)
{
    struct Case { const char* what; bool writeShared; Values values; };

    const Case cases[] {
        { "no shared file", false, {} },
        { "a store with kits only", true, kitValues },
        { "an empty store", true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes the store's folder so that each case starts with no shared file.
        shared.getParentDirectory().deleteRecursively();

        if (c.writeShared)
            writeProperties (shared, c.values);

        const auto before = shared.loadFileAsString();

        // In every case nothing moves and own is not created. The store stays unchanged, or stays
        // absent, which shows as an empty string both before and after.
        EXPECT_FALSE (WrapperSettings::takeOver (shared, own));
        EXPECT_FALSE (own.exists());
        EXPECT_EQ (shared.loadFileAsString(), before);
    }
}

TEST_F (WrapperSettingsTest, KeepsTheKeysInTheStoreWhenTheNewFileCannotBeWritten)
{
    writeProperties (shared, merged (wrapperValues, kitValues));

    // A plain file where the new file's folder would have to be.
    const auto blocker = folder.getChildFile ("blocker");
    // A regular file where the target's folder would have to be makes writing the new file fail.
    // The store must then still hold every key, the wrapper keys included.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto unwritable = blocker.getChildFile ("Zevo4W.settings");

    EXPECT_FALSE (WrapperSettings::takeOver (shared, unwritable));
    EXPECT_EQ (readProperties (shared), merged (wrapperValues, kitValues));
}

TEST_F (WrapperSettingsTest, TheWrapperFileIsNotTheStoreAndLiesInAnotherFolder)
{
    // The home or profile is the test main's own, so the store is made there.
    auto processor = std::make_unique<MultiOutSynth>();
    // The store file the processor opens. The wrapper's file must differ from it in both path and
    // folder.
    const auto storeFile = processor->storeFile.getFile();

    const auto wrapperFile = WrapperSettings::options (ZEVO4_APP_NAME).getDefaultFile();
    EXPECT_NE (wrapperFile, storeFile);
    EXPECT_NE (wrapperFile.getParentDirectory(), storeFile.getParentDirectory());
    EXPECT_EQ (wrapperFile.getFileName(), juce::String (ZEVO4_APP_NAME) + ".settings");

   #if JUCE_LINUX
    EXPECT_EQ (wrapperFile, juce::File ("~/.config").getChildFile ("Zevo4.settings"));
   #elif JUCE_WINDOWS
    // What JUCE's own wrapper used is the store itself: the file it moves from.
    EXPECT_EQ (WrapperSettings::formerOptions (ZEVO4_APP_NAME).getDefaultFile(), storeFile);
    EXPECT_EQ (wrapperFile.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
   #endif
}

TEST_F (WrapperSettingsTest, LeavesADamagedStoreAloneAndMovesNothing)
{
    // Kit entries that keep the cut-short case well-formed up to the point of the cut.
    const auto kits = "<VALUE name=\"popnum\" val=\"1\"/><VALUE name=\"kitname0\" val=\"Roda\"/>";

    // Each damaged store has a windowX wrapper key, so a reader that accepted it would move
    // something. The cases are nesting 30000 levels deep, a file cut off mid-tag, a popnum of -5
    // beside one kit name, and a file cut short in binary form.
    const std::pair<const char*, juce::String> cases[]
    {
        // JUCE's reader once recursed through such a file until the stack ran out.
        { "deep nesting", "<PROPERTIES><VALUE name=\"windowX\" val=\"5\"/>" + juce::String::repeatedString ("<a>", 30000) + "</PROPERTIES>" },
        { "cut short", "<PROPERTIES><VALUE name=\"windowX\" val=\"5\"/>" + juce::String (kits) + "<VAL" },
        { "a count that disagrees", "<PROPERTIES><VALUE name=\"windowX\" val=\"5\"/><VALUE name=\"popnum\" val=\"-5\"/><VALUE name=\"kitname0\" val=\"Roda\"/></PROPERTIES>" },
        { "cut binary", juce::String ("PROP\x03") },
    };

    for (const auto& [what, damaged] : cases)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (shared.getParentDirectory().createDirectory());
        ASSERT_TRUE (shared.replaceWithText (damaged));

        // A refusal means false, the damaged bytes unchanged, and no own file.
        EXPECT_FALSE (WrapperSettings::takeOver (shared, own));

        EXPECT_EQ (shared.loadFileAsString(), damaged);
        EXPECT_FALSE (own.exists());
    }
}

TEST_F (WrapperSettingsTest, AnUnreadableWrapperFileStartsWithDefaultsAndGoesAsideAtTheFirstSave)
{
    // Once a crash at every start: JUCE's reader recursed once per level.
    const auto damaged = "<PROPERTIES><VALUE name=\"windowX\">" + juce::String::repeatedString ("<a>", 30000)
                       + juce::String::repeatedString ("</a>", 30000) + "</VALUE></PROPERTIES>";
    // The 30000 nested elements inside one value are all closed, so the file is well-formed but
    // too deep to read.
    ASSERT_TRUE (own.replaceWithText (damaged));

    juce::PropertiesFile::Options options;
    options.applicationName = "Zevo4W";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    // The options are built by hand to point at own in the test folder; the assert confirms that
    // getDefaultFile resolves there.
    ASSERT_EQ (options.getDefaultFile(), own);

    {
        juce::ApplicationProperties settings;
        SettingsFile settingsFile (WrapperSettings::allowance());
        // Opens with the wrapper's allowance. An unreadable file yields the unreadable condition
        // and empty user settings, while the file on disk stays as it was.
        settingsFile.open (settings, options);

        EXPECT_EQ (settingsFile.getCondition(), SettingsFile::Condition::unreadable);
        EXPECT_EQ (settings.getUserSettings()->getAllProperties().size(), 0);
        EXPECT_EQ (own.loadFileAsString(), damaged);

        settings.getUserSettings()->setValue ("windowX", 40);
        // The first save moves the damaged file aside under the .unreadable suffix and writes only
        // the new value.
        ASSERT_TRUE (settingsFile.save());
    }

    EXPECT_EQ (own.getSiblingFile ("Zevo4W.settings.unreadable").loadFileAsString(), damaged);
    EXPECT_EQ (readProperties (own), (Values { { "windowX", "40" } }));
}

TEST_F (WrapperSettingsTest, AWrapperFileAtTheLimitsReads)
{
    // A state of a few KB beside an audio setup and the rest, as JUCE writes them.
    Values values = wrapperValues;
    // A filterState of 200000 characters. The whole file must still read as readable, with every
    // value intact, under the wrapper's reader limits.
    values["filterState"] = juce::String::repeatedString ("A", 200000);
    writeProperties (own, values);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (own.loadFileAsData (bytes));
    // Reads through SettingsFileFormat directly, without SettingsFile, so only the limits are
    // tested.
    const auto contents = SettingsFileFormat::read (bytes.getData(), bytes.getSize(), WrapperSettings::allowance().readerLimits());
    EXPECT_EQ (contents.condition, SettingsFileFormat::Condition::readable);
    EXPECT_EQ (contents.values, values);
}

//==============================================================================
TEST_F (WrapperSettingsTest, AWrapperFileAtTheReadLimitsTakesTheWrapperKeysAtTheirLargest)
{
    const auto& allowance = WrapperSettings::allowance();

    juce::PropertiesFile::Options options;
    options.applicationName = "Zevo4W";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    ASSERT_EQ (options.getDefaultFile(), own);

    struct Case { const char* what; Values others; bool readable; };

    // Probes the limits from both sides: exactly maxOtherKeys keys or maxOtherBytes bytes of other
    // keys are accepted, and one more of either makes the file unreadable.
    const Case cases[]
    {
        { "other keys at the count",           otherKeysWrittenIn (allowance.maxOtherKeys, 64 * 1024),        true },
        { "other keys at the size",            otherKeysWrittenIn (4, allowance.maxOtherBytes),               true },
        { "one other key beyond the count",    otherKeysWrittenIn (allowance.maxOtherKeys + 1, 64 * 1024),    false },
        { "other keys one byte beyond the size", otherKeysWrittenIn (4, allowance.maxOtherBytes + 1),         false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Writes only the other keys; the wrapper's own keys are added later at their largest.
        const auto bytes = SettingsFileFormat::toXml (c.others);
        ASSERT_TRUE (own.replaceWithData (bytes.getData(), bytes.getSize()));

        Values saved;

        {
            juce::ApplicationProperties settings;
            SettingsFile settingsFile (allowance);
            settingsFile.open (settings, options);
            auto& keys = *settings.getUserSettings();

            if (! c.readable)
            {
                EXPECT_EQ (settingsFile.getCondition(), SettingsFile::Condition::unreadable);
                EXPECT_EQ (keys.getAllProperties().size(), 0);
                // continue leaves the scope, which destroys settings and settingsFile before the
                // next case.
                continue;
            }

            ASSERT_EQ (settingsFile.getCondition(), SettingsFile::Condition::readable);
            EXPECT_TRUE (allProperties (keys) == c.others);

            // Each of the wrapper's own keys as large as its allowance, of the
            // character that takes the most once written.
            for (const auto& [key, largest] : allowance.ownKeys)
                keys.setValue (key, juce::String::repeatedString ("\"", (int) (largest / SettingsFileFormat::maxXmlBytesPerCharacter)));

            // Each own key was just filled with largest / maxXmlBytesPerCharacter double quotes,
            // which brings its written size as close to its allowance as whole characters allow.
            // The save must succeed, and the file must then read back unchanged.
            ASSERT_TRUE (settingsFile.save());
            saved = allProperties (keys);
        }

        juce::ApplicationProperties settings;
        SettingsFile settingsFile (allowance);
        settingsFile.open (settings, options);
        EXPECT_EQ (settingsFile.getCondition(), SettingsFile::Condition::readable);
        EXPECT_TRUE (allProperties (*settings.getUserSettings()) == saved);
        // Every other key and every own key must survive at the limits.
        EXPECT_EQ (saved.size(), c.others.size() + allowance.ownKeys.size());

        settings.getUserSettings()->setValue ("windowX", 12);
        EXPECT_TRUE (settingsFile.save());
        // Saving a readable file must not set it aside.
        EXPECT_FALSE (own.getSiblingFile ("Zevo4W.settings.unreadable").exists());
    }
}

TEST_F (WrapperSettingsTest, TheLargestStateOfTheProcessorIsWithinTheWrapperAllowanceForIt)
{
    // Every text the state carries at its longest, of the characters that
    // take the most once written; the state as the wrapper keeps it.
    auto processor = std::make_unique<MultiOutSynth>();
    // The longest kit-name text, made of the character that the comment above names as taking the
    // most bytes once written.
    const auto longest = juce::String::repeatedString ("\"", MultiOutSynth::maxKitNameLength);

    for (auto& inst : processor->trackInst)
        inst = longest;

    processor->kitLabel.setText (longest, juce::dontSendNotification);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // Base64 of the state, which is the form measured against the filterState allowance.
    const auto kept = state.toBase64Encoding();

    // Shows that the long texts really entered the state, at more than nine times the name length.
    EXPECT_GT (kept.length(), 9 * MultiOutSynth::maxKitNameLength);
    // The written XML size of that text must not exceed filterState's allowance.
    EXPECT_LE (SettingsFileFormat::xmlSizeOf (kept), WrapperSettings::allowance().ownKeys.at ("filterState"));
}

#if ! JUCE_WINDOWS
TEST_F (WrapperSettingsTest, AWrapperFileThatLinksToAFifoOrADeviceIsMovedAsideAsALink)
{
    // The wrapper's own file, where the program keeps it (in the test's home).
    const auto options = WrapperSettings::options (ZEVO4_APP_NAME);
    const auto file = options.getDefaultFile();
    const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");
    // Ensures the test touches only a file under the test's own home and never a real user's
    // settings.
    ASSERT_TRUE (file.getFullPathName().contains ("zevo4-test-home")) << file.getFullPathName();

    for (const auto kind : { SpecialFile::fifo, SpecialFile::device })
    {
        SCOPED_TRACE (nameOf (kind));
        const auto end = folder.getChildFile ("node");

        if (! makeSpecialFile (end, kind))
            GTEST_SKIP() << "cannot make " << nameOf (kind) << " here: " << std::strerror (errno);

        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Turns the wrapper's file into a symbolic link to the node; passing true replaces any
        // file already there.
        ASSERT_TRUE (end.createSymbolicLink (file, true));
        const auto before = identityOf (end);

        {
            juce::ApplicationProperties settings;
            SettingsFile settingsFile (WrapperSettings::allowance());

            FifoWatchdog watchdog (end);
            // open must return without waiting on the FIFO, as the watchdog check that follows
            // asserts, and must report the link as unreadable.
            settingsFile.open (settings, options);
            watchdog.stop();
            ASSERT_FALSE (watchdog.wasNeeded());
            EXPECT_EQ (settingsFile.getCondition(), SettingsFile::Condition::unreadable);

            settings.getUserSettings()->setValue ("windowX", 40);
            ASSERT_TRUE (settingsFile.save());
        }

        // After the save, the link itself, not the node, has gone aside as .unreadable. The node
        // is unchanged, and a regular file holding the new value stands in the link's place.
        EXPECT_TRUE (isLinkTo (kept, end));
        EXPECT_TRUE (identityOf (end) == before);
        EXPECT_TRUE (isRegularFile (file));
        EXPECT_EQ (readProperties (file), (Values { { "windowX", "40" } }));

        // Removes the file, the set-aside link and the node, so the next kind starts with none of
        // them.
        ASSERT_TRUE (file.deleteFile());
        ASSERT_EQ (::unlink (kept.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::unlink (end.getFullPathName().toRawUTF8()), 0);
    }
}
#endif
