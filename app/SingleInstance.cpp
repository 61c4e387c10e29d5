#include "SingleInstance.h"

#if JUCE_WINDOWS
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace
{
    // On POSIX systems JUCE's lock is an fcntl lock on a file, and such locks
    // belong to the process: a second lock of the same name in the same
    // process is granted at once, and releasing it releases the first one
    // too. So the names held in this process are kept here, and a second
    // guard of a held name is refused without touching the file.
    juce::CriticalSection heldNamesLock;
    juce::StringArray heldNames;

    bool claimInProcess (const juce::String& name)
    {
        const juce::ScopedLock sl (heldNamesLock);

        if (heldNames.contains (name))
            return false;

        heldNames.add (name);
        return true;
    }

    void releaseInProcess (const juce::String& name)
    {
        const juce::ScopedLock sl (heldNamesLock);
        heldNames.removeString (name);
    }
}

//==============================================================================
SingleInstance::SingleInstance (const juce::String& applicationName, const juce::File& userDataFolder)
    : name (lockNameFor (applicationName, userDataFolder)),
      lock (name)
{
    if (! claimInProcess (name))
        return;

    taken = lock.enter (0);

    if (! taken)
    {
        releaseInProcess (name);
        return;
    }

    juce::MessageManager::getInstance()->registerBroadcastListener (this);
}

SingleInstance::~SingleInstance()
{
    if (! taken)
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->deregisterBroadcastListener (this);

    lock.exit();
    releaseInProcess (name);
}

juce::String SingleInstance::lockNameFor (const juce::String& applicationName, const juce::File& userDataFolder)
{
    // The path's hash, not the path: the name becomes a file name in a shared
    // folder (POSIX) or a kernel object's name (Windows), both with limits on
    // length and characters.
    const auto hash = static_cast<juce::uint64> (userDataFolder.getFullPathName().hashCode64());
    return applicationName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
             + "-" + juce::String::toHexString (static_cast<juce::int64> (hash)).paddedLeft ('0', 16);
}

//==============================================================================
juce::String SingleInstance::showMessage() const
{
    return name + "/show";
}

void SingleInstance::askRunningCopyToShow() const
{
   #if JUCE_WINDOWS
    // Windows lets only the process the user is working with take the
    // foreground: this copy, just started, hands that right on to the one
    // that holds the lock.
    AllowSetForegroundWindow (ASFW_ANY);
   #endif

    juce::MessageManager::broadcastMessage (showMessage());
}

void SingleInstance::actionListenerCallback (const juce::String& message)
{
    // Every JUCE program of this user receives the broadcasts of every other:
    // only the message naming this lock is meant for this copy.
    if (message == showMessage() && onAnotherCopyStarted != nullptr)
        onAnotherCopyStarted();
}
