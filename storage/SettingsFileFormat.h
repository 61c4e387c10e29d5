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

    /** What one settings file may hold, such that whatever is read can be
        written back with the program's own keys at their largest, and
        whatever is written reads back at the next start.

        The program's own keys each have a value of at most a given size;
        every other key (a later version's, say, or an own key whose value
        is larger than that) counts against a number of keys and a size of
        their own. The reader's limits are the sum of the two, and a file
        within them must still hold() the allowance to be read. A save is
        held to the same allowance, so it always reads back, and never grows
        past it by the program's own keys.
    */
    struct Allowance
    {
        /** Each of the program's own keys, and the largest its value may be
            as toXml() writes it, in bytes.
        */
        std::map<juce::String, size_t> ownKeys;
        int maxOtherKeys;
        /** The other keys as toXml() would write them alone, in bytes. */
        size_t maxOtherBytes;
        int maxDepth;           ///< of the XML form, values stored as elements included
        int maxElements;        ///< of the XML form, besides one for each own key

        /** The reader's limits: every own key at its largest, and the other
            keys at theirs.
        */
        Limits readerLimits() const;

        /** True when the other keys among these keep within their count and size. */
        bool holds (const Values& values) const;
    };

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

    /** The bytes that one key and its value add to what toXml() writes. */
    static size_t xmlSizeOf (const juce::String& key, const juce::String& value);

    /** The bytes the value alone takes in what toXml() writes. */
    static size_t xmlSizeOf (const juce::String& value);

    /** The most bytes that one character of a value takes in what toXml()
        writes ("&quot;" for '"').
    */
    static constexpr size_t maxXmlBytesPerCharacter = 6;

private:
    SettingsFileFormat() = delete;
};
