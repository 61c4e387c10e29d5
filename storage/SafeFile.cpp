#include "SafeFile.h"

#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <climits>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    //==============================================================================
    /** The name of a temporary file that replace() writes beside the target:
        the target's name behind a dot, then a random number in hex.
    */
    juce::File newTemporaryFor (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + "."
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
    }

    /** True for a name that newTemporaryFor() could have given for the target. */
    bool isTemporaryName (const juce::String& name, const juce::File& target)
    {
        const auto prefix = "." + target.getFileName() + ".";
        const juce::String suffix (".tmp");

        if (! name.startsWith (prefix) || ! name.endsWith (suffix))
            return false;

        const auto hex = name.substring (prefix.length(), name.length() - suffix.length());
        return hex.length() >= 1 && hex.length() <= 8 && hex.containsOnly ("0123456789abcdef");
    }

   #if JUCE_WINDOWS
    //==============================================================================
    std::wstring widePath (const juce::File& file)
    {
        return file.getFullPathName().toWideCharPointer();
    }

    struct ScopedHandle
    {
        explicit ScopedHandle (HANDLE h) : handle (h) {}
        ~ScopedHandle()     { if (isOpen()) CloseHandle (handle); }
        bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
        HANDLE handle;
    };

    juce::File resolveLinks (const juce::File& file)
    {
        return file;
    }

    bool isPresent (const juce::File& file)   { return file.exists(); }

    enum class Kind { missing, regular, folder, other };

    Kind kindOf (const juce::File& file)
    {
        const auto attributes = GetFileAttributesW (widePath (file).c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Kind::missing;

        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::regular;
    }

    bool isLink (const juce::File&)           { return false; }

    bool removeFileOrLink (const juce::File& file)
    {
        return kindOf (file) == Kind::regular && DeleteFileW (widePath (file).c_str()) != 0;
    }

    bool writeTemporary (const juce::File& target, const void* data, size_t numBytes, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            temporary = newTemporaryFor (target);

            ScopedHandle out (CreateFileW (widePath (temporary).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));

            if (! out.isOpen())
            {
                if (GetLastError() == ERROR_FILE_EXISTS)
                    continue;

                temporary = juce::File();
                return false;
            }

            const auto* p = static_cast<const char*> (data);
            size_t written = 0;

            while (written < numBytes)
            {
                DWORD done = 0;
                const auto chunk = (DWORD) juce::jmin ((size_t) (1 << 20), numBytes - written);

                if (! WriteFile (out.handle, p + written, chunk, &done, nullptr) || done == 0)
                    return false;

                written += done;
            }

            if (! FlushFileBuffers (out.handle))
                return false;

            LARGE_INTEGER size {};

            if (! GetFileSizeEx (out.handle, &size) || (juce::uint64) size.QuadPart != (juce::uint64) numBytes)
                return false;

            // The bytes as the disk gives them back.
            if (SetFilePointer (out.handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
                return false;

            juce::HeapBlock<char> back (juce::jmax ((size_t) 1, numBytes));
            size_t readBack = 0;

            while (readBack < numBytes)
            {
                DWORD done = 0;
                const auto chunk = (DWORD) juce::jmin ((size_t) (1 << 20), numBytes - readBack);

                if (! ReadFile (out.handle, back.get() + readBack, chunk, &done, nullptr) || done == 0)
                    return false;

                readBack += done;
            }

            return numBytes == 0 || std::memcmp (back.get(), data, numBytes) == 0;
        }

        temporary = juce::File();
        return false;
    }

    bool renameOver (const juce::File& from, const juce::File& to)
    {
        return MoveFileExW (widePath (from).c_str(), widePath (to).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool renameToFreeName (const juce::File& from, const juce::File& to)
    {
        return MoveFileExW (widePath (from).c_str(), widePath (to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    }

   #else
    //==============================================================================
    const char* pathOf (const juce::File& file)
    {
        return file.getFullPathName().toRawUTF8();
    }

    /** The file a chain of symbolic links ends at (which may not exist yet),
        so that a write lands in the target's folder and the link stays.
    */
    juce::File resolveLinks (const juce::File& file)
    {
        auto current = file;

        // As many hops as the system itself follows.
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat info {};

            if (lstat (pathOf (current), &info) != 0 || ! S_ISLNK (info.st_mode))
                return current;

            char target[PATH_MAX];
            const auto length = readlink (pathOf (current), target, sizeof (target) - 1);

            if (length <= 0)
                return current;

            target[length] = 0;
            const auto text = juce::String::fromUTF8 (target, (int) length);

            current = text.startsWithChar ('/') ? juce::File (text)
                                                : current.getParentDirectory().getChildFile (text);
        }

        return current;
    }

    bool isPresent (const juce::File& file)
    {
        struct stat info {};
        return lstat (pathOf (file), &info) == 0;
    }

    enum class Kind { missing, regular, folder, other };

    /** What lies at the path itself, a link not followed (so a link that
        is still one after every hop is "other").
    */
    Kind kindOf (const juce::File& file)
    {
        struct stat info {};

        if (lstat (pathOf (file), &info) != 0)
            return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::other;

        return S_ISREG (info.st_mode) ? Kind::regular
             : S_ISDIR (info.st_mode) ? Kind::folder
                                      : Kind::other;
    }

    bool isLink (const juce::File& file)
    {
        struct stat info {};
        return lstat (pathOf (file), &info) == 0 && S_ISLNK (info.st_mode);
    }

    /** Removes a regular file or a link (never what it points at); anything
        else stays.
    */
    bool removeFileOrLink (const juce::File& file)
    {
        struct stat info {};

        if (lstat (pathOf (file), &info) != 0 || ! (S_ISREG (info.st_mode) || S_ISLNK (info.st_mode)))
            return false;

        return ::unlink (pathOf (file)) == 0;
    }

    bool writeAll (int fd, const void* data, size_t numBytes)
    {
        const auto* p = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            const auto n = ::write (fd, p, numBytes);

            if (n < 0 && errno == EINTR)
                continue;

            // A short write is retried with the rest; none at all (a full
            // disk) is failure.
            if (n <= 0)
                return false;

            p += n;
            numBytes -= (size_t) n;
        }

        return true;
    }

    bool readBackMatches (int fd, const void* data, size_t numBytes)
    {
        juce::HeapBlock<char> back (juce::jmax ((size_t) 1, numBytes));
        size_t done = 0;

        while (done < numBytes)
        {
            const auto n = pread (fd, back.get() + done, numBytes - done, (off_t) done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return numBytes == 0 || std::memcmp (back.get(), data, numBytes) == 0;
    }

    bool writeTemporary (const juce::File& target, const void* data, size_t numBytes, juce::File& temporary)
    {
        struct stat old {};
        const bool hadFile = stat (pathOf (target), &old) == 0 && S_ISREG (old.st_mode);

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            temporary = newTemporaryFor (target);

            // Created with the usual bits less the umask, like any new file.
            const int fd = ::open (pathOf (temporary), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);

            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;

                temporary = juce::File();
                return false;
            }

            struct stat written {};

            const bool ok = writeAll (fd, data, numBytes)
                             && fsync (fd) == 0
                             && fstat (fd, &written) == 0
                             && (size_t) written.st_size == numBytes
                             && readBackMatches (fd, data, numBytes)
                             && (! hadFile || fchmod (fd, old.st_mode & 07777) == 0);

            // A close can report a write that failed late (on a network disk).
            return (::close (fd) == 0) && ok;
        }

        temporary = juce::File();
        return false;
    }

    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (pathOf (folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            fsync (fd);
            ::close (fd);
        }
    }

    bool renameOver (const juce::File& from, const juce::File& to)
    {
        if (::rename (pathOf (from), pathOf (to)) != 0)
            return false;

        syncFolder (to.getParentDirectory());
        return true;
    }

    bool renameToFreeName (const juce::File& from, const juce::File& to)
    {
        // A hard link fails rather than replace a name that came into being
        // meanwhile; a file system without links gets a plain rename.
        if (::link (pathOf (from), pathOf (to)) == 0)
        {
            if (::unlink (pathOf (from)) == 0)
            {
                syncFolder (to.getParentDirectory());
                return true;
            }

            ::unlink (pathOf (to));
            return false;
        }

        if (errno == EEXIST || isPresent (to))
            return false;

        return renameOver (from, to);
    }
   #endif

    //==============================================================================
    /** A write cut short (the program killed, the machine off) leaves its
        temporary file behind; the next write that succeeds takes away the
        leftovers of the same target, and nothing else.
    */
    void removeLeftovers (const juce::File& target)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*",
                                                                 juce::File::findFilesAndDirectories))
        {
            const auto& leftover = entry.getFile();

            if (isTemporaryName (leftover.getFileName(), target))
                removeFileOrLink (leftover);
        }
    }
}

