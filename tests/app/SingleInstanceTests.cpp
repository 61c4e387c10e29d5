#include <gtest/gtest.h>

#include "SingleInstance.h"
#include "helpers/FileSystemHelpers.h"

#include <functional>
#include <memory>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    const juce::String appName = "Zevo4Test";

    /** Folders standing for two users' kits folders. */
    struct Folders
    {
        Folders()
        {
            first.createDirectory();
            second.createDirectory();
        }

        ~Folders()
        {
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

    /** The probe program in another process, run through the given command
        (another account's, say) if any: what it said, and the process itself,
        which holds what it took until it is stopped.
    */
    struct Probe
    {
        explicit Probe (const juce::StringArray& arguments, const juce::StringArray& runThrough = {})
        {
            const auto program = probeProgram();

            if (! program.existsAsFile())
            {
                said = "no probe program at " + program.getFullPathName();
                return;
            }

            auto command = runThrough;
            command.add (program.getFullPathName());
            command.addArray (arguments);

            // Under Wine a start has been seen to fail at once on a busy
            // machine: it is tried again before the test gives up.
            bool started = false;

            for (int attempt = 0; attempt < 3 && ! started; ++attempt)
                started = process.start (command, juce::ChildProcess::wantStdOut);

            if (! started)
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

    /** The guard taken in another process. */
    juce::StringArray guardIn (const juce::File& folder)
    {
        return { appName, folder.getFullPathName() };
    }

   #if ! JUCE_WINDOWS
    //==============================================================================
    /** The account the tests use as "another account": it owns no file here. */
    constexpr uid_t otherAccount = 65534;

    bool canRunAsOtherAccount()
    {
        return geteuid() == 0 && juce::File ("/usr/bin/setpriv").existsAsFile();
    }

    /** Runs a probe as otherAccount. */
    juce::StringArray asOtherAccount()
    {
        return { "/usr/bin/setpriv", "--reuid=" + juce::String ((int) otherAccount),
                 "--regid=" + juce::String ((int) otherAccount), "--clear-groups" };
    }

    /** Another program holding an fcntl lock on a file of its own. */
    juce::StringArray holdingALockOn (const juce::File& file)
    {
        return { "--hold", file.getFullPathName() };
    }

    bool giveTo (const juce::File& f, uid_t account, mode_t mode)
    {
        return chown (f.getFullPathName().toRawUTF8(), account, account) == 0
                && chmod (f.getFullPathName().toRawUTF8(), mode) == 0;
    }

    /** Where JUCE's own interprocess lock puts the lock it would name after
        the folder's path: a file in the machine's /var/tmp, which any account
        can create first, keep from others or lock.
    */
    juce::File sharedLockFileNamedAfter (const juce::File& folder)
    {
        const auto hash = static_cast<juce::uint64> (folder.getFullPathName().hashCode64());
        return juce::File ("/var/tmp").getChildFile (appName + "-" + juce::String::toHexString (static_cast<juce::int64> (hash)).paddedLeft ('0', 16));
    }

    /** Removes a file of the machine's at the end of the test. */
    struct Removed
    {
        ~Removed()    { file.deleteFile(); }
        juce::File file;
    };
   #endif

    /** The system's words for a failure where they are known: on POSIX
        systems (in the C locale the tests run in); elsewhere, any.
    */
    const char* onPosix (const char* words)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (words);
        return "";
       #else
        return words;
       #endif
    }

    /** Every file and folder under a folder, hidden ones too. */
    juce::StringArray namesUnder (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*"))
            names.add (f.getRelativePathFrom (folder));

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, ".*"))
            names.addIfNotAlreadyThere (f.getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }
}

// Read by GoogleTest (found by the argument's type) to print an outcome by its name.
static void PrintTo (SingleInstance::Outcome outcome, std::ostream* out)
{
    *out << (outcome == SingleInstance::Outcome::onlyCopy ? "onlyCopy"
           : outcome == SingleInstance::Outcome::anotherCopyRuns ? "anotherCopyRuns" : "noLock");
}

//==============================================================================
TEST (SingleInstanceTests, OneGuardPerFolderInOneProcess)
{
    Folders folders;

    auto first = std::make_unique<SingleInstance> (appName, folders.first);
    EXPECT_TRUE (first->isOnlyCopy()) << first->getProblem();

    {
        SingleInstance again (appName, folders.first);
        EXPECT_TRUE (again.anotherCopyRuns()) << "a second guard for the same folder was granted";

        SingleInstance otherUser (appName, folders.second);
        EXPECT_TRUE (otherUser.isOnlyCopy()) << "another user's folder was refused";
    }

    // The refused guard, gone, has not let the first one's lock go.
    Probe whileHeld (guardIn (folders.first));
    EXPECT_EQ (whileHeld.said, "refused");

    first.reset();

    SingleInstance afterRelease (appName, folders.first);
    EXPECT_TRUE (afterRelease.isOnlyCopy()) << "the lock was not released when its guard went";
}

TEST (SingleInstanceTests, HeldByAnotherProcessAndNotBeyondIt)
{
    Folders folders;

    {
        Probe holder (guardIn (folders.first));
        ASSERT_EQ (holder.said, "taken");

        SingleInstance sameUser (appName, folders.first);
        EXPECT_TRUE (sameUser.anotherCopyRuns()) << "the folder's lock, held by another process, was granted";

        SingleInstance otherUser (appName, folders.second);
        EXPECT_TRUE (otherUser.isOnlyCopy()) << "another user's folder was refused while the first was held";

        Probe third (guardIn (folders.first));
        EXPECT_EQ (third.said, "refused");
    }

    // The holder was killed, and its lock file is still there: a file left
    // by a copy that ended does not count, only a lock held.
    EXPECT_TRUE (SingleInstance::lockFileIn (folders.first, appName).existsAsFile());

    SingleInstance afterExit (appName, folders.first);
    EXPECT_TRUE (afterExit.isOnlyCopy()) << "the lock outlived the process that held it";
}

TEST (SingleInstanceTests, TheSameFolderByAnotherSpellingIsTheSameLock)
{
    Folders folders;

    struct Spelling
    {
        const char* what;
        std::function<juce::File()> make;
    };

    const Spelling spellings[] =
    {
       #if JUCE_WINDOWS
        { "the path in capitals", [&] { return juce::File (folders.first.getFullPathName().toUpperCase()); } },
       #else
        { "a symbolic link to the folder", [&]
            {
                const auto link = folders.root.getChildFile ("link-to-folder");
                return link.exists() || folders.first.createSymbolicLink (link, false) ? link : juce::File();
            } },
        { "the HOME through a symbolic link", [&]
            {
                const auto link = folders.root.getChildFile ("home-link");
                return link.exists() || folders.root.createSymbolicLink (link, false) ? link.getChildFile ("user-one") : juce::File();
            } },
       #endif
    };

    for (const auto& spelling : spellings)
    {
        SCOPED_TRACE (spelling.what);
        const auto other = spelling.make();
        ASSERT_NE (other, juce::File()) << "could not make the spelling";

        {
            SingleInstance held (appName, folders.first);
            ASSERT_TRUE (held.isOnlyCopy()) << held.getProblem();

            SingleInstance spelledOtherwise (appName, other);
            EXPECT_TRUE (spelledOtherwise.anotherCopyRuns()) << "granted in the same process";
        }

        {
            Probe holder (guardIn (other));
            ASSERT_EQ (holder.said, "taken");

            SingleInstance spelledPlainly (appName, folders.first);
            EXPECT_TRUE (spelledPlainly.anotherCopyRuns()) << "granted while another process held it";
        }
    }
}

TEST (SingleInstanceTests, NoLockForAnotherReasonSaysWhyAndMakesNothing)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& folder)> prepare;
        const char* reason;     // the system's words for it, where they are known
    };

    const Case cases[] =
    {
        { "a file where the folder should be", [] (const juce::File& folder)
            {
                return folder.deleteRecursively() && folder.replaceWithText ("a file");
            }, onPosix ("Not a directory") },
        { "a folder where the lock file should be", [] (const juce::File& folder)
            {
                return SingleInstance::lockFileIn (folder, appName).createDirectory().wasOk();
            }, onPosix ("Is a directory") },
       #if ! JUCE_WINDOWS
        { "a symbolic link where the lock file should be", [] (const juce::File& folder)
            {
                return folder.getSiblingFile ("nowhere").createSymbolicLink (SingleInstance::lockFileIn (folder, appName), false);
            }, "a symbolic link is in its place" },
        { "a FIFO where the lock file should be", [] (const juce::File& folder)
            {
                return mkfifo (SingleInstance::lockFileIn (folder, appName).getFullPathName().toRawUTF8(), 0600) == 0;
            }, "not a regular file" },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Folders folders;
        ASSERT_TRUE (c.prepare (folders.first));
        const auto before = namesUnder (folders.root);

        SingleInstance guard (appName, folders.first);
        EXPECT_EQ (guard.getOutcome(), SingleInstance::Outcome::noLock);
        EXPECT_TRUE (guard.getProblem().contains (SingleInstance::lockFileIn (folders.first, appName).getFullPathName()))
            << guard.getProblem();
        EXPECT_TRUE (guard.getProblem().contains (c.reason)) << guard.getProblem();
        EXPECT_FALSE (guard.getProblem().containsAnyOf ("\r\n")) << "not one line";

        // Nobody holds it, so nobody is taken for a running copy.
        SingleInstance again (appName, folders.first);
        EXPECT_EQ (again.getOutcome(), SingleInstance::Outcome::noLock);

        EXPECT_EQ (namesUnder (folders.root).joinIntoString (", "), before.joinIntoString (", "));
    }
}

