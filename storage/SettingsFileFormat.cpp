#include "SettingsFileFormat.h"
#include "SafeFile.h"
#include "SafeXmlReader.h"

#include <zlib.h>

#include <cstring>
#include <string>

namespace
{
    using Condition = SettingsFileFormat::Condition;
    using Contents = SettingsFileFormat::Contents;
    using Limits = SettingsFileFormat::Limits;

    Contents unreadable()   { return { Condition::unreadable, {} }; }

    SafeXmlReader::Limits xmlLimits (const Limits& limits)
    {
        // Every element of ours has a few attributes (an audio setup's device
        // element has the most, about ten).
        return { limits.maxDepth, limits.maxElements, 64, limits.maxElements * 8, 256 };
    }

    //==============================================================================
    /** The form juce::PropertiesFile writes as binary: a little-endian count,
        then that many zero-ended key and value texts, and nothing after them.
    */
    Contents readBinary (const char* data, size_t size, const Limits& limits)
    {
        if (size < 4)
            return unreadable();

        const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (data);

        if (count < 0 || count > limits.maxKeys)
            return unreadable();

        Contents contents;
        contents.condition = Condition::readable;
        size_t pos = 4;

        auto readText = [&] (juce::String& text)
        {
            const auto* start = data + pos;
            const auto* zero = static_cast<const char*> (std::memchr (start, 0, size - pos));

            if (zero == nullptr)
                return false;

            const auto length = (size_t) (zero - start);
            pos += length + 1;

            bool repaired = false;
            const auto utf8 = SafeXmlReader::repairUtf8 (start, length, &repaired);

            if (repaired)
                contents.condition = Condition::repaired;

            text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
            return true;
        };

        for (int i = 0; i < count; ++i)
        {
            juce::String key, value;

            // JUCE writes neither an empty key nor one twice.
            if (! readText (key) || ! readText (value) || key.isEmpty()
                 || ! contents.values.emplace (key, value).second)
                return unreadable();
        }

        if (pos != size)
            return unreadable();

        return contents;
    }

    /** A zlib or gzip stream that ends properly, with nothing after it, and
        unpacks to at most the limit.
    */
    Contents readCompressed (const char* data, size_t size, const Limits& limits)
    {
        z_stream stream {};

        // 15 window bits, plus 32 to take either a zlib or a gzip header.
        if (inflateInit2 (&stream, 15 + 32) != Z_OK)
            return unreadable();

        std::string out;
        out.resize (juce::jmin (limits.maxBytes, (size_t) 65536) + 1);

        stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data));
        stream.avail_in = (uInt) size;
        size_t produced = 0;
        int result = Z_OK;

        for (;;)
        {
            if (produced == out.size())
            {
                if (out.size() > limits.maxBytes)
                    break;

                out.resize (juce::jmin (out.size() * 2, limits.maxBytes + 1));
            }

            stream.next_out = reinterpret_cast<Bytef*> (&out[produced]);
            stream.avail_out = (uInt) (out.size() - produced);
            result = inflate (&stream, Z_NO_FLUSH);
            produced = out.size() - stream.avail_out;

            if (result != Z_OK)
                break;

            // No progress with room left: the input ran out mid-stream.
            if (stream.avail_in == 0 && stream.avail_out > 0)
            {
                result = Z_BUF_ERROR;
                break;
            }
        }

        const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && produced <= limits.maxBytes;
        inflateEnd (&stream);

        if (! whole)
            return unreadable();

        return readBinary (out.data(), produced, limits);
    }

    //==============================================================================
    /** The element as one line of XML, as JUCE's toString writes it with a
        single-line format. That toString itself writes a null pointer as a
        line end for an element that follows text and holds elements, so
        JUCE writes each element here without its children, which keeps the
        escaping JUCE's own. The limit on depth bounds the recursion.
    */
    juce::String singleLineText (const juce::XmlElement& element)
    {
        const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();

        if (element.isTextElement() || element.getNumChildElements() == 0)
            return element.toString (format);

        juce::XmlElement bare (element.getTagName());

        for (int i = 0; i < element.getNumAttributes(); ++i)
            bare.setAttribute (element.getAttributeName (i), element.getAttributeValue (i));

        // "<tag .../>" without its "/>".
        juce::MemoryOutputStream text;
        text << bare.toString (format).dropLastCharacters (2) << ">";

        for (auto* child : element.getChildIterator())
            text << singleLineText (*child);

        text << "</" << element.getTagName() << ">";
        return text.toString();
    }

    Contents readXml (const void* data, size_t size, const Limits& limits)
    {
        SafeXmlReader::Result result;
        const auto xml = SafeXmlReader::parse (data, size, xmlLimits (limits), &result);

        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
            return unreadable();

        Contents contents;
        contents.condition = result.encodingRepaired ? Condition::repaired : Condition::readable;

        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isEmpty())
                continue;

            // A value that was XML itself, as JUCE's writer kept it: a child
            // element, read as JUCE reads it.
            contents.values[name] = e->getFirstChildElement() != nullptr
                                        ? singleLineText (*e->getFirstChildElement())
                                        : e->getStringAttribute ("val");

            if ((int) contents.values.size() > limits.maxKeys)
                return unreadable();
        }

        return contents;
    }

    //==============================================================================
    /** Escapes as JUCE's own writer does for an attribute value. */
    void appendEscaped (std::string& out, const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            switch (c)
            {
                case '&':   out += "&amp;";   break;
                case '"':   out += "&quot;";  break;
                case '\'':  out += "&apos;";  break;
                case '<':   out += "&lt;";    break;
                case '>':   out += "&gt;";    break;

                default:
                    if (c < 32)
                    {
                        out += "&#" + std::to_string ((int) c) + ";";
                    }
                    else
                    {
                        char utf8[8];
                        const auto length = juce::CharPointer_UTF8::getBytesRequiredFor (c);
                        juce::CharPointer_UTF8 (utf8).write (c);
                        out.append (utf8, length);
                    }
                    break;
            }
        }
    }

    const char* const xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    const char* const xmlTail = "</PROPERTIES>\n";

    /** One key as JUCE's writer puts it, its value as an attribute. */
    void appendLine (std::string& out, const juce::String& name, const juce::String& value)
    {
        out += "  <VALUE name=\"";
        appendEscaped (out, name);
        out += "\" val=\"";
        appendEscaped (out, value);
        out += "\"/>\n";
    }
}

