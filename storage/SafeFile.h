#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Reading and replacing the user's files so that nothing is lost on the way.

    Only regular files are ever opened (a FIFO or a device at a path would
    block or never end), and a file is replaced only once every new byte has
    reached the disk: a full disk, a read-only folder or a folder at the path
    leaves the old file exactly as it was, and says so. Nothing but a regular
    file, or a name that holds nothing, is ever written or replaced, even
    where a symbolic link leads.
*/
class SafeFile final
{
public:
    enum class ReadOutcome
    {
        read,           ///< the bytes were read
        absent,         ///< nothing at the path (or a link to nothing)
        folder,         ///< a folder holds the path (itself, not through a link)
        notRegular,     ///< a FIFO, socket or device holds the path, or a link leads to one or to a folder: not opened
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
        through to its target, and stays a link; a link to nothing gets its
        target made. Returns false, and leaves the file byte-identical (or
        absent, if it was), when any step fails, and when the path, or the
        end of its links, is anything but a regular file or nothing (a folder,
        a FIFO, a device): that is left as it is. Missing parent folders are
        created.

        Once the bytes are in place, the temporary files that earlier writes
        of the same file left behind (cut short by a kill, say) are removed:
        only names of the form ".<name>.<hex>.tmp" beside the target, and only
        files and links, never folders.
    */
    static bool replace (const juce::File& file, const void* data, size_t numBytes);

    /** Where the bytes of a file that could not be read are kept: the first
        free name of "<name>.unreadable", "<name>.unreadable-2" and so on.
    */
    static juce::File nameForKeptCopy (const juce::File& file);

    /** Renames the file to nameForKeptCopy(); returns the new file, or an
        empty juce::File when it could not be moved. A symbolic link that
        leads to a regular file keeps its place, and that file is renamed
        beside itself; a link that leads anywhere else (a FIFO, a device, a
        folder, nothing) is itself renamed, and what it leads to stays as it
        is. A folder at the path is never moved.
    */
    static juce::File moveAside (const juce::File& file);

private:
    SafeFile() = delete;
};