#if ! JUCE_WINDOWS
TEST (SingleInstanceTests, AFolderNothingCanBeMadeInGivesNoLock)
{
    Folders folders;
    ImmutableFolder immutable (folders.first);

    if (! immutable.isImmutable())
        GTEST_SKIP() << "chattr +i is not permitted here";

    SingleInstance guard (appName, folders.first);
    EXPECT_EQ (guard.getOutcome(), SingleInstance::Outcome::noLock);
    EXPECT_TRUE (guard.getProblem().contains ("Operation not permitted")) << guard.getProblem();
    EXPECT_EQ (namesUnder (folders.first).joinIntoString (", "), "");
}

TEST (SingleInstanceTests, ALockFileOfAnotherAccountNeitherBlocksNorCountsAsHeld)
{
    if (! canRunAsOtherAccount())
        GTEST_SKIP() << "needs root, to run the guard as another account";

    struct Case
    {
        const char* what;
        mode_t mode;            // of the file put in the folder by root
        bool lockedByRoot;
        const char* reason;
    };

    const Case cases[] =
    {
        { "open to all and locked by its owner", 0666, true,  "it belongs to another account" },
        { "that this account cannot open",       0600, false, "Permission denied" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Folders folders;
        ASSERT_TRUE (giveTo (folders.root, 0, 0755) && giveTo (folders.first, otherAccount, 0700));

        const auto lockFile = SingleInstance::lockFileIn (folders.first, appName);
        std::unique_ptr<Probe> owner;

        if (c.lockedByRoot)
        {
            owner = std::make_unique<Probe> (holdingALockOn (lockFile));
            ASSERT_EQ (owner->said, "held");
        }
        else
        {
            ASSERT_TRUE (lockFile.create());
        }

        ASSERT_TRUE (giveTo (lockFile, 0, c.mode));

        Probe guard (guardIn (folders.first), asOtherAccount());
        EXPECT_TRUE (guard.said.startsWith ("no lock: ")) << guard.said;
        EXPECT_TRUE (guard.said.contains (c.reason)) << guard.said;
    }
}

TEST (SingleInstanceTests, WhateverLiesInVarTmpChangesNothing)
{
    Folders folders;
    const Removed lockedByAnother { sharedLockFileNamedAfter (folders.first) };
    const Removed leftByAnother { sharedLockFileNamedAfter (folders.second) };
    ASSERT_FALSE (lockedByAnother.file.exists() || leftByAnother.file.exists()) << "left by an earlier run";

    // Another program, of another account where the test can run one, holds
    // a lock on a file of its own there.
    {
        Probe other (holdingALockOn (lockedByAnother.file), canRunAsOtherAccount() ? asOtherAccount() : juce::StringArray());
        ASSERT_EQ (other.said, "held");

        SingleInstance guard (appName, folders.first);
        EXPECT_TRUE (guard.isOnlyCopy()) << guard.getProblem();
    }

    // Another account (root, under sudo) left a file there that this one
    // can only read: a guard must not take the file it could not open for a
    // lock of its own.
    if (! canRunAsOtherAccount())
        GTEST_SKIP() << "needs root, to run the guards as another account";

    ASSERT_TRUE (leftByAnother.file.create() && giveTo (leftByAnother.file, 0, 0644));
    ASSERT_TRUE (giveTo (folders.root, 0, 0755) && giveTo (folders.second, otherAccount, 0700));

    Probe first (guardIn (folders.second), asOtherAccount());
    EXPECT_EQ (first.said, "taken");

    Probe second (guardIn (folders.second), asOtherAccount());
    EXPECT_EQ (second.said, "refused") << "two copies of one account ran at once";
}
#endif