//==============================================================================
SafeFile::ReadOutcome SafeFile::read (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

   #if JUCE_WINDOWS
    const auto attributes = GetFileAttributesW (widePath (file).c_str());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ReadOutcome::absent;

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ReadOutcome::folder;

    ScopedHandle in (CreateFileW (widePath (file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));

    if (! in.isOpen())
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ReadOutcome::absent : ReadOutcome::failed;

    if (GetFileType (in.handle) != FILE_TYPE_DISK)
        return ReadOutcome::notRegular;

    LARGE_INTEGER size {};

    if (! GetFileSizeEx (in.handle, &size))
        return ReadOutcome::failed;

    if ((juce::uint64) size.QuadPart > (juce::uint64) maxBytes)
        return ReadOutcome::tooLarge;

    bytes.setSize ((size_t) size.QuadPart);
    size_t done = 0;

    while (done < bytes.getSize())
    {
        DWORD n = 0;

        if (! ReadFile (in.handle, static_cast<char*> (bytes.getData()) + done, (DWORD) (bytes.getSize() - done), &n, nullptr))
            return ReadOutcome::failed;

        if (n == 0)
            break;

        done += n;
    }

    // A file that shrank meanwhile is not the file that was measured.
    if (done != bytes.getSize())
    {
        bytes.reset();
        return ReadOutcome::failed;
    }

    return ReadOutcome::read;
   #else
    struct stat info {};

    if (stat (pathOf (file), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::absent : ReadOutcome::failed;

    // A link to a folder is a link to what is not a file, and can be moved
    // aside like any other; a folder itself stays.
    if (S_ISDIR (info.st_mode))
        return isLink (file) ? ReadOutcome::notRegular : ReadOutcome::folder;

    if (! S_ISREG (info.st_mode))
        return ReadOutcome::notRegular;

    // Without blocking, in case something else took the path since stat:
    // opening a FIFO for reading waits for a writer otherwise.
    const int fd = ::open (pathOf (file), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::absent : ReadOutcome::failed;

    auto outcome = ReadOutcome::read;

    if (fstat (fd, &info) != 0)
        outcome = ReadOutcome::failed;
    else if (S_ISDIR (info.st_mode))
        outcome = isLink (file) ? ReadOutcome::notRegular : ReadOutcome::folder;
    else if (! S_ISREG (info.st_mode))
        outcome = ReadOutcome::notRegular;
    else if ((juce::uint64) info.st_size > (juce::uint64) maxBytes)
        outcome = ReadOutcome::tooLarge;

    if (outcome == ReadOutcome::read)
    {
        // One byte more than measured, to see a file that grew meanwhile.
        const auto expected = (size_t) info.st_size;
        bytes.setSize (expected + 1);
        size_t done = 0;

        while (done < expected + 1)
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, expected + 1 - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
            {
                outcome = ReadOutcome::failed;
                break;
            }

            if (n == 0)
                break;

            done += (size_t) n;
        }

        if (outcome == ReadOutcome::read && done != expected)
            outcome = done > maxBytes ? ReadOutcome::tooLarge : ReadOutcome::failed;

        if (outcome == ReadOutcome::read)
            bytes.setSize (expected);
        else
            bytes.reset();
    }

    ::close (fd);
    return outcome;
   #endif
}

bool SafeFile::replace (const juce::File& file, const void* data, size_t numBytes)
{
    if (file == juce::File() || (data == nullptr && numBytes > 0))
        return false;

    const auto target = resolveLinks (file);

    // Only a regular file is replaced, or a name that holds nothing: a
    // FIFO, a device or a folder, whether at the path or where its links
    // lead, is never written into nor replaced by a file.
    const auto kind = kindOf (target);

    if ((kind != Kind::regular && kind != Kind::missing) || ! target.getParentDirectory().createDirectory())
        return false;

    juce::File temporary;

    if (writeTemporary (target, data, numBytes, temporary) && renameOver (temporary, target))
    {
        removeLeftovers (target);
        return true;
    }

    if (temporary != juce::File())
        temporary.deleteFile();

    return false;
}

juce::File SafeFile::nameForKeptCopy (const juce::File& file)
{
    const auto base = file.getFileName() + ".unreadable";
    auto candidate = file.getSiblingFile (base);

    for (int n = 2; isPresent (candidate); ++n)
        candidate = file.getSiblingFile (base + "-" + juce::String (n));

    return candidate;
}

juce::File SafeFile::moveAside (const juce::File& file)
{
    if (file == juce::File())
        return {};

    // The bytes are what is kept: through a link to a regular file, that
    // file moves, and the link stays for the next write to go through. A
    // link to anything else (a FIFO, a device, a folder, nothing) moves
    // itself, and what it leads to stays untouched.
    auto target = file;

    if (isLink (file))
    {
        const auto end = resolveLinks (file);

        if (kindOf (end) == Kind::regular)
            target = end;
    }
    else if (kindOf (file) == Kind::missing || kindOf (file) == Kind::folder)
    {
        // A folder at the path is never moved: it may hold anything.
        return {};
    }

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto destination = nameForKeptCopy (target);

        if (renameToFreeName (target, destination))
            return destination;

        // Someone took that name meanwhile: try the next free one.
        if (! isPresent (destination) || ! isPresent (target))
            return {};
    }

    return {};
}
