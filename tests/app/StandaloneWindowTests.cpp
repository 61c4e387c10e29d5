/*
 * Tests that StandaloneWindow::saveStateTo writes the processor's state block to the chosen path
 * byte for byte, returns false when that path cannot take a regular file, and in that case leaves
 * whatever was there untouched. The fixture gives each test a fresh temporary folder. Each test
 * compares the file's bytes with getStateInformation output, then lists the folder to check that
 * nothing else was left beside the target. On Linux, further cases fill a small disk to a set
 * number of free pages, or put FIFOs, device nodes and links to them at the path, and expect a
 * refusal that does not hang.
 */
#include <gtest/gtest.h>

#include "helpers/ProcessorFixture.h"
#include "StandaloneWindow.h"

#include <vector>

#if JUCE_LINUX
 #include "helpers/FileSystemHelpers.h"
 #include <sys/statvfs.h>
#endif

namespace
{
    // Captures the processor's current state as the exact bytes saveStateTo is expected to write,
    // so EXPECT_EQ can compare it with the file's contents.
    juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock data;
        processor.getStateInformation (data);
        return data;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        // A failed load is reported as a test failure but still returns the empty block, so the
        // comparison that follows also fails instead of crashing.
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Lists only direct children, files and folders alike, so a stray temporary file or folder
        // beside the target shows up. The case-sensitive sort makes the comparison with an
        // expected StringArray independent of directory order.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    /** A processor whose state is as large as asked: larger than what is left
        of a nearly full disk, which the real state (under two kilobytes) never is.
    */
    class LargeStateProcessor final : public juce::AudioProcessor
    {
    public:
        // Fills every byte with a repeating pattern of letters, so the state written differs from
        // any earlier state on disk.
        explicit LargeStateProcessor (size_t size) : state (size, false)
        {
            for (size_t i = 0; i < size; ++i)
                state[i] = static_cast<char> ('a' + i % 23);
        }

        using juce::AudioProcessor::processBlock;

        const juce::String getName() const override                  { return "LargeState"; }
        void prepareToPlay (double, int) override                    {}
        void releaseResources() override                             {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        bool acceptsMidi() const override                            { return false; }
        bool producesMidi() const override                           { return false; }
        double getTailLengthSeconds() const override                 { return 0.0; }
        int getNumPrograms() override                                { return 1; }
        int getCurrentProgram() override                             { return 0; }
        void setCurrentProgram (int) override                        {}
        const juce::String getProgramName (int) override             { return {}; }
        void changeProgramName (int, const juce::String&) override   {}
        // Hands out the whole block; the stub overrides above exist only to satisfy the abstract
        // base.
        void getStateInformation (juce::MemoryBlock& data) override  { data = state; }
        void setStateInformation (const void*, int) override         {}

    private:
        juce::MemoryBlock state;
    };

    class StateFileTests : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            // createTempFile only yields an unused name. It is made into a directory here and
            // removed with all its contents in TearDown, before the base fixture's TearDown runs.
            folder = juce::File::createTempFile ("state-file");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            folder.deleteRecursively();
            ProcessorFixture::TearDown();
        }

        /** The processor with a few parameters away from their defaults. */
        void changeState()
        {
            // Moving two parameters to 1.0 makes the state differ from the default one. The
            // full-disk test relies on this through ASSERT_NE (wanted, old).
            setParameter ("pan3", 1.0f);
            setParameter ("ismu7", 1.0f);
        }

        juce::File folder;
    };
}

//==============================================================================
TEST_F (StateFileTests, SavedStateIsReadBackAndRestoresTheSameState)
{
    const auto file = folder.getChildFile ("Festa.state");
    // The existing contents make the save replace a file rather than create one.
    ASSERT_TRUE (file.replaceWithText ("an older state, longer than nothing"));

    changeState();
    const auto saved = stateOf (*processor);
    ASSERT_TRUE (StandaloneWindow::saveStateTo (*processor, file));

    const auto onDisk = bytesOf (file);
    EXPECT_EQ (onDisk, saved);

    MultiOutSynth restored;
    // Loading the bytes into a separate MultiOutSynth and reading its state back checks that the
    // saved block round-trips, not merely that it was copied.
    restored.setStateInformation (onDisk.getData(), static_cast<int> (onDisk.getSize()));
    EXPECT_EQ (stateOf (restored), saved);
    EXPECT_EQ (stateOf (restored), stateOf (*processor));

    // Only the target's name may remain, so any temporary file used while saving must be gone.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Festa.state")) << "something else was left beside the file";
}

TEST_F (StateFileTests, FolderAtThePathIsReportedAndLeftAsItWas)
{
    const auto path = folder.getChildFile ("Festa.state");
    // Puts a non-empty directory at the target path; saveStateTo must return false and neither
    // replace the directory nor touch its contents.
    ASSERT_TRUE (path.createDirectory());
    ASSERT_TRUE (path.getChildFile ("inside.txt").replaceWithText ("kept"));

    EXPECT_FALSE (StandaloneWindow::saveStateTo (*processor, path));

    EXPECT_TRUE (path.isDirectory());
    EXPECT_EQ (path.getChildFile ("inside.txt").loadFileAsString(), "kept");
    EXPECT_EQ (namesIn (path), juce::StringArray ("inside.txt"));
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Festa.state")) << "something was left beside the folder";
}

//==============================================================================
#if JUCE_LINUX
namespace
{
    // Free space is set and measured in units of this many bytes.
    constexpr size_t page = 4096;

