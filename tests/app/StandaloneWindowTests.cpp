#include <gtest/gtest.h>

#include "helpers/ProcessorFixture.h"
#include "StandaloneWindow.h"

#include <vector>

#if JUCE_LINUX
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/statvfs.h>
 #include <unistd.h>
#endif

namespace
{
    juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock data;
        processor.getStateInformation (data);
        return data;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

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
    ASSERT_TRUE (file.replaceWithText ("an older state, longer than nothing"));

    changeState();
    const auto saved = stateOf (*processor);
    ASSERT_TRUE (StandaloneWindow::saveStateTo (*processor, file));

    const auto onDisk = bytesOf (file);
    EXPECT_EQ (onDisk, saved);

    MultiOutSynth restored;
    restored.setStateInformation (onDisk.getData(), static_cast<int> (onDisk.getSize()));
    EXPECT_EQ (stateOf (restored), saved);
    EXPECT_EQ (stateOf (restored), stateOf (*processor));

    EXPECT_EQ (namesIn (folder), juce::StringArray ("Festa.state")) << "something else was left beside the file";
}

TEST_F (StateFileTests, FolderAtThePathIsReportedAndLeftAsItWas)
{
    const auto path = folder.getChildFile ("Festa.state");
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
    constexpr size_t page = 4096;

    /** A 64 KiB file system of the test's own, mounted only while it lives. */
    struct SmallDisk
    {
        explicit SmallDisk (const juce::File& mountPoint) : dir (mountPoint)
        {
            dir.createDirectory();
            juce::ChildProcess mount;

            if (! mount.start (juce::StringArray { "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.getFullPathName() },
                               juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            {
                reason = "mount could not be started";
                return;
            }

            const auto output = mount.readAllProcessOutput().trim();
            mount.waitForProcessToFinish (30000);
            mounted = mount.getExitCode() == 0;

            if (! mounted)
                reason = "mounting a tmpfs is not permitted here (mount: " + output + ")";
        }

        ~SmallDisk()
        {
            if (mounted)
            {
                juce::ChildProcess umount;

                if (umount.start (juce::StringArray { "umount", dir.getFullPathName() }))
                    umount.waitForProcessToFinish (30000);
            }
        }

        /** Fills the disk with one file, then frees freePages pages of it. */
        bool fillLeaving (size_t freePages)
        {
            const auto filler = dir.getChildFile ("filler");
            const auto fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            if (fd < 0)
                return false;

            std::vector<char> block (page, 'x');
            off_t size = 0;

            for (;;)
            {
                const auto n = ::write (fd, block.data(), block.size());

                if (n <= 0)
                    break;

                size += n;
            }

            const bool full = errno == ENOSPC;
            const bool freed = ::ftruncate (fd, size - static_cast<off_t> (freePages * page)) == 0;
            ::close (fd);
            return full && freed && freeBytes() == freePages * page;
        }

        size_t freeBytes() const
        {
            struct statvfs s {};
            return ::statvfs (dir.getFullPathName().toRawUTF8(), &s) == 0 ? static_cast<size_t> (s.f_bavail * s.f_frsize) : 0;
        }

        juce::File dir;
        bool mounted = false;
        juce::String reason;
    };

    struct DiskCase
    {
        const char* what;
        size_t freePages;
        size_t largeStateBytes;     // 0: the processor's own state
        bool fits;
    };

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

        SmallDisk disk (folder.getChildFile ("disk"));

        if (! disk.mounted)
        {
            GTEST_SKIP() << disk.reason;
        }

        // The old file: a state saved earlier, when there was room.
        const auto file = disk.dir.getChildFile ("Festa.state");
        ASSERT_TRUE (StandaloneWindow::saveStateTo (*processor, file));
        const auto old = bytesOf (file);
        const auto oldTime = file.getLastModificationTime();

        ASSERT_TRUE (disk.fillLeaving (c.freePages)) << "could not leave " << c.freePages << " page(s) free";

        changeState();
        LargeStateProcessor large (c.largeStateBytes);
        auto& source = c.largeStateBytes > 0 ? static_cast<juce::AudioProcessor&> (large)
                                             : static_cast<juce::AudioProcessor&> (*processor);
        const auto wanted = stateOf (source);
        ASSERT_NE (wanted, old);

        const bool saved = StandaloneWindow::saveStateTo (source, file);
        EXPECT_EQ (saved, c.fits);
        EXPECT_EQ (bytesOf (file), c.fits ? wanted : old);

        if (! c.fits)
        {
            EXPECT_EQ (file.getLastModificationTime(), oldTime);
        }

        EXPECT_EQ (namesIn (disk.dir), juce::StringArray ("Festa.state", "filler")) << "something was left on the disk";

        processor = std::make_unique<MultiOutSynth>();
    }
}
#endif
