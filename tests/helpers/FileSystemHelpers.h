#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>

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
#endif
