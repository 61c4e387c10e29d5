/*
 * Drives SettingsFile against real files in a temporary folder: opening reports a condition
 * without changing the disk, and only save() writes, first moving an unreadable file, FIFO or link
 * aside under a .unreadable name. The fixture points the PropertiesFile options at that folder,
 * and open() builds a fresh ApplicationProperties and SettingsFile each time, so reopening reads
 * what the last save left. Tests that need inodes, FIFOs, device nodes, links or the immutable
 * flag run only off Windows.
 */
#include <gtest/gtest.h>

#include "SettingsFile.h"
#include "helpers/FileSystemHelpers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
    // Shared by every test and handed to each SettingsFile that open() creates.
    const SettingsFileFormat::Allowance allowance { {}, 100, 64 * 1024, 16, 1000 };

    class SettingsFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A temporary file name reused as a folder, so each test gets its own place for the
            // settings file.
            folder = juce::File::createTempFile ("settings-file-test");
            ASSERT_TRUE (folder.createDirectory());
            options.applicationName = "Test";
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
            options.folderName = folder.getFullPathName();
            // The settings path is what the options resolve to inside the folder; tests create or
            // damage it before calling open().
            file = options.getDefaultFile();
        }

        void TearDown() override
        {
           #if ! JUCE_WINDOWS
            // chattr -R -i clears any immutable flag a test left behind, so the folder can be
            // deleted.
            runQuietly ("chattr -R -i " + quoted (folder));
           #endif
            // Resetting the SettingsFile can make its last save, so it goes before the
            // ApplicationProperties it was opened on and before the folder is deleted.
            settingsFile.reset();
            settings.reset();
            folder.deleteRecursively();
        }

        void open()
        {
            // Destroyed first, so the old SettingsFile never outlives the ApplicationProperties it
            // was opened on.
            settingsFile.reset();
            settings = std::make_unique<juce::ApplicationProperties>();
            settingsFile = std::make_unique<SettingsFile> (allowance);
            settingsFile->open (*settings, options);
        }

        juce::PropertiesFile& keys()    { return *settings->getUserSettings(); }

        juce::File kept (const char* suffix = "") const
        {
            // The name an unreadable file is moved to; kept ("-2") checks that no second such file
            // appears.
            return file.getSiblingFile (file.getFileName() + ".unreadable" + suffix);
        }

        juce::File folder, file;
        juce::PropertiesFile::Options options;
        std::unique_ptr<juce::ApplicationProperties> settings;
        std::unique_ptr<SettingsFile> settingsFile;
    };
}

//==============================================================================
TEST_F (SettingsFileTest, OpeningNeitherRenamesNorWritesAndSaveWritesEveryKey)
{
    const juce::String before ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>");
    ASSERT_TRUE (file.replaceWithText (before));
   #if ! JUCE_WINDOWS
    // The inode shows that opening neither rewrote the file nor replaced it.
    const auto inode = inodeOf (file);
   #endif

    open();
    EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::readable);
    EXPECT_EQ (settingsFile->getFile(), file);
    EXPECT_EQ (keys().getValue ("a"), "1");
    EXPECT_FALSE (settingsFile->needsToBeSaved());
    EXPECT_EQ (file.loadFileAsString(), before);
   #if ! JUCE_WINDOWS
    EXPECT_EQ (inodeOf (file), inode);
   #endif

    keys().setValue ("b", "two");
    EXPECT_TRUE (settingsFile->needsToBeSaved());
    ASSERT_TRUE (settingsFile->save());
    EXPECT_FALSE (settingsFile->needsToBeSaved());

    open();
    EXPECT_EQ (keys().getValue ("a"), "1");
    EXPECT_EQ (keys().getValue ("b"), "two");
    // Only the settings file remains, with no kept copy or other visible file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST_F (SettingsFileTest, AnUnreadableFileIsRenamedAsideAtTheFirstSaveAndOnlyThen)
{
    // Cut off mid-element, so the reader refuses it.
    const juce::String damaged ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VAL");
    ASSERT_TRUE (file.replaceWithText (damaged));

    open();
    EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::unreadable);
    EXPECT_EQ (keys().getAllProperties().size(), 0);

    // Closing without a change writes nothing.
    open();
    // Destroying without a change must leave the damaged bytes as they were and make no kept copy.
    settingsFile.reset();
    EXPECT_EQ (file.loadFileAsString(), damaged);
    EXPECT_FALSE (kept().exists());

    open();
    keys().setValue ("new", "value");
   #if ! JUCE_WINDOWS
    const auto inode = inodeOf (file);
   #endif
    ASSERT_TRUE (settingsFile->save());
    EXPECT_EQ (kept().loadFileAsString(), damaged);
   #if ! JUCE_WINDOWS
    // The same inode shows the damaged file was renamed aside, not copied.
    EXPECT_EQ (inodeOf (kept()), inode);
   #endif

    // Once aside, later saves just write.
    keys().setValue ("new", "again");
    ASSERT_TRUE (settingsFile->save());
    EXPECT_FALSE (kept ("-2").exists());

    open();
    EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::readable);
    EXPECT_EQ (keys().getValue ("new"), "again");
    EXPECT_EQ (keys().getAllProperties().size(), 1);
}

