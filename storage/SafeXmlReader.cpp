/*
 * Turns outside bytes into a juce::XmlElement tree. parse first copies the bytes through
 * repairUtf8, which stops at the first zero byte and swaps each byte that does not start
 * well-formed UTF-8 for U+FFFD, then gives that text to a Parser. The Parser makes one forward
 * pass and keeps a stack of open elements instead of recursing. Each stack entry holds its
 * element, its name and its finished children, which are attached to the element only when its end
 * tag is read. Text between tags gathers in pendingText and is flushed as a text element before
 * the next tag. The first failure sets outcome, which parse hands back with the repair flag.
 */
#include "SafeXmlReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
    //==============================================================================
    /** The length of the well-formed UTF-8 sequence at the start of the given
        bytes, or 0 when they do not start with one.
    */
    int utf8SequenceLength (const unsigned char* p, size_t available)
    {
        // Callers pass at least one available byte, so reading the lead is always in range.
        const auto lead = p[0];

        if (lead < 0x80)
            return 1;

        int length = 0;
        // Narrowing the second byte's range per lead rejects overlong forms (E0 needs A0..BF),
        // surrogates (ED stops at 9F) and code points above U+10FFFF (F4 stops at 8F); leads C0,
        // C1 and F5..FF fall to the final else.
        unsigned char low = 0x80, high = 0xbf; // range of the byte after the lead

        if      (lead >= 0xc2 && lead <= 0xdf)  { length = 2; }
        else if (lead == 0xe0)                  { length = 3; low = 0xa0; }
        else if (lead >= 0xe1 && lead <= 0xec)  { length = 3; }
        else if (lead == 0xed)                  { length = 3; high = 0x9f; }
        else if (lead >= 0xee && lead <= 0xef)  { length = 3; }
        else if (lead == 0xf0)                  { length = 4; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  { length = 4; }
        else if (lead == 0xf4)                  { length = 4; high = 0x8f; }
        else                                    { return 0; }

        // The length test comes first, so p[1] is read only when it exists: E2 82 as the last two
        // bytes gives 3 > 2 and 0, and repairUtf8 then replaces E2 and 82 one at a time.
        if ((size_t) length > available || p[1] < low || p[1] > high)
            return 0;

        // Bytes after the second need only be continuation bytes, 80..BF.
        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return 0;

        return length;
    }

    // Callers pass only code points up to 0x10FFFF that are not surrogates; for 0xE9 this appends
    // C3 A9 (0xC0 | 3, then 0x80 | 0x29).
    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    // Only the four XML white-space characters; pendingTextMatters uses this to drop runs of
    // layout between tags.
    bool isSpace (char c)       { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Names are ASCII: what JUCE's reader takes for a name beyond ASCII
    // depends on the C library's locale, and whatever is read here must read
    // back there once it is saved. Within ASCII, a name is what JUCE's reader
    // and writer take for one: letters, digits, '_', '-', ':' and '.', in any
    // order, so that a value such as "<1/>" that JUCE once wrote as an element
    // reads back.
    bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                 || c == '_' || c == ':' || c == '-' || c == '.';
    }

    using Outcome = SafeXmlReader::Outcome;

    //==============================================================================
    /** One pass over the text, with an explicit stack of the open elements.
        Every step moves forward, and every search for a terminator starts
        where the last one ended, so the time is linear in the text.
    */
    class Parser
    {
    public:
        // Keeps a view of the text and a reference to the limits, so both must outlive the Parser,
        // as the locals in parse do.
        Parser (std::string_view textToRead, const SafeXmlReader::Limits& limitsToKeep)
            : text (textToRead), limits (limitsToKeep) {}

        std::unique_ptr<juce::XmlElement> parseDocument()
        {
            if (startsWith ("\xef\xbb\xbf"))
                pos += 3;

            if (! skipMisc())
                return {};

            // A document type before the root counts as beyond the limits; any other "<!" there,
            // such as a CDATA section, is malformed.
            if (startsWith ("<!"))
                return fail (startsWith ("<!DOCTYPE") ? Outcome::beyondLimits : Outcome::malformed);

            // An empty root such as "<a/>" is finished by openElement at once, so the loop below
            // never runs.
            if (! startsWith ("<") || ! openElement())
                return {};

            // Each readContent call stops after one tag, and root is set only when the outermost
            // element closes.
            while (root == nullptr)
                if (! readContent())
                    return {};

            // Anything after the document element is left unread, as JUCE's
            // own reader leaves it.
            outcome = Outcome::parsed;
            // The only place that sets parsed; every early return keeps malformed or the outcome
            // that failed() set.
            return std::move (root);
        }

        // Starts as malformed so that returns without a call to failed(), such as text with no '<'
        // at all, still report malformed.
        Outcome outcome = Outcome::malformed;

    private:
        // The name is a view into text and is compared against the end tag; children wait here,
        // not in element, until that tag.
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;
            std::string_view name;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        std::string_view text;
        size_t pos = 0;
        const SafeXmlReader::Limits& limits;

        std::vector<OpenElement> open;
        std::unique_ptr<juce::XmlElement> root;
        // Counted over the whole document, not per element, against maxElements and maxAttributes.
        int numElements = 0, numAttributes = 0;
        // Views into text, so a name is stored only once however often it appears; the set's size
        // is checked against maxAttributeNames.
        std::unordered_set<std::string_view> attributeNames;

        std::string pendingText;
        // Stays false while the run holds only white space, so such runs between tags add no text
        // element.
        bool pendingTextMatters = false;

        //==============================================================================
        std::nullptr_t fail (Outcome why)    { outcome = why; return nullptr; }
        bool failed (Outcome why)            { outcome = why; return false; }

        bool atEnd() const                   { return pos >= text.size(); }
        char peek() const                    { return atEnd() ? 0 : text[pos]; }
        bool startsWith (std::string_view s) const  { return text.substr (pos, s.size()) == s; }

        void skipSpace()
        {
            while (! atEnd() && isSpace (text[pos]))
                ++pos;
        }

        // Each search starts at pos and leaves pos just past the terminator, so no byte is scanned
        // twice; a missing terminator is malformed.
        bool skipPast (std::string_view terminator)
        {
            const auto found = text.find (terminator, pos);

            if (found == std::string_view::npos)
                return failed (Outcome::malformed);

            pos = found + terminator.size();
            return true;
        }

        /** White space, comments and processing instructions (the XML
            declaration among them).
        */
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();

                if (startsWith ("<!--"))
                {
                    pos += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    pos += 2;

                    if (! skipPast ("?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        // May return an empty view; each caller treats that as malformed.
        std::string_view readName()
        {
            const auto start = pos;

            while (! atEnd() && isNameChar (text[pos]))
                ++pos;

            return text.substr (start, pos - start);
        }

        static juce::String toString (std::string_view s)
        {
            return juce::String::fromUTF8 (s.data(), (int) s.size());
        }

        /** The body of a reference against an entity's name, letter case
            aside as JUCE compares them. A file of long names holds a
            reference for nearly every character: plain ASCII, the usual
            case, is compared in place.
        */
        static bool isNamed (std::string_view body, const char* name)
        {
            // Bodies with non-ASCII bytes take the slower juce::String comparison.
            if (std::any_of (body.begin(), body.end(), [] (char c) { return (unsigned char) c >= 0x80; }))
                return toString (body).equalsIgnoreCase (name);

            const auto length = std::strlen (name);

            if (body.size() != length)
                return false;

            // The names passed are lowercase, so only the body is lowered: "Lt" and "LT" both
            // match "lt".
            for (size_t i = 0; i < length; ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) body[i]) != (juce::juce_wchar) name[i])
                    return false;

            return true;
        }

        /** Reads the reference at '&' into out. */
        bool readReference (std::string& out)
        {
            // The first ';' after '&' ends the body; when it is more than ten bytes away the read
            // fails at once, which bounds what each reference costs.
            const auto semicolon = text.find (';', pos);

            // No reference of ours is longer than "&#x10FFFF;".
            if (semicolon == std::string_view::npos || semicolon - pos > 10)
                return failed (Outcome::malformed);

            // The body leaves out '&' and ';': "&#65;" gives "#65".
            const auto body = text.substr (pos + 1, semicolon - pos - 1);
            pos = semicolon + 1;

            if (isNamed (body, "amp"))   { out += '&';  return true; }
            if (isNamed (body, "lt"))    { out += '<';  return true; }
            if (isNamed (body, "gt"))    { out += '>';  return true; }
            if (isNamed (body, "quot"))  { out += '"';  return true; }
            if (isNamed (body, "apos"))  { out += '\''; return true; }

            // Anything that is not one of the five names must be a character reference, '#' and at
            // least one more byte.
            if (body.size() < 2 || body[0] != '#')
                return failed (Outcome::malformed);

            const bool hex = body[1] == 'x' || body[1] == 'X';
            const auto digits = body.substr (hex ? 2 : 1);

            if (digits.empty())
                return failed (Outcome::malformed);

            juce::uint32 code = 0;

            for (const auto c : digits)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c)
                                      : (c >= '0' && c <= '9' ? c - '0' : -1);

                if (digit < 0)
                    return failed (Outcome::malformed);

                // Because the check follows each digit, code stays at most 0x10FFFF before the
                // next multiply, so it cannot overflow: "&#x110000;" fails at its last digit,
                // where 0x11000 * 16 gives 0x110000.
                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;

                if (code > 0x10ffff)
                    return failed (Outcome::malformed);
            }

            // JUCE writes control characters as references, so any character
            // but the zero and the surrogate halves reads back.
            if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
                return failed (Outcome::malformed);

            appendUtf8 (out, code);
            return true;
        }

        //==============================================================================
        /** At '<' followed by a name: reads the start tag. An empty element is
            complete at once; any other stays open for its content.
        */
        bool openElement()
        {
            // Steps over the '<' that the caller found.
            ++pos;
            const auto name = readName();

            if (name.empty())
                return failed (Outcome::malformed);

            // The depth counts the open ancestors plus this element: with maxDepth 2 the root's
            // child passes (1 + 1) and a grandchild fails (2 + 1).
            if (++numElements > limits.maxElements || (int) open.size() + 1 > limits.maxDepth)
                return failed (Outcome::beyondLimits);

            auto element = std::make_unique<juce::XmlElement> (toString (name));
            int attributesHere = 0;

            for (;;)
            {
                skipSpace();

                // An empty element is complete here and goes straight to its parent's children, or
                // becomes the root.
                if (startsWith ("/>"))
                {
                    pos += 2;
                    return closeElement (std::move (element));
                }

                if (startsWith (">"))
                {
                    ++pos;
                    // Keeps the name view for the end tag, which must match it byte for byte.
                    open.push_back ({ std::move (element), name, {} });
                    return true;
                }

                const auto attributeName = readName();

                if (attributeName.empty())
                    return failed (Outcome::malformed);

                // The tests short-circuit, so a name enters the set only after the per-element and
                // total counts pass, and only its first sighting can raise the set's size.
                if (++attributesHere > limits.maxAttributesPerElement
                     || ++numAttributes > limits.maxAttributes
                     || (attributeNames.insert (attributeName).second && (int) attributeNames.size() > limits.maxAttributeNames))
                    return failed (Outcome::beyondLimits);

                skipSpace();

                if (peek() != '=')
                    return failed (Outcome::malformed);

                ++pos;
                skipSpace();

                // Either quote may open a value, and only the same quote closes it, so the other
                // one inside is kept literally.
                const auto quote = peek();

                if (quote != '"' && quote != '\'')
                    return failed (Outcome::malformed);

                ++pos;
                std::string value;

                // Unlike content, a value keeps '\r' as it is, and '<' inside it is taken as a
                // plain byte.
                for (;;)
                {
                    if (atEnd())
                        return failed (Outcome::malformed);

                    const auto c = text[pos];

                    if (c == quote)
                    {
                        ++pos;
                        break;
                    }

                    if (c == '&')
                    {
                        if (! readReference (value))
                            return false;
                    }
                    else
                    {
                        value += c;
                        ++pos;
                    }
                }

                const auto nameText = toString (attributeName);

                // A name given twice keeps its first value, the one JUCE's
                // own reader lets every reader of the element see.
                if (! element->hasAttribute (nameText))
                    element->setAttribute (juce::Identifier (nameText), juce::String::fromUTF8 (value.data(), (int) value.size()));
            }
        }

        /** Hands a complete element to its parent, or makes it the root. */
        bool closeElement (std::unique_ptr<juce::XmlElement> element)
        {
            // With no element open, this one is the document element, which ends parseDocument's
            // loop.
            if (open.empty())
                root = std::move (element);
            else
                open.back().children.push_back (std::move (element));

            return true;
        }

        void flushText()
        {
            // A run of white space only is dropped, and the buffer is cleared in either case.
            if (pendingTextMatters && ! open.empty())
                open.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size()))));

            pendingText.clear();
            pendingTextMatters = false;
        }

        /** Reads the content of the innermost open element up to the next
            tag, and the tag.
        */
        bool readContent()
        {
            for (;;)
            {
                if (atEnd())
                    return failed (Outcome::malformed);

                const auto c = text[pos];

                if (c == '&')
                {
                    // Only the bytes the reference appends are tested: "&#32;" leaves the run
                    // ignorable, "&amp;" does not.
                    const auto before = pendingText.size();

                    if (! readReference (pendingText))
                        return false;

                    for (auto i = before; i < pendingText.size(); ++i)
                        pendingTextMatters = pendingTextMatters || ! isSpace (pendingText[i]);

                    continue;
                }

                if (c != '<')
                {
                    // Line ends read as one '\n', as JUCE reads them.
                    if (c == '\r')
                    {
                        // "\r\n" and a lone '\r' both become one '\n'.
                        if (pos + 1 < text.size() && text[pos + 1] == '\n')
                            ++pos;

                        pendingText += '\n';
                    }
                    else
                    {
                        pendingText += c;
                        pendingTextMatters = pendingTextMatters || ! isSpace (c);
                    }

                    ++pos;
                    continue;
                }

                // Comments and processing instructions do not flush, so the text on both sides
                // joins one text element.
                if (startsWith ("<!--"))
                {
                    pos += 4;

                    if (! skipPast ("-->"))
                        return false;

                    continue;
                }

                if (startsWith ("<?"))
                {
                    pos += 2;

                    if (! skipPast ("?>"))
                        return false;

                    continue;
                }

                // Flushing before a CDATA section, an end tag or a child keeps the text ahead of
                // them among the children.
                flushText();

                if (startsWith ("<![CDATA["))
                {
                    pos += 9;
                    const auto start = pos;

                    if (! skipPast ("]]>"))
                        return false;

                    // pos is past "]]>", so pos - 3 is where the content ends: for
                    // "<![CDATA[ab]]>" the length is 5 - 3 = 2. The text is taken as it stands,
                    // with no references, and is kept even when it is white space.
                    open.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                        juce::XmlElement::createTextElement (toString (text.substr (start, pos - 3 - start)))));
                    continue;
                }

                if (startsWith ("<!"))
                    return failed (startsWith ("<!DOCTYPE") ? Outcome::beyondLimits : Outcome::malformed);

                if (startsWith ("</"))
                    return readEndTag();

                // Any other '<' must begin a child's start tag; openElement fails when no name
                // follows.
                return openElement();
            }
        }

        bool readEndTag()
        {
            pos += 2;
            const auto name = readName();
            skipSpace();

            // open is never empty here, because readContent runs only while the root is
            // unfinished; white space is allowed before '>'.
            if (peek() != '>' || name != open.back().name)
                return failed (Outcome::malformed);

            ++pos;

            // Moved out before the pop, since pop_back destroys the entry.
            auto finished = std::move (open.back());
            open.pop_back();

            // Prepending is constant time; appending walks the siblings.
            for (auto it = finished.children.rbegin(); it != finished.children.rend(); ++it)
                finished.element->prependChildElement (it->release());

            // The finished element now goes to the element that is open below it, or becomes the
            // root.
            return closeElement (std::move (finished.element));
        }
    };
}

