#pragma once

#include <juce_core/juce_core.h>

#include <map>

//==============================================================================
/**
    The bytes of a juce::PropertiesFile, read strictly in each of the forms
    JUCE writes (XML, binary, compressed binary), and written in its XML form.

    A file is taken whole or refused whole: a count that disagrees with the
    bytes, a decompression error, trailing bytes, malformed XML or anything
    beyond the limits make it unreadable, with no key read from it.
*/
class SettingsFileFormat final
{
public:
    enum class Condition
    {
        absent,         ///< no file at the path
        empty,          ///< a file without a byte
        readable,       ///< every key read
        repaired,       ///< every key read, with bytes that were not UTF-8 replaced
        unreadable,     ///< no key read: damaged, not a regular file, or beyond the limits
        folder          ///< a folder holds the path: nothing read, and nothing can be written
    };

    /** Set near what the program itself writes, so that a file far beyond it
        is refused at once rather than read slowly.
    */
    struct Limits
    {
        size_t maxBytes;
        int maxKeys;
        int maxDepth;           ///< of the XML form, values stored as elements included
        int maxElements;        ///< of the XML form
    };

    using Values = std::map<juce::String, juce::String>;

    struct Contents
    {
        Condition condition = Condition::absent;
        Values values;
    };

    static Contents read (const void* data, size_t numBytes, const Limits& limits);

    /** Opens only a regular file (through symbolic links), never blocking. */
    static Contents read (const juce::File& file, const Limits& limits);

    /** The XML form JUCE writes ("PROPERTIES" holding one "VALUE" per key, with
        "name" and "val"), every value as an attribute, read back exactly by
        both read() and JUCE's own juce::PropertiesFile.
    */
    static juce::MemoryBlock toXml (const Values& values);

private:
    SettingsFileFormat() = delete;
};