#if ! JUCE_WINDOWS
TEST_F (SettingsFileTest, NoKeptCopyNoWrite)
{
    const juce::String damaged ("PROP\x05\x00\x00\x00short");
    ASSERT_TRUE (file.replaceWithText (damaged));
    open();
    ASSERT_EQ (settingsFile->getCondition(), SettingsFile::Condition::unreadable);
    keys().setValue ("new", "value");

    {
        // While the folder is immutable, the save must fail as a whole: the change stays pending,
        // the file stays as it was and nothing goes aside.
        ImmutableFolder immutable (folder);

        if (! immutable.isImmutable())
            GTEST_SKIP() << "chattr +i is not permitted here";

        EXPECT_FALSE (settingsFile->save());
        EXPECT_TRUE (settingsFile->needsToBeSaved());
        EXPECT_EQ (file.loadFileAsString(), damaged);
        EXPECT_FALSE (kept().exists());
    }

    // The keys waited in memory; the next try keeps the bytes and writes.
    ASSERT_TRUE (settingsFile->save());
    // After the scope ends, the same SettingsFile retries with the keys it held in memory and now
    // moves the damaged bytes aside.
    EXPECT_EQ (kept().loadFileAsString(), damaged);
    open();
    EXPECT_EQ (keys().getValue ("new"), "value");
}

TEST_F (SettingsFileTest, AFolderAtThePathIsNeverWritten)
{
    ASSERT_TRUE (file.createDirectory());
    open();
    EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::folder);
    keys().setValue ("k", "v");
    EXPECT_FALSE (settingsFile->save());
    EXPECT_TRUE (file.isDirectory());
    // save() refused and put nothing inside the directory.
    EXPECT_EQ (file.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (SettingsFileTest, AFifoAtThePathIsNeverOpenedAndGoesAsideAtTheFirstSave)
{
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

    // wasNeeded() after stop() reports whether open() blocked on the FIFO.
    FifoWatchdog watchdog (file);

    open();
    watchdog.stop();

    ASSERT_FALSE (watchdog.wasNeeded()) << "opening blocked on the FIFO";
    EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::unreadable);

    keys().setValue ("k", "v");
    ASSERT_TRUE (settingsFile->save());

    struct stat info {};
    // lstat looks at the moved entry itself, not at what it leads to, so this shows the FIFO went
    // aside and a regular file took its place.
    ASSERT_EQ (lstat (kept().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_TRUE (file.existsAsFile());
}
TEST_F (SettingsFileTest, ALinkToWhatIsNotAFileGoesAsideItselfAtTheFirstSave)
{
    enum class Lead { fifo, device, folder };
    // The link's target is a FIFO, a device node or a folder; the link itself must go aside and
    // its target stay untouched.
    const std::pair<const char*, Lead> cases[] { { "a FIFO", Lead::fifo }, { "a device node", Lead::device }, { "a folder", Lead::folder } };

    for (const auto& [what, lead] : cases)
    {
        SCOPED_TRACE (what);
        const auto elsewhere = folder.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        const auto end = elsewhere.getChildFile ("end");

        if (lead == Lead::folder)
            ASSERT_TRUE (end.createDirectory());
        else if (! makeSpecialFile (end, lead == Lead::fifo ? SpecialFile::fifo : SpecialFile::device))
            GTEST_SKIP() << "cannot make " << what << " here: " << std::strerror (errno);

        ASSERT_TRUE (end.createSymbolicLink (file, true));
        // Taken before and compared after the save, to show that nothing at the link's target
        // changed.
        const auto before = identityOf (end);

        FifoWatchdog watchdog (end);
        open();
        watchdog.stop();
        ASSERT_FALSE (watchdog.wasNeeded());
        EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::unreadable);

        // Nothing moves until a save.
        EXPECT_TRUE (isLinkTo (file, end));
        keys().setValue ("k", "v");
        ASSERT_TRUE (settingsFile->save());

        EXPECT_TRUE (isLinkTo (kept(), end));
        EXPECT_TRUE (identityOf (end) == before);
        EXPECT_TRUE (isRegularFile (file));

        open();
        EXPECT_EQ (settingsFile->getCondition(), SettingsFile::Condition::readable);
        EXPECT_EQ (keys().getValue ("k"), "v");

        // Each case starts again from an empty folder; the SettingsFile is destroyed first, as its
        // reset can save into that folder.
        settingsFile.reset();
        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (folder.createDirectory());
    }
}
#endif

TEST_F (SettingsFileTest, SavesOnChangeAfterTheDelayAndMakesALastSaveWhenItGoes)
{
    open();
    // Saves come 10 ms after a change and are driven by messages, so the loop below pumps the
    // dispatch loop.
    settingsFile->setSavesOnChange (true, 10);
    keys().setValue ("k", "v");

    // Up to ten seconds, so a slow machine fails only if no save ever comes.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (settingsFile->needsToBeSaved() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_FALSE (settingsFile->needsToBeSaved());
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"k\" val=\"v\""));

    // Without saves on change, the last save happens as it goes.
    settingsFile->setSavesOnChange (false);
    keys().setValue ("k", "last");
    // 50 ms of messages with saves on change off must leave the new value unsaved.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (settingsFile->needsToBeSaved());
    // Destroying the SettingsFile makes the last save.
    settingsFile.reset();
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"k\" val=\"last\""));
}
