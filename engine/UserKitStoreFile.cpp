#include "UserKitStoreFile.h"
#include "SafeXmlReader.h"

#include <cstring>

namespace
{
    // A store of ten kits is a few kilobytes with 171 keys; these bounds are
    // far beyond any store the program writes, and far below what would
    // make the program wait.
    constexpr size_t maxStoreBytes = 32 * 1024 * 1024;

    constexpr SafeXmlReader::Limits storeLimits
    {
        32,         // depth
        250000,     // elements
        256,        // attributes of one element
        600000,     // attributes in all
        1000        // distinct attribute names
    };

    /** JUCE parses every value that looks like XML again when it writes the
        file, with its own recursive reader. A value that reader could not
        survive (a document type, or more '<' than the nesting it can take)
        makes the file unreadable rather than a crash at the next save.
    */
    constexpr int maxAnglesInValue = 1000;

    bool isSafeForJuceToWrite (const juce::String& value)
    {
        if (value.contains ("<!DOCTYPE"))
            return false;

        int angles = 0;

        for (auto p = value.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() == '<' && ++angles > maxAnglesInValue)
                return false;

        return true;
    }

    using Contents = UserKitStoreFile::Contents;
    using Condition = UserKitStoreFile::Condition;

    /** The form juce::PropertiesFile writes as binary: a count, then zero-ended
        key and value texts, read until the count or the bytes run out.
    */
    Contents readBinary (const char* data, size_t size)
    {
        Contents contents;
        contents.condition = Condition::readable;
        size_t pos = 0;

        auto readString = [&]
        {
            const auto* start = data + pos;
            const auto* zero = static_cast<const char*> (std::memchr (start, 0, size - pos));
            const auto length = zero != nullptr ? (size_t) (zero - start) : size - pos;
            pos += zero != nullptr ? length + 1 : length;

            bool repaired = false;
            const auto text = SafeXmlReader::repairUtf8 (start, length, &repaired);

            if (repaired)
                contents.condition = Condition::repaired;

            return juce::String::fromUTF8 (text.data(), (int) text.size());
        };

        int count = 0;

        if (size >= 4)
        {
            count = (int) juce::ByteOrder::littleEndianInt (data);
            pos = 4;
        }

        while (--count >= 0 && pos < size)
        {
            const auto key = readString();
            const auto value = readString();

            if (key.isNotEmpty())
                contents.values[key] = value;
        }

        return contents;
    }

