#include "MultiOutSynth.h"
#include "SafeXmlReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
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

    /** JUCE keeps every copy of an attribute that an element names twice:
        the tree then reads the first copy and, when it is saved, writes the
        last. Only the first is kept, the one every reader of the element
        sees, so that what a block restores to is what its save says.
    */
    void keepFirstOfEachProperty (juce::ValueTree& tree)
    {
        std::vector<juce::ValueTree> pending { tree };
        std::unordered_set<const void*> seen;

        while (! pending.empty())
        {
            auto node = pending.back();
            pending.pop_back();

            for (const auto& child : node)
                pending.push_back (child);

            // Identifiers are pooled, so one name is one pointer.
            const auto nameKey = [&node] (int i) -> const void* { return node.getPropertyName (i).getCharPointer().getAddress(); };

            seen.clear();
            bool repeated = false;

            for (int i = 0; i < node.getNumProperties() && ! repeated; ++i)
                repeated = ! seen.insert (nameKey (i)).second;

            if (! repeated)
                continue;

            std::vector<std::pair<juce::Identifier, juce::var>> kept;
            seen.clear();

            for (int i = 0; i < node.getNumProperties(); ++i)
                if (seen.insert (nameKey (i)).second)
                    kept.emplace_back (node.getPropertyName (i), node.getProperty (node.getPropertyName (i)));

            node.removeAllProperties (nullptr);

            for (const auto& [name, value] : kept)
                node.setProperty (name, value, nullptr);
        }
    }

    /** Leaves one "PARAM" child per parameter. JUCE gives a parameter the
        value of the last child naming it, whatever the child's tag, yet
        saves every such child again, so a parameter named twice would be
        saved in two places that disagree. The last child stays, with the tag
        of a parameter's child.
        A "value" that reads as not-a-number counts as missing, so the
        parameter takes its default: JUCE converts such a value to an int
        when it writes it back into the tree. An infinite one is no value
        either.
    */
    void keepOnePlacePerParameter (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterTree)
    {
        const juce::Identifier paramType ("PARAM"), idKey ("id"), valueKey ("value");
        std::unordered_map<juce::String, int> lastPlace;

        const auto parameterNamedBy = [&] (const juce::ValueTree& child) -> juce::String
        {
            const auto id = child.getProperty (idKey).toString();
            return parameterTree.getParameter (id) != nullptr ? id : juce::String();
        };

        for (int i = 0; i < tree.getNumChildren(); ++i)
            if (const auto id = parameterNamedBy (tree.getChild (i)); id.isNotEmpty())
                lastPlace[id] = i;

        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            auto child = tree.getChild (i);
            const auto id = parameterNamedBy (child);

            if (id.isEmpty())
                continue;

            if (lastPlace[id] != i)
            {
                tree.removeChild (i, nullptr);
                continue;
            }

            if (child.hasProperty (valueKey) && ! std::isfinite ((double) child.getProperty (valueKey)))
                child.removeProperty (valueKey, nullptr);

            if (! child.hasType (paramType))
            {
                juce::ValueTree renamed (paramType);
                renamed.copyPropertiesAndChildrenFrom (child, nullptr);
                tree.removeChild (i, nullptr);
                tree.addChild (renamed, i, nullptr);
            }
        }
    }

    /** True when a saved "value" already says exactly the given value: a
        plain decimal number, nothing around it, that reads back as it.
    */
    bool valueTextSays (const juce::var& saved, float value)
    {
        if (saved.isDouble() || saved.isInt() || saved.isInt64())
            return (float) saved == value;

        const auto text = saved.toString();
        auto p = text.getCharPointer();

        if (text.isEmpty() || ! (juce::CharacterFunctions::isDigit (*p) || *p == '-' || *p == '+' || *p == '.'))
            return false;

        const auto read = juce::CharacterFunctions::readDoubleValue (p);
        return p.isEmpty() && std::isfinite (read) && (float) read == value;
    }

    /** Gives every parameter's child in a copy of the state the parameter's
        value. JUCE writes a value into the tree only when it changes, so a
        child added for a parameter that a restored block left out, or one
        whose value text was no number, would be saved without it.
    */
    void writeEveryParameterValue (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameterTree,
                                   const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        const juce::Identifier paramType ("PARAM"), idKey ("id"), valueKey ("value");

        for (auto* parameter : parameters)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr)
                continue;

            const auto value = parameterTree.getRawParameterValue (ranged->paramID)->load();
            auto child = state.getChildWithProperty (idKey, ranged->paramID);

            if (! child.isValid())
            {
                child = juce::ValueTree (paramType);
                child.setProperty (idKey, ranged->paramID, nullptr);
                state.appendChild (child, nullptr);
            }

            if (! child.hasProperty (valueKey) || ! valueTextSays (child.getProperty (valueKey), value))
                child.setProperty (valueKey, value, nullptr);
        }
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
    auto state = parameters.copyState();
    writeEveryParameterValue (state, parameters, getParameters());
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

    if (newState.isValid())
    {
        keepFirstOfEachProperty (newState);
        keepOnePlacePerParameter (newState, parameters);
    }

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

        // A label stalls on a name far longer than anyone types.
        const auto kitName = xml->getStringAttribute (kitAttribute).substring (0, maxKitNameLength);

        parameters.replaceState (newState);

        kitLabel.setText (kitName, juce::dontSendNotification);
    }

    if (trackInst[0].isNotEmpty())
        trackPlay();
}