//==============================================================================
std::string SafeXmlReader::repairUtf8 (const void* bytes, size_t numBytes, bool* repaired)
{
    const auto* p = static_cast<const unsigned char*> (bytes);
    std::string out;
    out.reserve (numBytes);
    bool anyRepaired = false;

    // Stops at the first zero byte even when numBytes goes further. A zero is a valid one-byte
    // sequence, so this test is what ends the copy.
    for (size_t i = 0; i < numBytes && p[i] != 0;)
    {
        if (const auto length = utf8SequenceLength (p + i, numBytes - i))
        {
            out.append (reinterpret_cast<const char*> (p + i), (size_t) length);
            i += (size_t) length;
        }
        else
        {
            // Only the bad byte is skipped, and the next one is tried as a new lead: C3 28 gives
            // U+FFFD and then "(".
            out += "\xef\xbf\xbd";
            anyRepaired = true;
            ++i;
        }
    }

    // The flag is written only when asked for, and only after the whole pass.
    if (repaired != nullptr)
        *repaired = anyRepaired;

    return out;
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse (const void* utf8, size_t numBytes,
                                                         const Limits& limits, Result* result)
{
    Result local;
    // A null pointer reads as empty text, so the outcome is malformed.
    const auto text = utf8 != nullptr ? repairUtf8 (utf8, numBytes, &local.encodingRepaired) : std::string();

    // text lives until parse returns and outlasts the Parser that holds views into it; the tree it
    // returns owns its own strings.
    Parser parser (text, limits);
    auto element = parser.parseDocument();
    local.outcome = parser.outcome;

    // Every field of the result is written, even when the parse fails.
    if (result != nullptr)
        *result = local;

    return element;
}