    /** The element as one line of XML, as JUCE's toString writes it with a
        single-line format. That toString itself writes a null pointer as a
        line end for an element that follows text and holds elements, so
        JUCE writes each element here without its children, which keeps the
        escaping JUCE's own. The store's bound on depth bounds the recursion.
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

    Contents readXml (const void* data, size_t size)
    {
        Contents contents;
        SafeXmlReader::Result result;
        const auto xml = SafeXmlReader::parse (data, size, storeLimits, &result);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PROPERTIES"))
        {
            contents.condition = Condition::unreadable;
            return contents;
        }

        contents.condition = result.encodingRepaired ? Condition::repaired : Condition::readable;

        for (auto* e : xml->getChildIterator())
        {
            if (! e->getTagName().equalsIgnoreCase ("VALUE"))
                continue;

            const auto name = e->getStringAttribute ("name");

            if (name.isEmpty())
                continue;

            // A value that was XML itself is kept as a child element.
            contents.values[name] = e->getFirstChildElement() != nullptr
                                        ? singleLineText (*e->getFirstChildElement())
                                        : e->getStringAttribute ("val");
        }

        return contents;
    }

    Contents readCompressed (const char* data, size_t size)
    {
        juce::MemoryInputStream source (data, size, false);
        juce::GZIPDecompressorInputStream unzipped (source);
        juce::MemoryOutputStream out;
        char buffer[65536];

        for (;;)
        {
            const auto n = unzipped.read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            out.write (buffer, (size_t) n);

            if (out.getDataSize() > maxStoreBytes)
                return { Condition::unreadable, {} };
        }

        return readBinary (static_cast<const char*> (out.getData()), out.getDataSize());
    }
}

//==============================================================================
UserKitStoreFile::Contents UserKitStoreFile::read (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return { Condition::empty, {} };

    if (numBytes > maxStoreBytes)
        return { Condition::unreadable, {} };

    const auto* bytes = static_cast<const char*> (data);
    Contents contents;

    if (numBytes >= 4 && std::memcmp (bytes, "PROP", 4) == 0)
        contents = readBinary (bytes + 4, numBytes - 4);
    else if (numBytes >= 4 && std::memcmp (bytes, "CPRP", 4) == 0)
        contents = readCompressed (bytes + 4, numBytes - 4);
    else
        contents = readXml (data, numBytes);

    for (const auto& [key, value] : contents.values)
    {
        if (! isSafeForJuceToWrite (value))
        {
            contents = { Condition::unreadable, {} };
            break;
        }
    }

    return contents;
}

UserKitStoreFile::Contents UserKitStoreFile::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return { Condition::absent, {} };

    if (file.getSize() > (juce::int64) maxStoreBytes)
        return { Condition::unreadable, {} };

    juce::MemoryBlock bytes;

    // A file that is there but cannot be opened is not overwritten either.
    if (! file.loadFileAsData (bytes))
        return { Condition::unreadable, {} };

    return read (bytes.getData(), bytes.getSize());
}

//==============================================================================
UserKitStoreFile::~UserKitStoreFile()
{
    keepUnreadableFileIfDue();
    stopWatching();
}

void UserKitStoreFile::open (juce::ApplicationProperties& settings, const juce::PropertiesFile::Options& options)
{
    keepUnreadableFileIfDue();
    stopWatching();
    settings.closeFiles();

    const auto file = options.getDefaultFile();
    const auto aside = file.getSiblingFile (file.getFileName() + ".opening");

    // A start that ended between the two moves below left the file aside.
    if (aside.existsAsFile() && ! file.exists())
        aside.moveFileTo (file);

    auto contents = read (file);
    condition = contents.condition;

    // Both the user and the all-users settings open this one file, so it is
    // out of their way while they open, and they find nothing to read.
    const bool movedAside = file.existsAsFile() && ! aside.exists() && file.moveFileTo (aside);
    const bool juceMayReadIt = condition == Condition::empty || condition == Condition::readable;

    if (movedAside || ! file.existsAsFile() || juceMayReadIt)
    {
        settings.setStorageParameters (options);
    }
    else
    {
        // The file can be neither moved nor read safely: the kits of this
        // run live in memory only, and the file stays as it is.
        auto elsewhere = options;
        elsewhere.folderName = file.getParentDirectory().getNonexistentChildFile ("unavailable", {}, false).getFullPathName();
        elsewhere.doNotSave = true;
        settings.setStorageParameters (elsewhere);
    }

    auto* store = settings.getUserSettings();

    if (movedAside)
        aside.moveFileTo (file);

    if (store == nullptr)
        return;

    if (movedAside || ! juceMayReadIt)
        store->getAllProperties().addMap (contents.values);

    if ((condition == Condition::unreadable || condition == Condition::repaired) && file.existsAsFile())
    {
        unreadableFile = file;
        watched = store;
        watched->addChangeListener (this);
    }
}

juce::File UserKitStoreFile::nameForKeptCopy (const juce::File& storeFile)
{
    const auto base = storeFile.getFileName() + ".unreadable";
    auto candidate = storeFile.getSiblingFile (base);

    for (int n = 2; candidate.exists(); ++n)
        candidate = storeFile.getSiblingFile (base + "-" + juce::String (n));

    return candidate;
}

void UserKitStoreFile::keepUnreadableFileIfDue()
{
    if (watched == nullptr || ! watched->needsToBeSaved())
        return;

    if (! unreadableFile.existsAsFile() || unreadableFile.copyFileTo (nameForKeptCopy (unreadableFile)))
    {
        stopWatching();
        return;
    }

    // No copy, no write: the kits stay in memory and the file as it is.
    watched->setNeedsToBeSaved (false);
}

void UserKitStoreFile::changeListenerCallback (juce::ChangeBroadcaster*)
{
    keepUnreadableFileIfDue();
}

void UserKitStoreFile::stopWatching()
{
    if (watched != nullptr)
        watched->removeChangeListener (this);

    watched = nullptr;
    unreadableFile = juce::File();
}