//==============================================================================
SettingsFileFormat::Contents SettingsFileFormat::read (const void* data, size_t numBytes, const Limits& limits)
{
    if (data == nullptr || numBytes == 0)
        return { Condition::empty, {} };

    if (numBytes > limits.maxBytes)
        return unreadable();

    const auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 4 && std::memcmp (bytes, "PROP", 4) == 0)
        return readBinary (bytes + 4, numBytes - 4, limits);

    if (numBytes >= 4 && std::memcmp (bytes, "CPRP", 4) == 0)
        return readCompressed (bytes + 4, numBytes - 4, limits);

    return readXml (data, numBytes, limits);
}

SettingsFileFormat::Contents SettingsFileFormat::read (const juce::File& file, const Limits& limits)
{
    juce::MemoryBlock bytes;

    switch (SafeFile::read (file, limits.maxBytes, bytes))
    {
        case SafeFile::ReadOutcome::read:       return read (bytes.getData(), bytes.getSize(), limits);
        case SafeFile::ReadOutcome::absent:     return { Condition::absent, {} };
        case SafeFile::ReadOutcome::folder:     return { Condition::folder, {} };
        case SafeFile::ReadOutcome::notRegular:
        case SafeFile::ReadOutcome::tooLarge:
        case SafeFile::ReadOutcome::failed:
        default:                                break;
    }

    // Whatever is there and could not be read is never written over unkept.
    return unreadable();
}

juce::MemoryBlock SettingsFileFormat::toXml (const Values& values)
{
    std::string out (xmlHead);

    for (const auto& [name, value] : values)
        appendLine (out, name, value);

    out += xmlTail;
    return juce::MemoryBlock (out.data(), out.size());
}

size_t SettingsFileFormat::xmlSizeOf (const juce::String& key, const juce::String& value)
{
    std::string line;
    appendLine (line, key, value);
    return line.size();
}

size_t SettingsFileFormat::xmlSizeOf (const juce::String& value)
{
    std::string text;
    appendEscaped (text, value);
    return text.size();
}

//==============================================================================
SettingsFileFormat::Limits SettingsFileFormat::Allowance::readerLimits() const
{
    size_t ownBytes = 0;

    for (const auto& [key, largest] : ownKeys)
        ownBytes += xmlSizeOf (key, {}) + largest;

    const auto numOwnKeys = (int) ownKeys.size();
    return { maxOtherBytes + ownBytes, maxOtherKeys + numOwnKeys, maxDepth, maxElements + numOwnKeys };
}

bool SettingsFileFormat::Allowance::holds (const Values& values) const
{
    // What the other keys alone would make of a file.
    auto otherBytes = std::strlen (xmlHead) + std::strlen (xmlTail);
    int otherKeys = 0;

    for (const auto& [key, value] : values)
    {
        const auto own = ownKeys.find (key);

        if (own != ownKeys.end() && xmlSizeOf (value) <= own->second)
            continue;

        otherBytes += xmlSizeOf (key, value);

        if (++otherKeys > maxOtherKeys || otherBytes > maxOtherBytes)
            return false;
    }

    return true;
}
