#include <gtest/gtest.h>

#include "SafeFile.h"
#include "helpers/FileSystemHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>

namespace
{
    class SafeFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("safe-file-test");
            ASSERT_TRUE (folder.createDirectory());
            target = folder.getChildFile ("kits.settings");
        }

        void TearDown() override
        {
            runQuietly ("chattr -R -i " + quoted (folder));
            folder.deleteRecursively();
        }

        bool replaceWith (const juce::String& text)
        {
            return SafeFile::replace (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        /** Every name in the folder but the filler of a full disk. */
        juce::StringArray namesIn (const juce::File& f) const
        {
            juce::StringArray names;

            for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
                if (child.getFileName() != "filler")
                    names.add (child.getFileName());

            for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
                names.add (child.getFileName());

            names.sort (false);
            return names;
        }

        juce::File folder, target;
    };
}

//==============================================================================
TEST_F (SafeFileTest, ReplacesWholeAndKeepsThePermissionBits)
{
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    ASSERT_TRUE (replaceWith ("new contents"));
    EXPECT_EQ (target.loadFileAsString(), "new contents");

    struct stat info {};
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0640u);
    EXPECT_EQ (namesIn (folder), juce::StringArray ("kits.settings"));

    // Missing folders are made.
    const auto deeper = folder.getChildFile ("a/b/c.settings");
    ASSERT_TRUE (SafeFile::replace (deeper, "x", 1));
    EXPECT_EQ (deeper.loadFileAsString(), "x");
}

TEST_F (SafeFileTest, AFullDiskLeavesTheFileAsItWas)
{
    const auto disk = folder.getChildFile ("disk");
    SmallDisk small (disk);

    if (! small.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";

    target = disk.getChildFile ("kits.settings");
    const juce::String before ("<PROPERTIES><VALUE name=\"popnum\" val=\"0\"/></PROPERTIES>");
    ASSERT_TRUE (replaceWith (before));

    // Larger than a page, so that a page's room takes part of it.
    const auto bigger = juce::String::repeatedString ("<VALUE name=\"k\" val=\"v\"/>", 1000);

    for (const size_t freeBytes : { (size_t) 4096, (size_t) 0 })
    {
        SCOPED_TRACE ((int) freeBytes);
        ASSERT_TRUE (small.fillLeaving (freeBytes));

        EXPECT_FALSE (replaceWith (bigger));
        EXPECT_EQ (target.loadFileAsString(), before);
        EXPECT_EQ (namesIn (disk), juce::StringArray ("kits.settings"));
    }
}

TEST_F (SafeFileTest, AFolderAtThePathOrAFolderThatCannotBeWrittenIsFailure)
{
    // A folder where the file should be.
    ASSERT_TRUE (target.createDirectory());
    EXPECT_FALSE (replaceWith ("x"));
    EXPECT_TRUE (target.isDirectory());
    ASSERT_TRUE (target.deleteRecursively());

    // A parent that is a plain file.
    ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("plain"));
    EXPECT_FALSE (SafeFile::replace (folder.getChildFile ("plain/kits.settings"), "x", 1));
    EXPECT_EQ (folder.getChildFile ("plain").loadFileAsString(), "plain");

    // A folder nothing can be written in, whoever runs the test.
    ASSERT_TRUE (target.replaceWithText ("old"));
    ImmutableFolder immutable (folder);

    if (! immutable.isImmutable())
        GTEST_SKIP() << "chattr +i is not permitted here";

    EXPECT_FALSE (replaceWith ("new"));
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "kits.settings", "plain" }));
}

TEST_F (SafeFileTest, ALinkStaysALinkAndItsTargetGetsTheBytes)
{
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto real = elsewhere.getChildFile ("real.settings");
    ASSERT_TRUE (real.replaceWithText ("old"));

    // A relative link, through a second one.
    ASSERT_EQ (symlink ("elsewhere/real.settings", folder.getChildFile ("middle").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("middle", target.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (replaceWith ("new"));
    EXPECT_TRUE (target.isSymbolicLink());
    EXPECT_TRUE (folder.getChildFile ("middle").isSymbolicLink());
    EXPECT_FALSE (real.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "new");

    juce::MemoryBlock bytes;
    EXPECT_EQ (SafeFile::read (target, 100, bytes), SafeFile::ReadOutcome::read);
    EXPECT_EQ (bytes.toString(), "new");

    // A link to nothing yet: the target is made.
    ASSERT_TRUE (real.deleteFile());
    ASSERT_TRUE (replaceWith ("again"));
    EXPECT_TRUE (target.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "again");
}

TEST_F (SafeFileTest, ReadOpensOnlyRegularFilesWithinTheLimitAndNeverBlocks)
{
    juce::MemoryBlock bytes;
    EXPECT_EQ (SafeFile::read (target, 100, bytes), SafeFile::ReadOutcome::absent);

    ASSERT_TRUE (target.replaceWithText ("0123456789"));
    EXPECT_EQ (SafeFile::read (target, 10, bytes), SafeFile::ReadOutcome::read);
    EXPECT_EQ (bytes.toString(), "0123456789");
    EXPECT_EQ (SafeFile::read (target, 9, bytes), SafeFile::ReadOutcome::tooLarge);
    EXPECT_EQ (bytes.getSize(), 0u);

    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (target.createDirectory());
    EXPECT_EQ (SafeFile::read (target, 100, bytes), SafeFile::ReadOutcome::folder);
    ASSERT_TRUE (target.deleteRecursively());

    // A FIFO with no writer: opening it for reading would wait for one.
    ASSERT_EQ (mkfifo (target.getFullPathName().toRawUTF8(), 0600), 0);

    FifoWatchdog watchdog (target);

    const auto outcome = SafeFile::read (target, 100, bytes);
    watchdog.stop();

    EXPECT_FALSE (watchdog.wasNeeded());
    EXPECT_EQ (outcome, SafeFile::ReadOutcome::notRegular);
}

TEST_F (SafeFileTest, MoveAsideRenamesToTheFirstFreeName)
{
    for (const auto* expected : { "kits.settings.unreadable", "kits.settings.unreadable-2", "kits.settings.unreadable-3" })
    {
        SCOPED_TRACE (expected);
        ASSERT_TRUE (target.replaceWithText (expected));
        const auto inode = inodeOf (target);

        const auto kept = SafeFile::moveAside (target);
        EXPECT_EQ (kept, folder.getChildFile (expected));
        EXPECT_FALSE (target.exists());

        // Renamed, not copied: the same file under the new name.
        EXPECT_EQ (inodeOf (kept), inode);
        EXPECT_EQ (kept.loadFileAsString(), expected);
    }

    // Nothing to move, or a folder that forbids it: no kept file.
    EXPECT_EQ (SafeFile::moveAside (target), juce::File());

    ASSERT_TRUE (target.replaceWithText ("stays"));
    ImmutableFolder immutable (folder);

    if (! immutable.isImmutable())
        GTEST_SKIP() << "chattr +i is not permitted here";

    EXPECT_EQ (SafeFile::moveAside (target), juce::File());
    EXPECT_EQ (target.loadFileAsString(), "stays");
}
#endif
