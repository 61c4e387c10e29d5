#include <gtest/gtest.h>

#include "SingleInstance.h"

#include <memory>

namespace
{
    const juce::String appName = "Zevo4Test";

    /** Folders standing for two users' application-data folders. */
    struct Folders
    {
        Folders()
        {
            first.createDirectory();
            second.createDirectory();
        }

        ~Folders()
        {
           #if JUCE_LINUX || JUCE_BSD
            // JUCE keeps its lock files in /var/tmp and never removes them;
            // these names are the test's own.
            for (const auto& f : { first, second })
                juce::File ("/var/tmp").getChildFile (SingleInstance::lockNameFor (appName, f)).deleteFile();
           #endif

            root.deleteRecursively();
        }

        juce::File root { juce::File::createTempFile ("single-instance") };
        juce::File first { root.getChildFile ("user-one") };
        juce::File second { root.getChildFile ("user-two") };
    };

    juce::File probeProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getSiblingFile ("zevo4_single_instance_probe")
                   .withFileExtension (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileExtension());
    }

    /** The guard taken in another process: what it said, and the process
        itself, which holds a taken guard until it is stopped.
    */
    struct Probe
    {
        explicit Probe (const juce::File& folder)
        {
            const auto program = probeProgram();

            if (! program.existsAsFile())
            {
                said = "no probe program at " + program.getFullPathName();
                return;
            }

            if (! process.start (juce::StringArray { program.getFullPathName(), appName, folder.getFullPathName() },
                                 juce::ChildProcess::wantStdOut))
            {
                said = "the probe did not start";
                return;
            }

            // One line, then either the end (refused) or nothing until
            // stopped: read byte by byte, since a read of more waits (on
            // POSIX) until all of it has come or the probe has ended.
            while (! said.containsChar ('\n'))
            {
                char c = 0;

                if (process.readProcessOutput (&c, 1) != 1)
                    break;

                said << juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (c)));
            }

            said = said.trim();
        }

        ~Probe()
        {
            if (process.isRunning())
                process.kill();

            process.waitForProcessToFinish (10000);
        }

        juce::ChildProcess process;
        juce::String said;
    };
}

//==============================================================================
TEST (SingleInstanceTests, OneGuardPerFolderInOneProcess)
{
    Folders folders;

    auto first = std::make_unique<SingleInstance> (appName, folders.first);
    EXPECT_TRUE (first->isOnlyCopy());

    {
        SingleInstance again (appName, folders.first);
        EXPECT_FALSE (again.isOnlyCopy()) << "a second guard for the same folder was granted";

        SingleInstance otherUser (appName, folders.second);
        EXPECT_TRUE (otherUser.isOnlyCopy()) << "another user's folder was refused";
    }

    // The refused guard, gone, has not let the first one's lock go.
    Probe whileHeld (folders.first);
    EXPECT_EQ (whileHeld.said, "refused");

    first.reset();

    SingleInstance afterRelease (appName, folders.first);
    EXPECT_TRUE (afterRelease.isOnlyCopy()) << "the lock was not released when its guard went";
}

TEST (SingleInstanceTests, HeldByAnotherProcess)
{
    Folders folders;

    {
        Probe holder (folders.first);
        ASSERT_EQ (holder.said, "taken");

        SingleInstance sameUser (appName, folders.first);
        EXPECT_FALSE (sameUser.isOnlyCopy()) << "the folder's lock, held by another process, was granted";

        SingleInstance otherUser (appName, folders.second);
        EXPECT_TRUE (otherUser.isOnlyCopy()) << "another user's folder was refused while the first was held";

        Probe third (folders.first);
        EXPECT_EQ (third.said, "refused");
    }

    // The holder has ended: its lock went with it.
    SingleInstance afterExit (appName, folders.first);
    EXPECT_TRUE (afterExit.isOnlyCopy()) << "the lock outlived the process that held it";
}
