#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Reading and replacing the user's files so that nothing is lost on the way.

    Only regular files are ever opened (a FIFO or a device at a path would
    block or never end), and a file is replaced only once every new byte has
    reached the disk: a full disk, a read-only folder or a folder at the path
    leaves the old file exactly as it was, and says so.
*/
class SafeFile final
{
public:
    enum class ReadOutcome
    {
        read,           ///< the bytes were read
        absent,         ///< nothing at the path (or a link to nothing)
        folder,         ///< a folder holds the path
        notRegular,     ///< a FIFO, socket or device holds the path: not opened
        tooLarge,       ///< larger than the limit: not read
        failed          ///< a regular file that could not be read whole
    };

    /** Reads a regular file (through any symbolic links) of at most maxBytes,
        without ever blocking on what lies at the path.
    */
    static ReadOutcome read (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes);

    /** Replaces the file's contents with the given bytes: they go to a new file
        beside it, written whole, flushed to the disk and checked, which then
        takes the old one's place by renaming. A symbolic link is written
        through to its target, and stays a link. Returns false, and leaves the
        file byte-identical (or absent, if it was), when any step fails.
        Missing parent folders are created.
    */
    static bool replace (const juce::File& file, const void* data, size_t numBytes);

    /** Where the bytes of a file that could not be read are kept: the first
        free name of "<name>.unreadable", "<name>.unreadable-2" and so on.
    */
    static juce::File nameForKeptCopy (const juce::File& file);

    /** Renames the file to nameForKeptCopy(); returns the new file, or an
        empty juce::File when it could not be moved.
    */
    static juce::File moveAside (const juce::File& file);

private:
    SafeFile() = delete;
};
