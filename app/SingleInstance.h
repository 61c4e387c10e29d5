#pragma once

#include <juce_events/juce_events.h>

#include <functional>

//==============================================================================
/**
    Makes the program run once per user: the first copy holds a lock named
    after the user's application-data folder, and a copy started while it is
    held is told so before it opens anything.

    Per user, not per machine: JUCE's own lock has a name shared by every user
    of the machine (a file in /var/tmp, a "Global\" mutex on Windows), so one
    user's copy would keep another's from starting. Each copy keeps the whole
    kit store and the wrapper's settings in memory and writes them whole, so
    two copies of one user would each erase what the other saved.

    Held from construction until destruction. Create it on the message thread.
*/
class SingleInstance final : private juce::ActionListener
{
public:
    /** Tries to take the lock of the user whose application-data folder this is. */
    SingleInstance (const juce::String& applicationName, const juce::File& userDataFolder);

    ~SingleInstance() override;

    /** True if this object holds the lock: no other copy of this user runs. */
    bool isOnlyCopy() const noexcept                 { return taken; }

    /** For a copy that found the lock held: asks the copy that holds it to
        come to the front. Reaches it only where JUCE can broadcast between
        processes (Windows); elsewhere nothing happens.
    */
    void askRunningCopyToShow() const;

    /** Called on the message thread of the copy that holds the lock whenever
        another copy of the same user asks it to show itself.
    */
    std::function<void()> onAnotherCopyStarted;

    /** The name of the lock, and of the message that asks for it: the
        application's name and a hash of the folder's full path.
    */
    static juce::String lockNameFor (const juce::String& applicationName, const juce::File& userDataFolder);

private:
    void actionListenerCallback (const juce::String& message) override;
    juce::String showMessage() const;

    const juce::String name;
    juce::InterProcessLock lock;
    bool taken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};
