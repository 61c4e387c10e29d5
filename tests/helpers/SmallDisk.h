#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <sys/statvfs.h>
 #include <cstdlib>
#endif

//==============================================================================
/**
    A disk of a few pages (a tmpfs) mounted over a folder for one test, so that
    a write can run out of room part of the way through. Mounting needs root
    (or the right to mount); where it is refused, whyNot says so and the test
    skips.
*/
class SmallDisk final
{
public:
    explicit SmallDisk (const juce::File& folderToCover, int sizeInPages = 16)
        : folder (folderToCover)
    {
       #if JUCE_WINDOWS
        whyNot = "no tmpfs on Windows";
       #else
        if (! folder.createDirectory())
        {
            whyNot = "cannot make " + folder.getFullPathName();
            return;
        }

        const auto command = "mount -t tmpfs -o size=" + juce::String (sizeInPages * 4) + "k zevo4-small-disk "
                           + folder.getFullPathName().quoted ('\'') + " 2>/dev/null";
        mounted = std::system (command.toRawUTF8()) == 0;

        if (! mounted)
            whyNot = "mounting a tmpfs is not permitted here";
       #endif
    }

    ~SmallDisk()
    {
       #if ! JUCE_WINDOWS
        if (mounted)
            std::system (("umount " + folder.getFullPathName().quoted ('\'')).toRawUTF8());
       #endif
    }

    bool isMounted() const noexcept     { return mounted; }

    /** The bytes still free on the disk. */
    juce::int64 freeBytes() const
    {
       #if JUCE_WINDOWS
        return 0;
       #else
        struct statvfs info {};

        if (statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;

        return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
       #endif
    }

    /** Takes up room with a file of its own until only this much is free
        (a multiple of the page size, 4096 bytes).
    */
    bool fillLeaving (juce::int64 bytesLeft)
    {
        const auto toTake = freeBytes() - bytesLeft;

        if (toTake < 0)
            return false;

        juce::MemoryBlock filler ((size_t) toTake, true);
        filler.fillWith ('x');
        return folder.getChildFile ("filler").appendData (filler.getData(), filler.getSize())
                && freeBytes() == bytesLeft;
    }

private:
    juce::File folder;
    bool mounted = false;

public:
    juce::String whyNot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallDisk)
};