    size_t freeBytesOn (const juce::File& folder)
    {
        struct statvfs s {};
        // Returns the space available to an unprivileged writer, f_bavail blocks of f_frsize bytes
        // each. It returns 0 when statvfs fails, which then fails the ASSERT_EQ in the test.
        return ::statvfs (folder.getFullPathName().toRawUTF8(), &s) == 0 ? static_cast<size_t> (s.f_bavail * s.f_frsize) : 0;
    }

    // One full-disk scenario: the free space left, the size of the state to write, and whether the
    // save is expected to succeed.
    struct DiskCase
    {
        const char* what;
        size_t freePages;
        size_t largeStateBytes;     // 0: the processor's own state
        bool fits;
    };

    // Three cases expect a refusal, either a state larger than the space left or no space at all.
    // The fourth expects the processor's own small state to fit in a single free page.
    const DiskCase diskCases[] {
        { "one page left, a state of three pages: cut partway",  1, 3 * page, false },
        { "no room at all, the processor's state",               0, 0,        false },
        { "no room at all, a state of three pages",              0, 3 * page, false },
        { "one page left, the processor's state fits in it",     1, 0,        true  },
    };
}

TEST_F (StateFileTests, FullDiskIsReportedAndTheOldFileKept)
{
    for (const auto& c : diskCases)
    {
        SCOPED_TRACE (c.what);

        // The disk is made anew in each iteration, inside the temporary folder.
        SmallDisk disk (folder.getChildFile ("disk"));

        if (! disk.isMounted())
        {
            GTEST_SKIP() << "mounting a small tmpfs is not permitted here (it needs root)";
        }

        // The old file: a state saved earlier, when there was room.
        const auto file = disk.folder.getChildFile ("Festa.state");
        // Written before the disk is filled, so the check afterwards can tell whether a failed
        // save kept the old bytes.
        ASSERT_TRUE (StandaloneWindow::saveStateTo (*processor, file));
        const auto old = bytesOf (file);
        const auto oldTime = file.getLastModificationTime();

        // Leaves exactly c.freePages pages, and statvfs then confirms it. In the first case 4096
        // bytes are left for a 12288-byte state, so the write must fail partway and the old file
        // must stay.
        ASSERT_TRUE (disk.fillLeaving (c.freePages * page));
        ASSERT_EQ (freeBytesOn (disk.folder), c.freePages * page) << "the disk was not filled as meant";

        changeState();
        LargeStateProcessor large (c.largeStateBytes);
        // A largeStateBytes of 0 selects the fixture's processor, whose state after changeState
        // fits in one page.
        auto& source = c.largeStateBytes > 0 ? static_cast<juce::AudioProcessor&> (large)
                                             : static_cast<juce::AudioProcessor&> (*processor);
        const auto wanted = stateOf (source);
        // Ensures the success and failure outcomes can be told apart by content alone.
        ASSERT_NE (wanted, old);

        const bool saved = StandaloneWindow::saveStateTo (source, file);
        EXPECT_EQ (saved, c.fits);

        const auto now = bytesOf (file);
        // On failure the file must still hold the old bytes, and below its modification time must
        // be unchanged, so it was not rewritten in place either.
        const auto& expected = c.fits ? wanted : old;
        EXPECT_TRUE (now == expected) << "the file holds " << now.getSize() << " bytes, not the "
                                      << expected.getSize() << " of the " << (c.fits ? "new" : "old") << " state";

        if (! c.fits)
        {
            EXPECT_EQ (file.getLastModificationTime(), oldTime);
        }

        // Only the target and the disk's filler may remain on the disk.
        EXPECT_EQ (namesIn (disk.folder), juce::StringArray ("Festa.state", "filler")) << "something was left on the disk";

        // Each case gets a fresh processor, so changeState and the previous save do not carry over
        // into the next case.
        processor = std::make_unique<MultiOutSynth>();
    }
}
TEST_F (StateFileTests, WhatIsNotAFileIsRefusedAndLeftAsItWas)
{
    // A chosen path that is a FIFO or a device, or a link to one: writing
    // into it would block or send the state nowhere, and replacing it would
    // take the node away. Refused, so the user is told.
    const auto fifo = folder.getChildFile ("fifo");
    const auto device = folder.getChildFile ("null");
    // The FIFO is required. A device node may need root, so failing to make one skips the whole
    // test.
    ASSERT_TRUE (makeSpecialFile (fifo, SpecialFile::fifo));

    if (! makeSpecialFile (device, SpecialFile::device))
        GTEST_SKIP() << "cannot make a device node here (it needs root)";

    const auto link = folder.getChildFile ("Festa.state");

    struct Case { const char* what; juce::File path; juce::File end; };

    const Case cases[]
    {
        { "a FIFO", fifo, fifo },
        { "a device node", device, device },
        { "a link to a FIFO", link, fifo },
        { "a link to a device node", link, device },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (link.getFullPathName().toRawUTF8());

        if (c.path == link)
            ASSERT_TRUE (c.end.createSymbolicLink (link, true));

        // Captures the node's identity before the save, so the test can check that it was neither
        // replaced nor removed.
        const auto before = identityOf (c.end);
        // The watchdog watches the FIFO in every case, and the test expects it not to have been
        // needed, so the save must return without waiting on the FIFO.
        FifoWatchdog watchdog (fifo);

        EXPECT_FALSE (StandaloneWindow::saveStateTo (*processor, c.path));
        watchdog.stop();
        EXPECT_FALSE (watchdog.wasNeeded());

        EXPECT_TRUE (identityOf (c.end) == before);
        // In the link cases the link itself must stay beside the two nodes.
        EXPECT_EQ (namesIn (folder), c.path == link ? juce::StringArray ("Festa.state", "fifo", "null")
                                                    : juce::StringArray ("fifo", "null"));
    }
}
#endif
