#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
 #include <unistd.h>

 #include <atomic>
 #include <chrono>
 #include <thread>

//==============================================================================
/** Runs a shell command quietly; true when it succeeded. */
inline bool runQuietly (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

inline juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName().replace ("'", "'\\''") + "'";
}

/** A small tmpfs mounted over a folder for the life of the object, to fill
    up as a full disk. Mounting needs root; isMounted() says whether it worked.
*/
struct SmallDisk
{
    explicit SmallDisk (const juce::File& folderToMountOn)
        : folder (folderToMountOn)
    {
        folder.createDirectory();
        mounted = runQuietly ("mount -t tmpfs -o size=64k tmpfs " + quoted (folder));
    }

    ~SmallDisk()
    {
        if (mounted)
            runQuietly ("umount " + quoted (folder));
    }

    bool isMounted() const { return mounted; }

    /** Fills the disk with one file, then leaves the given number of bytes free. */
    bool fillLeaving (size_t freeBytes)
    {
        const auto filler = folder.getChildFile ("filler");
        const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (fd < 0)
            return false;

        char page[4096] {};
        off_t size = 0;

        for (;;)
        {
            const auto n = ::write (fd, page, sizeof (page));

            if (n <= 0)
                break;

            size += n;
        }

        const bool ok = ftruncate (fd, size - (off_t) freeBytes) == 0;
        ::close (fd);
        return ok;
    }

    juce::File folder;
    bool mounted = false;
};

/** Frees a reader blocked on a FIFO: if the watched call has not returned
    within ten seconds, a writer opens the FIFO, so the test fails rather
    than hangs. wasNeeded() says whether it had to.
*/
class FifoWatchdog final
{
public:
    explicit FifoWatchdog (const juce::File& fifoToWatch)
        : fifo (fifoToWatch),
          thread ([this]
          {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

              while (! done && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));

              if (! done)
              {
                  rescued = true;
                  const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

                  if (fd >= 0)
                      ::close (fd);
              }
          })
    {
    }

    ~FifoWatchdog()     { stop(); }

    /** Call once the watched call has returned. */
    void stop()
    {
        done = true;

        if (thread.joinable())
            thread.join();
    }

    bool wasNeeded() const noexcept     { return rescued; }

private:
    juce::File fifo;
    std::atomic<bool> done { false }, rescued { false };
    std::thread thread;
};

/** A folder made immutable (chattr +i) for the life of the object: nothing
    in it can be created, renamed or removed, even by root.
*/
struct ImmutableFolder
{
    explicit ImmutableFolder (const juce::File& f) : folder (f)
    {
        immutable = runQuietly ("chattr +i " + quoted (folder));
    }

    ~ImmutableFolder()
    {
        if (immutable)
            runQuietly ("chattr -i " + quoted (folder));
    }

    bool isImmutable() const { return immutable; }

    juce::File folder;
    bool immutable = false;
};

/** The inode of a path (without following a link), or 0. */
inline ino_t inodeOf (const juce::File& f)
{
    struct stat info {};
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

//==============================================================================
/** What is not a file, made where a test wants it: never a real one under /dev. */
enum class SpecialFile
{
    fifo,
    device      ///< a character device like /dev/null (1, 3)
};

inline const char* nameOf (SpecialFile kind)
{
    return kind == SpecialFile::fifo ? "a FIFO" : "a device node";
}

/** Makes it at the path; false when that is not permitted here (a device
    node needs root).
*/
inline bool makeSpecialFile (const juce::File& f, SpecialFile kind)
{
    const auto* path = f.getFullPathName().toRawUTF8();
    return kind == SpecialFile::fifo ? ::mkfifo (path, 0600) == 0
                                     : ::mknod (path, S_IFCHR | 0600, makedev (1, 3)) == 0;
}

/** What lies at a path (a link not followed), to tell that it was left as it was. */
struct NodeIdentity
{
    mode_t mode = 0;
    ino_t inode = 0;
    dev_t device = 0;

    bool operator== (const NodeIdentity& other) const
    {
        return mode == other.mode && inode == other.inode && device == other.device;
    }
};

inline NodeIdentity identityOf (const juce::File& f)
{
    struct stat info {};

    if (lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return { info.st_mode, info.st_ino, info.st_rdev };
}

inline bool isLinkTo (const juce::File& link, const juce::File& target)
{
    char text[4096];
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text) - 1);

    if (length <= 0)
        return false;

    text[length] = 0;
    return juce::String::fromUTF8 (text, (int) length) == target.getFullPathName();
}

inline bool isRegularFile (const juce::File& f)
{
    return S_ISREG (identityOf (f).mode);
}
#endif
