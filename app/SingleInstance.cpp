#include "SingleInstance.h"

#if JUCE_WINDOWS
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#include <map>
#include <vector>

namespace
{
   #if JUCE_WINDOWS
    using NativeFile = HANDLE;
   #else
    using NativeFile = int;
   #endif

    enum class LockResult
    {
        taken,
        heldElsewhere,
        failed
    };

    //==============================================================================
   #if JUCE_WINDOWS
    juce::String describeError (DWORD error)
    {
        wchar_t text[512] = {};
        const auto length = FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, error, 0, text, (DWORD) juce::numElementsInArray (text), nullptr);
        const auto message = juce::String (text, (size_t) length).trim().trimCharactersAtEnd (".");

        return message.isNotEmpty() ? message : "error " + juce::String ((juce::int64) error);
    }

    /** Opens the lock file, making it if it is not there, without keeping any
        other copy from opening it too. On success, identity says which file it
        is and unusable says why it cannot serve, if it cannot; on failure,
        reason says why.
    */
    bool openLockFile (const juce::File& file, NativeFile& opened, juce::String& identity,
                       juce::String& unusable, juce::String& reason)
    {
        opened = CreateFileW (file.getFullPathName().toWideCharPointer(),
                              GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (opened == INVALID_HANDLE_VALUE)
        {
            reason = describeError (GetLastError());
            return false;
        }

        BY_HANDLE_FILE_INFORMATION info {};

        if (! GetFileInformationByHandle (opened, &info))
        {
            reason = describeError (GetLastError());
            CloseHandle (opened);
            return false;
        }

        identity = juce::String::toHexString ((juce::int64) info.dwVolumeSerialNumber) + "-"
                 + juce::String::toHexString ((juce::int64) ((juce::uint64) info.nFileIndexHigh << 32 | info.nFileIndexLow));

        if (GetFileType (opened) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            unusable = "not a regular file";

        return true;
    }

    LockResult lockNow (NativeFile file, juce::String& reason)
    {
        OVERLAPPED start {};

        if (LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start))
            return LockResult::taken;

        const auto error = GetLastError();

        if (error == ERROR_LOCK_VIOLATION)
            return LockResult::heldElsewhere;

        reason = describeError (error);
        return LockResult::failed;
    }

    void closeFile (NativeFile file, bool locked)
    {
        if (locked)
        {
            OVERLAPPED start {};
            UnlockFileEx (file, 0, 1, 0, &start);
        }

        CloseHandle (file);
    }
   #else
    juce::String describeError (int error)
    {
        return juce::String (juce::CharPointer_UTF8 (std::strerror (error)));
    }

    bool openLockFile (const juce::File& file, NativeFile& opened, juce::String& identity,
                       juce::String& unusable, juce::String& reason)
    {
        const auto path = file.getFullPathName();

        // Not through a link: the lock file is the folder's own. Not waiting
        // either, should a FIFO or a device lie in its place.
        do
        {
            opened = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        }
        while (opened < 0 && errno == EINTR);

        if (opened < 0)
        {
            const auto error = errno;
            struct stat info {};

            reason = error == ELOOP && lstat (path.toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode)
                        ? "a symbolic link is in its place"
                        : describeError (error);
            return false;
        }

        struct stat info {};

        if (fstat (opened, &info) != 0)
        {
            reason = describeError (errno);
            ::close (opened);
            return false;
        }

        identity = juce::String::toHexString ((juce::int64) info.st_dev) + "-"
                 + juce::String::toHexString ((juce::int64) info.st_ino);

        // A file that another account put there could be locked by it, and
        // keep this user's program from ever starting. Root may use any: a
        // copy run as root with the user's HOME must meet the user's lock.
        if (! S_ISREG (info.st_mode))
            unusable = "not a regular file";
        else if (info.st_uid != geteuid() && geteuid() != 0)
            unusable = "it belongs to another account";

        return true;
    }

    LockResult lockNow (NativeFile file, juce::String& reason)
    {
        // fcntl's locks, not flock's: NFS passes them on to the server, so
        // two machines sharing one home see each other's.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;

        int result = 0;

        do
        {
            result = fcntl (file, F_SETLK, &whole);
        }
        while (result != 0 && errno == EINTR);

        if (result == 0)
            return LockResult::taken;

        const auto error = errno;

        if (error == EAGAIN || error == EACCES)
            return LockResult::heldElsewhere;

        reason = describeError (error);
        return LockResult::failed;
    }

    void closeFile (NativeFile file, bool)
    {
        // Closing lets every lock of this process on the file go.
        ::close (file);
    }
   #endif

    //==============================================================================
    // The lock files held in this process, by their identity. fcntl's locks
    // belong to the process: a second lock on the same file in the same
    // process is granted at once, and closing any descriptor of the file lets
    // them all go. So a second guard of a held file is refused here, and the
    // descriptor it opened to learn which file it is stays open until the
    // holder lets go. (Windows' locks belong to the handle, but the same
    // bookkeeping does no harm there.)
    struct HeldFile
    {
        NativeFile holder;
        std::vector<NativeFile> alsoOpen;
    };

    juce::CriticalSection heldFilesLock;
    std::map<juce::String, HeldFile> heldFiles;

    void release (const juce::String& identity)
    {
        const juce::ScopedLock sl (heldFilesLock);
        const auto found = heldFiles.find (identity);

        if (found == heldFiles.end())
            return;

        closeFile (found->second.holder, true);

        for (auto file : found->second.alsoOpen)
            closeFile (file, false);

        heldFiles.erase (found);
    }
}

//==============================================================================
SingleInstance::SingleInstance (const juce::String& applicationName, const juce::File& kitsFolder)
    : name (applicationName),
      lockFile (lockFileIn (kitsFolder, applicationName))
{
    // A first start makes the folder; a second finds it there, and the file
    // in it, and so makes nothing.
    kitsFolder.createDirectory();

    const juce::ScopedLock sl (heldFilesLock);

    NativeFile file {};
    juce::String unusable, reason;

    if (! openLockFile (lockFile, file, identity, unusable, reason))
    {
        problem = "could not lock " + lockFile.getFullPathName() + " (" + reason + ")";
        return;
    }

    const auto held = heldFiles.find (identity);

    if (held != heldFiles.end())
    {
        held->second.alsoOpen.push_back (file);
        outcome = Outcome::anotherCopyRuns;
        return;
    }

    if (unusable.isNotEmpty())
    {
        closeFile (file, false);
        problem = "could not lock " + lockFile.getFullPathName() + " (" + unusable + ")";
        return;
    }

    switch (lockNow (file, reason))
    {
        case LockResult::taken:
            heldFiles[identity] = { file, {} };
            outcome = Outcome::onlyCopy;
            juce::MessageManager::getInstance()->registerBroadcastListener (this);
            break;

        case LockResult::heldElsewhere:
            closeFile (file, false);
            outcome = Outcome::anotherCopyRuns;
            break;

        case LockResult::failed:
            closeFile (file, false);
            problem = "could not lock " + lockFile.getFullPathName() + " (" + reason + ")";
            break;
    }
}

SingleInstance::~SingleInstance()
{
    if (outcome != Outcome::onlyCopy)
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->deregisterBroadcastListener (this);

    release (identity);
}

juce::File SingleInstance::lockFileIn (const juce::File& kitsFolder, const juce::String& applicationName)
{
    return kitsFolder.getChildFile (applicationName + ".lock");
}

//==============================================================================
juce::String SingleInstance::showMessage() const
{
    // Named after the file as the system knows it, so that the copy that
    // reached it by another spelling of the path still asks the right one.
    return name + "-" + identity + "/show";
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
