/*
 * Exercises SafeFile's replace, read and moveAside on POSIX systems only, in a fresh temporary
 * folder per test whose target path is kits.settings. Each test builds an awkward situation with
 * system calls: links, FIFOs, device nodes, immutable folders or a nearly full tmpfs. It then
 * checks both the return value and that nothing else in the folder changed, listing every entry
 * with namesIn, hidden temporary files included. Cases that need privileges the runner may lack,
 * such as mounting or setting the immutable flag, skip instead of failing when refused.
 */
#include <gtest/gtest.h>

#include "SafeFile.h"
#include "helpers/FileSystemHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <sys/stat.h>

namespace
{
    class SafeFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name; the folder itself is made on the next
            // line.
            folder = juce::File::createTempFile ("safe-file-test");
            ASSERT_TRUE (folder.createDirectory());
            target = folder.getChildFile ("kits.settings");
        }

        void TearDown() override
        {
            // An immutable folder left by a test that stopped early would make the removal fail,
            // so the flag is cleared first across the whole tree.
            runQuietly ("chattr -R -i " + quoted (folder));
            folder.deleteRecursively();
        }

        // lstat does not follow a link, so a link counts as present even when nothing lies at its
        // end.
        static bool isPresent (const juce::File& f)
        {
            struct stat info {};
            return lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
        }

        bool replaceWith (const juce::String& text)
        {
            // Passes the UTF-8 bytes without a terminator, so the file holds exactly the text.
            return SafeFile::replace (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        /** Every name in the folder but the filler of a full disk. */
        juce::StringArray namesIn (const juce::File& f) const
        {
            juce::StringArray names;

            // The first pass skips hidden names and SmallDisk's filler file; the second picks up
            // the hidden ones, such as leftover temporary files, so nothing a write leaves behind
            // escapes the comparison.
            for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
                if (child.getFileName() != "filler")
                    names.add (child.getFileName());

            for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
                names.add (child.getFileName());

            // Sorting makes the result independent of the order the file system lists entries in,
            // so it can be compared with a fixed array.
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
    // A mode unlike the default one, so a replacement that made a new file without carrying the
    // bits over would be caught.
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    ASSERT_TRUE (replaceWith ("new contents"));
    EXPECT_EQ (target.loadFileAsString(), "new contents");

    struct stat info {};
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // Masking with 07777 drops the file-type bits from st_mode and keeps the permission, setuid,
    // setgid and sticky bits.
    EXPECT_EQ (info.st_mode & 07777, 0640u);
    // Only the target remains: no temporary file is left beside it.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("kits.settings"));

    // Missing folders are made.
    const auto deeper = folder.getChildFile ("a/b/c.settings");
    ASSERT_TRUE (SafeFile::replace (deeper, "x", 1));
    EXPECT_EQ (deeper.loadFileAsString(), "x");
}

TEST_F (SafeFileTest, AFullDiskLeavesTheFileAsItWas)
{
    const auto disk = folder.getChildFile ("disk");
    // Sixteen pages by default, 64 KiB in all, mounted over the disk folder, which SmallDisk makes
    // itself.
    SmallDisk small (disk);

    if (! small.isMounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";

    target = disk.getChildFile ("kits.settings");
    const juce::String before ("<PROPERTIES><VALUE name=\"popnum\" val=\"0\"/></PROPERTIES>");
    ASSERT_TRUE (replaceWith (before));

    // Larger than a page, so that a page's room takes part of it.
    const auto bigger = juce::String::repeatedString ("<VALUE name=\"k\" val=\"v\"/>", 1000);

    // bigger is 1000 copies of a 25-byte element, 25000 bytes in all. The first round leaves one
    // page free, so the write can start and then run out; the second leaves nothing. fillLeaving
    // only ever adds filler, so the rounds must go from more room to less.
    for (const size_t freeBytes : { (size_t) 4096, (size_t) 0 })
    {
        SCOPED_TRACE ((int) freeBytes);
        ASSERT_TRUE (small.fillLeaving (freeBytes));

        EXPECT_FALSE (replaceWith (bigger));
        EXPECT_EQ (target.loadFileAsString(), before);
        // A failed write leaves no partial temporary file on the disk.
        EXPECT_EQ (namesIn (disk), juce::StringArray ("kits.settings"));
    }
}

TEST_F (SafeFileTest, AFolderAtThePathOrAFolderThatCannotBeWrittenIsFailure)
{
    // A folder where the file should be.
    ASSERT_TRUE (target.createDirectory());
    // replace must refuse, not remove the folder to put a file in its place.
    EXPECT_FALSE (replaceWith ("x"));
    EXPECT_TRUE (target.isDirectory());
    ASSERT_TRUE (target.deleteRecursively());

    // A parent that is a plain file.
    ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("plain"));
    // A missing folder would be made, but here a file stands where the folder should be, and it
    // must stay untouched.
    EXPECT_FALSE (SafeFile::replace (folder.getChildFile ("plain/kits.settings"), "x", 1));
    EXPECT_EQ (folder.getChildFile ("plain").loadFileAsString(), "plain");

    // A folder nothing can be written in, whoever runs the test.
    ASSERT_TRUE (target.replaceWithText ("old"));
    // Applied after the target holds old, so the file exists inside a folder that can no longer be
    // changed.
    ImmutableFolder immutable (folder);

    if (! immutable.isImmutable())
        GTEST_SKIP() << "chattr +i is not permitted here";

    EXPECT_FALSE (replaceWith ("new"));
    EXPECT_EQ (target.loadFileAsString(), "old");
    // plain is still there from the previous case; the listing shows that no temporary file was
    // made.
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
    // Both links are relative to the folder that holds them, so real gets the bytes only if each
    // link is resolved from its own location.
    ASSERT_EQ (symlink ("middle", target.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (replaceWith ("new"));
    // Writing through the chain must not turn either link into a regular file.
    EXPECT_TRUE (target.isSymbolicLink());
    EXPECT_TRUE (folder.getChildFile ("middle").isSymbolicLink());
    EXPECT_FALSE (real.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "new");

    juce::MemoryBlock bytes;
    // read follows the same chain of links to the same bytes.
    EXPECT_EQ (SafeFile::read (target, 100, bytes), SafeFile::ReadOutcome::read);
    EXPECT_EQ (bytes.toString(), "new");

    // A link to nothing yet: the target is made.
    ASSERT_TRUE (real.deleteFile());
    // With the end of the chain gone, the file is made where the links lead and the link at the
    // target is kept.
    ASSERT_TRUE (replaceWith ("again"));
    EXPECT_TRUE (target.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "again");
}

TEST_F (SafeFileTest, ReadOpensOnlyRegularFilesWithinTheLimitAndNeverBlocks)
{
    juce::MemoryBlock bytes;
    // A path with nothing at it is reported as absent, not as a failure to read.
    EXPECT_EQ (SafeFile::read (target, 100, bytes), SafeFile::ReadOutcome::absent);

    ASSERT_TRUE (target.replaceWithText ("0123456789"));
    // The limit is inclusive: ten bytes read with a limit of 10, while the same file with a limit
    // of 9 is tooLarge and bytes is left empty, so a caller never sees part of a file.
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

    // stop() is called right after the read, so the watchdog covers that single call.
    FifoWatchdog watchdog (target);

    const auto outcome = SafeFile::read (target, 100, bytes);
    watchdog.stop();

    EXPECT_FALSE (watchdog.wasNeeded());
    EXPECT_EQ (outcome, SafeFile::ReadOutcome::notRegular);
}

TEST_F (SafeFileTest, MoveAsideRenamesToTheFirstFreeName)
{
    // Each round leaves its kept file behind, so the next round finds the previous name taken:
    // .unreadable first, then -2, then -3.
    for (const auto* expected : { "kits.settings.unreadable", "kits.settings.unreadable-2", "kits.settings.unreadable-3" })
    {
        SCOPED_TRACE (expected);
        ASSERT_TRUE (target.replaceWithText (expected));
        // The inode shows whether moveAside renamed the file or made a copy of it.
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
    // With the folder immutable the rename fails; moveAside then returns an empty File and the
    // target keeps its bytes.
    ImmutableFolder immutable (folder);

    if (! immutable.isImmutable())
        GTEST_SKIP() << "chattr +i is not permitted here";

    EXPECT_EQ (SafeFile::moveAside (target), juce::File());
    EXPECT_EQ (target.loadFileAsString(), "stays");
}
//==============================================================================
TEST_F (SafeFileTest, ALinkToWhatIsNotAFileMovesAsideItselfAndWhatItLeadsToStays)
{
    // What the link at the target leads to in each round.
    enum class Lead { regularFile, fifo, device, folder, nothing };

    const std::pair<const char*, Lead> cases[]
    {
        { "a regular file", Lead::regularFile }, { "a FIFO", Lead::fifo }, { "a device node", Lead::device },
        { "a folder", Lead::folder }, { "nothing", Lead::nothing },
    };

    // Each round starts from an empty folder because the end of the round deletes and remakes it;
    // a skip inside the loop ends the whole test.
    for (const auto& [what, lead] : cases)
    {
        SCOPED_TRACE (what);
        const auto elsewhere = folder.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        const auto end = elsewhere.getChildFile ("end");

        switch (lead)
        {
            case Lead::regularFile: ASSERT_TRUE (end.replaceWithText ("bytes")); break;
            case Lead::folder:      ASSERT_TRUE (end.createDirectory()); break;
            case Lead::nothing:     break;

            case Lead::fifo:
            case Lead::device:
                // Making a device node usually needs privileges, and either kind of special file
                // can be refused, so a failure here skips.
                if (! makeSpecialFile (end, lead == Lead::fifo ? SpecialFile::fifo : SpecialFile::device))
                    GTEST_SKIP() << "cannot make " << what << " here: " << std::strerror (errno);
                break;
        }

        // An absolute link, unlike the relative ones in the link test.
        ASSERT_EQ (symlink (end.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
        // Recorded before the move, so the end can be compared with itself afterwards.
        const auto before = identityOf (end);

        const auto kept = SafeFile::moveAside (target);

        // Only a link to a regular file is followed: the end itself is renamed beside itself and
        // the link is left in place. For anything else the link itself moves, under the target's
        // name with .unreadable added, still leading to the same end.
        if (lead == Lead::regularFile)
        {
            // The bytes are kept beside themselves; the link stays for the next write.
            EXPECT_EQ (kept, elsewhere.getChildFile ("end.unreadable"));
            EXPECT_EQ (kept.loadFileAsString(), "bytes");
            EXPECT_TRUE (isLinkTo (target, end));
        }
        else
        {
            EXPECT_EQ (kept, folder.getChildFile ("kits.settings.unreadable"));
            EXPECT_TRUE (isLinkTo (kept, end));
            EXPECT_FALSE (isPresent (target));
            EXPECT_TRUE (identityOf (end) == before);
        }

        // Then a write makes a regular file at the path, and again leaves
        // what is not a file alone.
        ASSERT_TRUE (replaceWith ("new"));
        EXPECT_EQ (target.loadFileAsString(), "new");

        if (lead != Lead::regularFile)
        {
            EXPECT_TRUE (isRegularFile (target));
            EXPECT_TRUE (identityOf (end) == before);
        }

        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (folder.createDirectory());
    }

    // A folder at the path itself is never moved.
    ASSERT_TRUE (target.createDirectory());
    EXPECT_EQ (SafeFile::moveAside (target), juce::File());
    EXPECT_TRUE (target.isDirectory());
}

TEST_F (SafeFileTest, ReplaceNeverWritesIntoNorReplacesWhatIsNotAFile)
{
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    const auto fifo = elsewhere.getChildFile ("fifo");
    const auto device = elsewhere.getChildFile ("null");
    const auto subfolder = elsewhere.getChildFile ("folder");
    ASSERT_TRUE (makeSpecialFile (fifo, SpecialFile::fifo));
    ASSERT_TRUE (subfolder.createDirectory());

    if (! makeSpecialFile (device, SpecialFile::device))
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror (errno);

    // path is what replace is given, end is what lies at the end of any link, and throughALink
    // says whether target must first be linked to end.
    struct Case { const char* what; juce::File path; juce::File end; bool throughALink; };

    const Case cases[]
    {
        { "a FIFO",                 fifo,   fifo,      false },
        { "a device node",          device, device,    false },
        { "a link to a FIFO",       target, fifo,      true },
        { "a link to a device",     target, device,    true },
        { "a link to a folder",     target, subfolder, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes the previous round's link so symlink can make a new one; the result is ignored
        // because the first round has nothing there.
        target.deleteFile();

        if (c.throughALink)
            ASSERT_EQ (symlink (c.end.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);

        const auto before = identityOf (c.end);
        // The FIFO is watched in every round, even rounds aimed at another end, because opening it
        // for writing with no reader would wait.
        FifoWatchdog watchdog (fifo);

        EXPECT_FALSE (SafeFile::replace (c.path, "new", 3));
        watchdog.stop();
        EXPECT_FALSE (watchdog.wasNeeded());

        // The end keeps its identity, nothing new appears beside it, the subfolder stays empty,
        // and a link still leads to the same end.
        EXPECT_TRUE (identityOf (c.end) == before);
        EXPECT_EQ (namesIn (elsewhere), juce::StringArray ({ "fifo", "folder", "null" }));
        EXPECT_EQ (subfolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        if (c.throughALink)
            EXPECT_TRUE (isLinkTo (target, c.end));
    }
}

TEST_F (SafeFileTest, AWriteRemovesTheLeftoversOfEarlierWritesOfTheSameFileAndNothingElse)
{
    // What a write cut short leaves: its temporary file.
    const juce::StringArray leftovers { ".kits.settings.1a2b3c4d.tmp", ".kits.settings.0.tmp", ".kits.settings.ffffffff.tmp" };

    for (const auto& name : leftovers)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("cut sh"));

    // A leftover that is a link goes; what it leads to stays.
    const auto kept = folder.getChildFile ("kept.txt");
    ASSERT_TRUE (kept.replaceWithText ("kept"));
    // A relative link named like a leftover, leading to kept.txt.
    ASSERT_EQ (symlink ("kept.txt", folder.getChildFile (".kits.settings.5e.tmp").getFullPathName().toRawUTF8()), 0);

    // Names close to a leftover's but not of its form: another base name, a name that is not
    // hidden, another suffix, upper-case hex or too many digits, no digits or non-hex ones, and
    // the .unreadable and lock names. Every one must survive with its content.
    const juce::StringArray others
    {
        ".other.settings.1a2b3c4d.tmp",     // another file's
        ".kits.settings2.1a2b3c4d.tmp",     // another file's, whose name starts alike
        ".kits.1a2b3c4d.tmp",               // a shorter name's
        "kits.settings.1a2b3c4d.tmp",       // not hidden
        ".kits.settings.1a2b3c4d.tmp~",     // another ending
        ".kits.settings.1a2b3c4d.tmp.bak",
        ".kits.settings.1A2B3C4D.tmp",      // hex as the program never writes it
        ".kits.settings.123456789.tmp",     // more digits than an int has
        ".kits.settings..tmp",
        ".kits.settings.xyz.tmp",
        ".kits.settings.unreadable",
        "kits.settings.unreadable",
        ".Zevo4.lock",
        "Zevo4.lock",
    };

    for (const auto& name : others)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("someone else's"));

    // A folder of the same name is never removed, nor what it holds.
    const auto leftoverFolder = folder.getChildFile (".kits.settings.abc.tmp");
    ASSERT_TRUE (leftoverFolder.createDirectory());
    ASSERT_TRUE (leftoverFolder.getChildFile ("inside").replaceWithText ("inside"));

    ASSERT_TRUE (replaceWith ("new"));

    // The expected listing is the others plus the new target, kept.txt and the folder, so the
    // three hex leftovers and the link named like one are exactly what the write removed.
    auto expected = others;
    expected.addArray ({ "kits.settings", "kept.txt", ".kits.settings.abc.tmp" });
    expected.sort (false);
    EXPECT_EQ (namesIn (folder), expected);
    EXPECT_EQ (kept.loadFileAsString(), "kept");
    EXPECT_EQ (leftoverFolder.getChildFile ("inside").loadFileAsString(), "inside");

    for (const auto& name : others)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "someone else's") << name;

    // Only a write that succeeds clears up: one that fails leaves them.
    const auto again = folder.getChildFile (".kits.settings.77.tmp");
    ASSERT_TRUE (again.replaceWithText ("cut"));
    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (target.createDirectory());
    EXPECT_FALSE (replaceWith ("x"));
    EXPECT_TRUE (again.existsAsFile());
}
#endif
