#include "MultiOutSynth.h"
#include "SafeXmlReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // A saved state holds 44 elements, 103 attributes and 20 attribute
    // names, two levels deep; a block far beyond that is refused before it
    // becomes a tree. The element bound also holds once every parameter has
    // its child (see elementsOnceInstalled), and bounds the depth: JUCE's
    // tree and XML code recurse once per level, which a thousand levels
    // take easily.
    constexpr int maxStateElements = 1000;

    constexpr SafeXmlReader::Limits stateLimits
    {
        maxStateElements,   // depth
        maxStateElements,   // elements
        256,                // attributes of one element
        4000,               // attributes in all
        1000                // distinct attribute names
    };

    constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!", little-endian

    //==============================================================================
    /** The XML of a block, taken as juce::AudioProcessor::getXmlFromBinary
        takes it, or nothing when the block is not one of ours or its text is
        refused.
    */
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        if (juce::ByteOrder::littleEndianInt (data) != stateMagic)
            return {};

        const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (textLength <= 0)
            return {};

        return SafeXmlReader::parse (static_cast<const char*> (data) + 8,
                                     (size_t) juce::jmin (sizeInBytes - 8, textLength),
                                     stateLimits);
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
        writes it back into the tree; an infinite one is no value either. It
        counts as missing instead, so the parameter takes its default.
    */
    void dropValuesThatAreNotNumbers (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterTree)
    {
        for (auto child : tree)
            if (parameterTree.getParameter (child.getProperty ("id").toString()) != nullptr
                 && child.hasProperty ("value") && ! std::isfinite ((double) child.getProperty ("value")))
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
