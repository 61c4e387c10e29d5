#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/**
    The one place where bytes from outside (a state block, the user-kit store)
    become XML.

    JUCE's own reader recurses once per nesting level, expands the entities of
    a document type without a bound, steps over malformed UTF-8 by its lead
    byte alone and appends every child by walking the list of its siblings.
    This reader works without recursion, in time linear in the text, and
    refuses what no file of ours comes near: a nesting, an element count or
    an attribute count beyond the given limits, or a document type
    declaration. The tree it builds is an ordinary juce::XmlElement.

    Bytes that are not well-formed UTF-8 are read as U+FFFD, each one.
*/
class SafeXmlReader final
{
public:
    struct Limits
    {
        int maxDepth;
        int maxElements;
        int maxAttributesPerElement;
        int maxAttributes;
        /** Distinct attribute names: JUCE keeps every one it meets for good. */
        int maxAttributeNames;
    };

    enum class Outcome
    {
        parsed,         ///< a document element was read
        malformed,      ///< the text is not a well-formed document
        beyondLimits    ///< a limit was passed, or the text declares a document type
    };

    struct Result
    {
        Outcome outcome = Outcome::malformed;
        /** True when some bytes were not well-formed UTF-8 and were read as U+FFFD. */
        bool encodingRepaired = false;
    };

    /** Reads a document from UTF-8 bytes, up to the first zero byte or the
        given count. A byte-order mark at the start is skipped. Returns the
        document element, or nothing when the outcome is not parsed.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* utf8, size_t numBytes,
                                                     const Limits& limits, Result* result = nullptr);

    /** The given bytes, up to the first zero byte, with every byte that is
        not part of well-formed UTF-8 replaced by U+FFFD.
    */
    static std::string repairUtf8 (const void* bytes, size_t numBytes, bool* repaired = nullptr);

private:
    SafeXmlReader() = delete;
};
