#include "MultiOutSynth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // JUCE's XML reader recurses once per nesting level and expands the
    // entities of a document type declaration without a bound, so a damaged
    // or hostile block could exhaust the stack. A block is refused before it
    // is parsed when it holds more '<' than a state may have elements, and
    // after, when its tree would hold more than that once every parameter
    // has its child. A saved state holds 44 elements.
    constexpr int maxStateElements = 1000;

    constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!", little-endian

    //==============================================================================
    /** The length of the well-formed UTF-8 sequence at the start of the given
        bytes, or 0 when they do not start with one.
    */
    int utf8SequenceLength (const unsigned char* p, int available)
    {
        const auto lead = p[0];

        if (lead < 0x80)
            return 1;

        int length = 0;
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

        if (length > available || p[1] < low || p[1] > high)
            return 0;

        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return 0;

        return length;
    }

    /** The text of the given bytes up to the first zero byte, with every byte
        that is not part of well-formed UTF-8 read as U+FFFD. JUCE's strings
        step over malformed sequences by their lead byte alone, which can
        carry its XML reader past the end of the text.
    */
    juce::String textFromUtf8 (const char* bytes, int numBytes)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (bytes);
        juce::MemoryOutputStream out ((size_t) numBytes + 1);

        for (int i = 0; i < numBytes && p[i] != 0;)
        {
            if (const auto length = utf8SequenceLength (p + i, numBytes - i))
            {
                out.write (p + i, (size_t) length);
                i += length;
            }
            else
            {
                out.write ("\xef\xbf\xbd", 3);
                ++i;
            }
        }

        return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
    }

    /** The XML text of a block, taken as juce::AudioProcessor::getXmlFromBinary
        takes it, or an empty string when the block is not one of ours.
    */
    juce::String xmlTextOf (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        if (juce::ByteOrder::littleEndianInt (data) != stateMagic)
            return {};

        const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (textLength <= 0)
            return {};

        return textFromUtf8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, textLength));
    }

    /** False for a text whose parsing could run away. */
    bool isSafeToParse (const juce::String& text)
    {
        if (text.contains ("<!DOCTYPE"))
            return false;

        int elementStarts = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            if (p.getAndAdvance() != '<')
                continue;

            const auto next = *p;

            // End tags, comments, CDATA sections and processing instructions open no element.
            if (next != '/' && next != '!' && next != '?' && ++elementStarts > maxStateElements)
                return false;
        }

        return true;
    }

    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        const auto text = xmlTextOf (data, sizeInBytes);

        if (text.isEmpty() || ! isSafeToParse (text))
            return {};

        return juce::parseXML (text);
    }

    /** The number of elements the parameter tree's state holds once the tree
        is installed: its own, and a "PARAM" child for each parameter that
        none of the root's children names. Every tree whose count passes is
        saved as a block that passes again.
    */
    int elementsOnceInstalled (const juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        int count = 0;
        std::vector<juce::ValueTree> pending { tree };

        while (! pending.empty())
        {
            const auto next = pending.back();
            pending.pop_back();
            ++count;

            for (const auto& child : next)
                pending.push_back (child);
        }

        for (auto* parameter : parameters)
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                const bool named = std::any_of (tree.begin(), tree.end(), [&] (const juce::ValueTree& child)
                {
                    return child.getProperty ("id").toString() == ranged->paramID;
                });

                if (! named)
                    ++count;
            }
        }

        return count;
    }

    /** A parameter's "value" that reads as not-a-number would become the
        parameter's value, and JUCE converts such a value to an int when it
        writes it back into the tree. It counts as missing instead, so the
        parameter takes its default.
    */
    void dropValuesThatAreNotNumbers (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterTree)
    {
        for (auto child : tree)
            if (parameterTree.getParameter (child.getProperty ("id").toString()) != nullptr
                 && child.hasProperty ("value") && std::isnan ((double) child.getProperty ("value")))
                child.removeProperty ("value", nullptr);
    }

    //==============================================================================
    /** Reads a note as atoi reads it: leading white space, an optional sign,
        then decimal digits up to the first other character; 0 without digits.
        atoi leaves numbers beyond the int range undefined; they clamp here.
    */
    int readNoteText (const juce::String& text)
    {
        const char* p = text.toRawUTF8();

        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;

        bool negative = false;

        if (*p == '+' || *p == '-')
            negative = (*p++ == '-');

        // One past INT_MAX, so that INT_MIN itself reads exactly.
        constexpr std::int64_t limit = (std::int64_t) INT_MAX + 1;
        std::int64_t magnitude = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            magnitude = juce::jmin (limit, magnitude * 10 + (*p - '0'));

        const auto value = negative ? -magnitude : magnitude;
        return (int) juce::jlimit ((std::int64_t) INT_MIN, (std::int64_t) INT_MAX, value);
    }

    juce::String instAttribute (int track)  { return "inst" + juce::String (track); }
    juce::String noteAttribute (int track)  { return "note" + juce::String (track); }
    const char* const kitAttribute = "disKit";
}

//==============================================================================
void MultiOutSynth::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    std::unique_ptr<juce::XmlElement> xml (state.createXml());

    if (xml == nullptr)
    {
        destData.reset();
        return;
    }

    // Attributes restored from an earlier block are already there and keep
    // their places; only their values change.
    for (int t = 0; t < numTracks; ++t)
    {
        xml->setAttribute (instAttribute (t), trackInst[t]);
        xml->setAttribute (noteAttribute (t), trackNotes[t]);
    }

    xml->setAttribute (kitAttribute, kitLabel.getText());

    copyXmlToBinary (*xml, destData);
}

void MultiOutSynth::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    // A tag differing only in case is still ours. Compared here rather than
    // with hasTagName, which asserts on exactly that case.
    const bool isOurs = xml != nullptr && xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString());
    auto newState = isOurs ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    if (newState.isValid() && elementsOnceInstalled (newState, getParameters()) <= maxStateElements)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            trackInst[t] = xml->getStringAttribute (instAttribute (t));
            setTrackNote (t, readNoteText (xml->getStringAttribute (noteAttribute (t))));
        }

        // Track 1's note alone tells whether the block carried notes at all.
        if (trackNotes[0] == 0)
        {
            for (int t = 0; t < numTracks; ++t)
                setTrackNote (t, defaultNotes[t]);

            for (auto& row : kitNote)
                std::copy (std::begin (defaultNotes), std::end (defaultNotes), std::begin (row));
        }

        const auto kitName = xml->getStringAttribute (kitAttribute);

        dropValuesThatAreNotNumbers (newState, parameters);
        parameters.replaceState (newState);

        kitLabel.setText (kitName, juce::dontSendNotification);
    }

    if (trackInst[0].isNotEmpty())
        trackPlay();
}
