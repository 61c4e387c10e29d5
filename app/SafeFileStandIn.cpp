// SafeFile::replace until engine/SafeFile.cpp, which implements the whole of
// SafeFile, is part of the build (CMakeLists.txt leaves this file out then).
// Only replace() is here: the only part of SafeFile that the application
// layer calls.

#include "SafeFile.h"

#include <cstdio>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
   #if ! JUCE_WINDOWS
    // Creates the file, writes all the bytes and flushes them to the disk. It returns true only if
    // every byte was written, synced and the descriptor closed.
    bool writeWhole (const juce::File& file, const void* data, size_t numBytes)
    {
        // O_EXCL fails if anything already lies at the path, including a symbolic link. So this
        // never writes into an existing file.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);

        if (fd < 0)
            return false;

        auto* bytes = static_cast<const char*> (data);
        size_t written = 0;

        // write may take fewer bytes than asked. For example, 10000 bytes taken 4096 at first are
        // finished by a second call that writes 5904 bytes from offset 4096.
        while (written < numBytes)
        {
            const auto n = ::write (fd, bytes + written, numBytes - written);

            if (n < 0 && errno == EINTR)
                continue;

            // A zero return or an error other than EINTR stops the loop. written then falls short,
            // and synced below is false.
            if (n <= 0)
                break;

            written += static_cast<size_t> (n);
        }

        // fsync runs only after a full write, so the bytes are on the disk before the rename can
        // replace the old file. close runs in every case, so the descriptor is never left open.
        const bool synced = written == numBytes && ::fsync (fd) == 0;
        return ::close (fd) == 0 && synced;
    }
   #else
    bool writeWhole (const juce::File& file, const void* data, size_t numBytes)
    {
        juce::FileOutputStream out (file);

        if (out.failedToOpen())
            return false;

        const bool written = out.write (data, numBytes);
        out.flush();
        // The write's own result and the stream's status after the flush must both be good.
        return written && out.getStatus().wasOk();
    }
   #endif

    bool takePlace (const juce::File& temporary, const juce::File& file)
    {
       #if JUCE_WINDOWS
        return temporary.moveFileTo (file);
       #else
        // One rename: the old file stays whole until the new one is there.
        return std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
       #endif
    }
}

// A link is followed, so the link itself stays and the file it points to is replaced. The
// temporary file lies in that file's folder, so the rename stays within one file system.
bool SafeFile::replace (const juce::File& target, const void* data, size_t numBytes)
{
    const auto file = target.isSymbolicLink() ? target.getLinkedTarget() : target;

    if (file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // A hidden sibling name: "state.xml" becomes ".state.xml.new-" followed by the hex of a random
    // 64-bit number.
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".new-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    juce::MemoryBlock check;
    // The steps stop at the first failure. The bytes are read back and compared before takePlace,
    // so a failure leaves the target untouched. The memcmp is skipped at zero bytes.
    const bool ok = writeWhole (temporary, data, numBytes)
                      && temporary.getSize() == static_cast<juce::int64> (numBytes)
                      && temporary.loadFileAsData (check)
                      && check.getSize() == numBytes
                      && (numBytes == 0 || std::memcmp (check.getData(), data, numBytes) == 0)
                      && takePlace (temporary, file);

    // On success the temporary file has already been renamed into place, so it is deleted only on
    // failure.
    if (! ok)
        temporary.deleteFile();

    return ok;
}
