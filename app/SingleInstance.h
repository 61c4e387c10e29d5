#pragma once

#include <juce_events/juce_events.h>

#include <functional>

//==============================================================================
/**
    Makes the program run once per user: the first copy holds the system's own
    file lock (fcntl on Linux and macOS, LockFileEx on Windows) on a file in
    the user's kits folder, and a copy started while it is held is told so
    before it opens anything else.

    Per user, not per machine: each copy keeps the whole kit store and the
    wrapper's settings in memory and writes them whole, so two copies of one
    user would each erase what the other saved, while other users' copies
    touch none of it.

    A lock on the file itself, not on a name made from the folder's path:
    - the folder reached by another spelling (a HOME through a symbolic link,
      say) is the same file and so the same lock;
    - it lies in the user's own folder, where no other account can put a file
      or hold a lock on one (on POSIX systems a file there that belongs to
      another account is not used: see problem());
    - two machines that share one home share the lock too, where the file
      system passes locks on (NFS does);
    - the system releases it with the process, however that ends. The file
      stays: removing it at exit would race with a copy just opening it.

    Only a lock the system granted counts. Where none can be had for another
    reason than a running copy (the folder cannot be made, something other
    than a file of the user's lies at the lock's path, the file system refuses
    locks), the guard says so and the program may run anyway.

    Held from construction until destruction. Create it on the message thread.
*/
class SingleInstance final : private juce::ActionListener
{
public:
    /** Takes the lock of the user whose kits folder this is, making the
        folder and the lock file if they are not there yet.
    */
    SingleInstance (const juce::String& applicationName, const juce::File& kitsFolder);

    ~SingleInstance() override;

    enum class Outcome
    {
        onlyCopy,           /**< This object holds the lock. */
        anotherCopyRuns,    /**< Another copy holds it, in this process or another. */
        noLock              /**< None could be had for another reason: see getProblem(). */
    };

    Outcome getOutcome() const noexcept              { return outcome; }

    /** True if this object holds the lock: no other copy of this user runs. */
    bool isOnlyCopy() const noexcept                 { return outcome == Outcome::onlyCopy; }

    /** True if another copy of this user holds the lock. */
    bool anotherCopyRuns() const noexcept            { return outcome == Outcome::anotherCopyRuns; }

    /** When no lock could be had: one line naming the lock file and the
        reason, for the user to read. Empty otherwise.
    */
    const juce::String& getProblem() const noexcept  { return problem; }

    /** The file whose lock is taken. */
    const juce::File& getLockFile() const noexcept   { return lockFile; }

    /** The lock file in a kits folder: named after the application, so it
        cannot be taken for the store's own files or the temporary and
        set-aside files kept beside them.
    */
    static juce::File lockFileIn (const juce::File& kitsFolder, const juce::String& applicationName);

    /** For a copy that found the lock held: asks the copy that holds it to
        come to the front. Reaches it only where JUCE can broadcast between
        processes (Windows, macOS); elsewhere nothing happens.
    */
    void askRunningCopyToShow() const;

    /** Called on the message thread of the copy that holds the lock whenever
        another copy of the same user asks it to show itself.
    */
    std::function<void()> onAnotherCopyStarted;

private:
    void actionListenerCallback (const juce::String& message) override;
    juce::String showMessage() const;

    const juce::String name;
    const juce::File lockFile;
    Outcome outcome = Outcome::noLock;
    juce::String problem;

    /** The lock file's identity as the system knows it (device and inode,
        or volume and file index), whatever the path's spelling; empty when
        it could not be opened.
    */
    juce::String identity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};
