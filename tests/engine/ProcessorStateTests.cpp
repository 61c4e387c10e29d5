/*
 * Checks how the processor saves and restores its state. A saved block is four fixed bytes, a
 * little-endian length, one line of XML and a zero byte. The root element carries eight inst/note
 * attribute pairs and the kit label, with one PARAM child per parameter. Helpers save and restore
 * blocks, build blocks by hand from bytes, text or XML, and take a Snapshot of tables, kit rows,
 * label, sound pointers and parameter values before and after each restore. Refused blocks must
 * leave the state unchanged, though the trackPlay reload still runs when the first key is present.
 */
#include "helpers/ProcessorFixture.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int numTracks = MultiOutSynth::numTracks;

    // A fresh processor's notes per track; when a restore falls back to defaults, the kit rows
    // take these values too.
    const int defaultNotes[numTracks] { 36, 38, 40, 41, 43, 45, 47, 48 };
    const char* const defaultKeys[numTracks] { "Surdo", "Bdrum", "Tamb", "PanL", "PanHi", "Shaker", "Cuica1", "Cuica2" };

    // A label carrying XML-special characters and bytes outside ASCII, so escaping and encoding
    // must survive a save and restore.
    const juce::String festaLabel = juce::CharPointer_UTF8 ("Festa <&> \"\xc3\x87\"");

    // The folder named by the build's source-directory macro; the kept data files are read from
    // below it.
    juce::File sourceFolder()
    {
        return juce::File (ZEVO4_TESTS_SOURCE_DIR);
    }

    //==============================================================================
    juce::MemoryBlock save (MultiOutSynth& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (MultiOutSynth& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** A block laid out by hand: magic, length field, text bytes, zero byte. */
    juce::MemoryBlock makeBlockFromBytes (const void* text, size_t numBytes)
    {
        // The layout totals 4 + 4 + n + 1 bytes. The length field holds only n, the text bytes,
        // which JUCE's writeInt stores little-endian.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) numBytes);
        out.write (text, numBytes);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock makeBlock (const juce::String& xmlText)
    {
        // The length is in UTF-8 bytes, not characters, so text outside ASCII is counted
        // correctly.
        return makeBlockFromBytes (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    }

    juce::MemoryBlock makeBlock (const juce::XmlElement& xml)
    {
        // Single-line output, the form FreshSaveHasTheBlockLayout expects of a saved block.
        return makeBlock (xml.toString (juce::XmlElement::TextFormat().singleLine()));
    }

    /** The text between the length field and the final zero byte. */
    juce::String textOf (const juce::MemoryBlock& block)
    {
        // Fewer than 9 bytes cannot hold the header and the final zero.
        if (block.getSize() < 9)
            return {};

        // The length field is not consulted: a 59-byte block gives the 50 bytes from offset 8 up
        // to the last byte.
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    std::unique_ptr<juce::XmlElement> parseBlock (const juce::MemoryBlock& block)
    {
        return juce::parseXML (textOf (block));
    }

    /** The XML of a saved block, for a test to edit and pack again. */
    std::unique_ptr<juce::XmlElement> savedXml (MultiOutSynth& p)
    {
        auto xml = parseBlock (save (p));
        // A function returning a value cannot use ASSERT, so callers check for null again.
        EXPECT_NE (xml, nullptr);
        return xml;
    }

    //==============================================================================
    /** Everything the state covers, and what the reload through trackPlay changes. */
    struct Snapshot
    {
        // Sound pointers show whether a reload made new sounds. Play notes and button texts show
        // what the reload set. Values hold each ranged parameter's normalised value by ID.
        explicit Snapshot (MultiOutSynth& p)
        {
            for (int t = 0; t < numTracks; ++t)
            {
                trackInst.add (p.trackInst[t]);
                trackNotes.push_back (p.trackNotes[t]);
                playNotes.push_back (p.playNoteOf (t));
                buttonTexts.add (p.trackButtons[t].getButtonText());
                sounds.push_back (p.sounds[t].get());
            }

            for (auto& row : p.kitNote)
                kitNotes.emplace_back (std::begin (row), std::end (row));

            label = p.kitLabel.getText();

            for (auto* parameter : p.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    values[ranged->paramID] = ranged->getValue();
        }

        juce::StringArray trackInst, buttonTexts;
        std::vector<int> trackNotes, playNotes;
        std::vector<std::vector<int>> kitNotes;
        std::vector<const void*> sounds;
        juce::String label;
        std::map<juce::String, float> values;
    };

    /** The tables, label and parameters; the saved-kit notes are not part of a state. */
    void expectSameState (const Snapshot& actual, const Snapshot& expected)
    {
        // Sounds, play notes, button texts and kit rows are left out here; callers that care about
        // the reload compare them on their own.
        EXPECT_EQ (actual.trackInst, expected.trackInst);
        EXPECT_EQ (actual.trackNotes, expected.trackNotes);
        EXPECT_EQ (actual.label, expected.label);
        // Equal sizes come first, so a missing ID is reported as a count mismatch before the
        // lookups.
        ASSERT_EQ (actual.values.size(), expected.values.size());

        for (const auto& [id, value] : expected.values)
            EXPECT_FLOAT_EQ (actual.values.at (id), value) << id;
    }

    bool allSoundsReplaced (const Snapshot& before, const Snapshot& after)
    {
        // A single track keeping its old sound makes this false.
        for (int t = 0; t < numTracks; ++t)
            if (after.sounds[(size_t) t] == before.sounds[(size_t) t])
                return false;

        return true;
    }

    bool noSoundReplaced (const Snapshot& before, const Snapshot& after)
    {
        return before.sounds == after.sounds;
    }

    /** A saved block names every parameter exactly once, each with the
        value the parameter holds, so that restoring it gives back the same
        values whatever the restored block looked like.
    */
    void expectEveryParameterSavedOnceWithItsValue (const juce::MemoryBlock& saved, MultiOutSynth& p)
    {
        // The saved value is compared in plain units, as convertFrom0to1 gives them.
        const auto xml = parseBlock (saved);
        ASSERT_NE (xml, nullptr);

        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (ranged, nullptr);

            int places = 0;

            // Every child is searched whatever its tag, so an element of another tag with the same
            // id also counts against the once rule.
            for (auto* child : xml->getChildIterator())
            {
                if (child->getStringAttribute ("id") != ranged->paramID)
                    continue;

                ++places;
                EXPECT_TRUE (child->hasTagName ("PARAM")) << ranged->paramID;
                ASSERT_TRUE (child->hasAttribute ("value")) << ranged->paramID;
                EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"),
                                 ranged->convertFrom0to1 (ranged->getValue())) << ranged->paramID;
            }

            EXPECT_EQ (places, 1) << ranged->paramID;
        }
    }

    //==============================================================================
    /** Moves every table, the label and every parameter away from the defaults. */
    void customise (MultiOutSynth& p, int firstNote = 50, const juce::String& label = festaLabel)
    {
        const char* const keys[numTracks] { "Pand1", "Conga1", "Agogo2", "Snare", "Clave", "Guiro", "Timbal", "Crash" };

        for (int t = 0; t < numTracks; ++t)
        {
            p.trackInst[t] = keys[t];
            p.setTrackNote (t, firstNote + t);
        }

        // 70 matches no default note, so a kit row reset to defaults is visible.
        for (auto& row : p.kitNote)
            std::fill (std::begin (row), std::end (row), 70);

        p.kitLabel.setText (label, juce::dontSendNotification);
        // The reload runs before the parameters change, so the tables are applied by trackPlay
        // just as a user's recall would apply them.
        p.trackPlay();

        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.75f : 0.25f);
    }
}

//==============================================================================
using ProcessorStateTest = ProcessorFixture;

TEST_F (ProcessorStateTest, FreshSaveHasTheBlockLayout)
{
    const auto block = save (*processor);
    // More than 9 bytes means at least one byte of text.
    ASSERT_GT (block.getSize(), 9u);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);

    // The four length bytes are read little-endian.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8)
                      | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // One line, no zero byte inside, the declaration and one blank first.
    const std::string text (reinterpret_cast<const char*> (bytes) + 8, block.getSize() - 9);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    // rfind from position 0 is a starts-with test: the text begins with the declaration, one space
    // and the root tag.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Zevo4 ", 0), 0u) << text;
}

TEST_F (ProcessorStateTest, FreshSaveHoldsTheTablesLabelAndParameters)
{
    const auto xml = parseBlock (save (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Zevo4");

    // 17 attributes: eight inst, eight note and the label.
    ASSERT_EQ (xml->getNumAttributes(), 17);

    for (int t = 0; t < numTracks; ++t)
    {
        // inst and note alternate track by track, inst at even indices and note at odd ones.
        EXPECT_EQ (xml->getAttributeName (2 * t), "inst" + juce::String (t));
        EXPECT_EQ (xml->getAttributeValue (2 * t), defaultKeys[t]);
        EXPECT_EQ (xml->getAttributeName (2 * t + 1), "note" + juce::String (t));
        EXPECT_EQ (xml->getAttributeValue (2 * t + 1), juce::String (defaultNotes[t]));
    }

    EXPECT_EQ (xml->getAttributeName (16), "disKit");
    EXPECT_EQ (xml->getAttributeValue (16), "Samba Lento");

    std::map<juce::String, float> defaults;

    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            defaults[ranged->paramID] = ranged->convertFrom0to1 (ranged->getDefaultValue());

    // 43 ranged parameters, and one child each.
    ASSERT_EQ (defaults.size(), 43u);
    EXPECT_EQ (xml->getNumChildElements(), 43);

    std::map<juce::String, float> saved;

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
        // A duplicated id would collapse in the map; the size check after the loop catches it.
        saved[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
    }

    ASSERT_EQ (saved.size(), defaults.size());

    for (const auto& [id, value] : defaults)
    {
        ASSERT_EQ (saved.count (id), 1u) << id;
        EXPECT_FLOAT_EQ (saved[id], value) << id;
    }
}

TEST_F (ProcessorStateTest, SaveHoldsTheCurrentValues)
{
    customise (*processor);
    const auto xml = parseBlock (save (*processor));
    ASSERT_NE (xml, nullptr);

    for (int t = 0; t < numTracks; ++t)
    {
        EXPECT_EQ (xml->getStringAttribute ("inst" + juce::String (t)), processor->trackInst[t]);
        // 50 + t comes from customise's default first note.
        EXPECT_EQ (xml->getStringAttribute ("note" + juce::String (t)), juce::String (50 + t));
    }

    EXPECT_EQ (xml->getStringAttribute ("disKit"), festaLabel);

    for (auto* child : xml->getChildIterator())
    {
        // Every saved id must name an existing parameter.
        auto* parameter = processor->parameters.getParameter (child->getStringAttribute ("id"));
        ASSERT_NE (parameter, nullptr);
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), parameter->convertFrom0to1 (parameter->getValue()));
    }
}

TEST_F (ProcessorStateTest, SaveReplacesWhatTheBlockHeld)
{
    juce::MemoryBlock block;
    // The block starts with 27 bytes; the save must replace them rather than append.
    block.append ("leftover bytes that must go", 27);
    processor->getStateInformation (block);

    EXPECT_EQ (block, save (*processor));
}

TEST_F (ProcessorStateTest, RoundTripIntoAFreshProcessor)
{
    customise (*processor);
    const Snapshot original (*processor);
    const auto block = save (*processor);

    MultiOutSynth other;
    const Snapshot before (other);
    restore (other, block);
    const Snapshot after (other);

    expectSameState (after, original);
    // A restore into a fresh processor reloads every track, so play notes and button texts follow
    // the restored tables.
    EXPECT_TRUE (allSoundsReplaced (before, after));
    EXPECT_EQ (after.playNotes, original.trackNotes);
    EXPECT_EQ (after.buttonTexts, original.trackInst);

    // Saving again yields the identical bytes.
    EXPECT_EQ (save (other), block);
}

TEST_F (ProcessorStateTest, RoundTripOverChangedState)
{
    customise (*processor);
    const Snapshot original (*processor);
    const auto block = save (*processor);

    // A second customise with other notes and label, then defaults on all parameters, makes every
    // part of the restore visible.
    customise (*processor, 60, "Other");

    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    restore (*processor, block);

    const Snapshot after (*processor);
    expectSameState (after, original);
    EXPECT_EQ (after.kitNotes, original.kitNotes);
    EXPECT_EQ (save (*processor), block);
}

TEST_F (ProcessorStateTest, OtherRootAttributesAreKeptInPlace)
{
    auto xml = savedXml (*processor);
    ASSERT_NE (xml, nullptr);

    juce::XmlElement edited ("Zevo4");
    // The unknown attribute goes first, ahead of every known one.
    edited.setAttribute ("host", "kept");

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        edited.setAttribute (xml->getAttributeName (i), xml->getAttributeValue (i));

    restore (*processor, makeBlock (edited));
    // The label changes after the restore, so the save must write the current label, not the
    // restored one.
    processor->kitLabel.setText ("Changed", juce::dontSendNotification);

    const auto saved = parseBlock (save (*processor));
    ASSERT_NE (saved, nullptr);
    // 18 attributes: the unknown one kept at the front and the known ones rewritten, with the
    // label still last.
    ASSERT_EQ (saved->getNumAttributes(), 18);
    EXPECT_EQ (saved->getAttributeName (0), "host");
    EXPECT_EQ (saved->getAttributeValue (0), "kept");
    EXPECT_EQ (saved->getAttributeName (17), "disKit");
    EXPECT_EQ (saved->getAttributeValue (17), "Changed");
}

//==============================================================================
namespace
{
    // One restore case: the values put in note0 and note3, whether the whole table falls back to
    // defaults, and the notes then expected for tracks 0 and 3.
    struct NoteCase
    {
        const char* name;
        const char* note0;      // nullptr: attribute missing
        const char* note3;
        bool defaultsApply;
        int expected0, expected3;
    };

    // GoogleTest prints the case's name instead of its bytes.
    void PrintTo (const NoteCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    // A missing, empty, zero or digitless note0 sends the whole table and the kit rows back to
    // defaults. Any other value reads like atoi: leading white space and a sign, then digits up to
    // the first non-digit, so "4.9" gives 4 and "x40" gives 0. Values past the int range clamp to
    // INT_MAX or INT_MIN, and nothing limits notes to the MIDI range.
    const NoteCase noteCases[] =
    {
        { "note0 missing",          nullptr,   "52",          true,  0, 0 },
        { "note0 empty",            "",        "52",          true,  0, 0 },
        { "note0 zero",             "0",       "52",          true,  0, 0 },
        { "note0 without digits",   "x40",     "52",          true,  0, 0 },
        { "digits then letters",    "40abc",   "40abc",       false, 40, 40 },
        { "decimal point",          "4.9",     "4.9",         false, 4, 4 },
        { "negative",               "-5",      "-5",          false, -5, -5 },
        { "letter first",           "60",      "x40",         false, 60, 0 },
        { "note3 missing",          "60",      nullptr,       false, 60, 0 },
        { "note3 empty",            "60",      "",            false, 60, 0 },
        { "sign alone",             "60",      "-",           false, 60, 0 },
        { "leading white space",    " \t\n42", "\r\f\v+7",    false, 42, 7 },
        { "space after the sign",   "60",      "- 5",         false, 60, 0 },
        { "leading zeros",          "0000000000000000000000061", "-0000000000000000000000005", false, 61, -5 },
        { "int extremes",           "2147483647", "-2147483648", false, INT_MAX, INT_MIN },
        { "just beyond the range",  "2147483648", "-2147483649", false, INT_MAX, INT_MIN },
        { "far beyond the range",   "99999999999999999999999", "-99999999999999999999999", false, INT_MAX, INT_MIN },
        { "above MIDI",             "300",     "128",         false, 300, 128 },
    };
}

std::string noteCaseName (const ::testing::TestParamInfo<NoteCase>& testInfo)
{
    // Test names may hold only letters, digits and underscores, so spaces become underscores.
    return juce::String (testInfo.param.name).replaceCharacter (' ', '_').toStdString();
}

class ProcessorStateNoteTest : public ProcessorFixture,
                               public ::testing::WithParamInterface<NoteCase> {};

TEST_P (ProcessorStateNoteTest, NotesReadAsAtoiReadsThem)
{
    const auto& c = GetParam();

    customise (*processor);
    auto xml = savedXml (*processor);
    ASSERT_NE (xml, nullptr);

    if (c.note0 == nullptr) xml->removeAttribute ("note0");
    else                    xml->setAttribute ("note0", c.note0);

    if (c.note3 == nullptr) xml->removeAttribute ("note3");
    else                    xml->setAttribute ("note3", c.note3);

    restore (*processor, makeBlock (*xml));

    std::vector<int> expected;

    // Without the fallback, tracks keep customise's 50 + t, and only tracks 0 and 3 take the
    // parsed values.
    for (int t = 0; t < numTracks; ++t)
        expected.push_back (c.defaultsApply ? defaultNotes[t] : 50 + t);

    if (! c.defaultsApply)
    {
        expected[0] = c.expected0;
        expected[3] = c.expected3;
    }

    const Snapshot after (*processor);
    EXPECT_EQ (after.trackNotes, expected);
    EXPECT_EQ (after.playNotes, expected);

    // The fallback also resets every kit row to the default notes; otherwise the rows keep
    // customise's 70.
    const std::vector<int> expectedKitRow = c.defaultsApply ? std::vector<int> (std::begin (defaultNotes), std::end (defaultNotes))
                                                            : std::vector<int> ((size_t) numTracks, 70);

    for (const auto& row : after.kitNotes)
        EXPECT_EQ (row, expectedKitRow);
}

INSTANTIATE_TEST_SUITE_P (Cases, ProcessorStateNoteTest, ::testing::ValuesIn (noteCases), noteCaseName);

//==============================================================================
TEST_F (ProcessorStateTest, MissingOrEmptyFirstKeyKeepsTheSounds)
{
    MultiOutSynth source;
    // The label, notes and keys from another processor, so values that come from the block stand
    // out.
    customise (source, 60, "From elsewhere");

    for (const auto* emptyKey : { (const char*) nullptr, "" })
    {
        SCOPED_TRACE (emptyKey == nullptr ? "inst0 missing" : "inst0 empty");

        auto xml = savedXml (source);
        ASSERT_NE (xml, nullptr);

        if (emptyKey == nullptr) xml->removeAttribute ("inst0");
        else                     xml->setAttribute ("inst0", emptyKey);

        const Snapshot before (*processor);
        restore (*processor, makeBlock (*xml));
        const Snapshot after (*processor);

        // The first key reads back empty while the rest of the block still applies.
        EXPECT_EQ (after.trackInst[0], "");

        for (int t = 1; t < numTracks; ++t)
            EXPECT_EQ (after.trackInst[t], source.trackInst[t]);

        EXPECT_EQ (after.trackNotes, Snapshot (source).trackNotes);
        EXPECT_EQ (after.label, "From elsewhere");

        // No reload: the tracks still play what they played.
        EXPECT_TRUE (noSoundReplaced (before, after));
        EXPECT_EQ (after.playNotes, before.playNotes);
        EXPECT_EQ (after.buttonTexts, before.buttonTexts);
    }

    // The same block with its first key reloads every track.
    const Snapshot before (*processor);
    // The unedited block, first key included, reloads every track and gives the buttons the
    // source's keys.
    restore (*processor, save (source));
    const Snapshot after (*processor);
    EXPECT_TRUE (allSoundsReplaced (before, after));
    EXPECT_EQ (after.buttonTexts, Snapshot (source).trackInst);
}

//==============================================================================
namespace
{
    juce::MemoryBlock freshBlock()
    {
        // A new processor on each call, with notes from 80 and the label "Refused", so a wrongly
        // accepted block would show in the label and notes.
        MultiOutSynth p;
        customise (p, 80, "Refused");
        return save (p);
    }

    juce::MemoryBlock withLengthField (juce::MemoryBlock block, juce::uint32 length)
    {
        // The length is written little-endian over bytes 4 to 7, leaving the rest untouched.
        for (int i = 0; i < 4; ++i)
            block[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);

        return block;
    }

    juce::String nested (const juce::String& rootTag, int levels)
    {
        juce::MemoryOutputStream text;
        // The root carries a key, note and label, so a tree accepted despite its depth would show
        // in the label.
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" << rootTag << " inst0=\"Surdo\" note0=\"80\" disKit=\"Deep\">";

        for (int i = 0; i < levels; ++i)
            text << "<a>";

        for (int i = 0; i < levels; ++i)
            text << "</a>";

        text << "</" << rootTag << ">";
        return text.toString();
    }

    struct RefusedCase
    {
        const char* name;
        std::function<juce::MemoryBlock()> block;
        std::optional<int> sizeArgument;  // what setStateInformation is told, if not the block's size
    };

    std::vector<RefusedCase> refusedCases()
    {
        // Each case is refused for its own reason: too short, magic altered or byte-swapped, a
        // length of zero, negative or shorter than the text, text that is not XML or has another
        // root tag, a size argument of -1 or 8, or a tree with too many entities, levels or
        // elements.
        return {
            { "empty",               [] { return juce::MemoryBlock(); }, {} },
            { "8 bytes",             [] { auto b = freshBlock(); b.setSize (8); return b; }, {} },
            { "wrong magic",         [] { auto b = freshBlock(); b[2] = '3'; return b; }, {} },
            { "magic big-endian",    [] { auto b = freshBlock(); std::swap (b[0], b[3]); std::swap (b[1], b[2]); return b; }, {} },
            { "length 0",            [] { return withLengthField (freshBlock(), 0); }, {} },
            { "length -1",           [] { return withLengthField (freshBlock(), 0xffffffffu); }, {} },
            { "length most negative",[] { return withLengthField (freshBlock(), 0x80000000u); }, {} },
            { "length cuts the text",[] { auto b = freshBlock(); return withLengthField (b, (juce::uint32) b.getSize() / 2); }, {} },
            { "text not XML",        [] { return makeBlock ("this is not a state"); }, {} },
            { "other root tag",      [] { return makeBlock (textOf (freshBlock()).replace ("Zevo4", "Zevo5")); }, {} },
            { "negative size",       [] { return freshBlock(); }, -1 },
            { "size too small",      [] { return freshBlock(); }, 8 },
            // JUCE's reader expands these entities without end.
            { "document type",       [] { return makeBlock ("<!DOCTYPE Zevo4 [<!ENTITY a \"&xa;\">]><Zevo4 inst0=\"Surdo\" note0=\"80\" disKit=\"&a;\"/>"); }, {} },
            { "deeply nested",       [] { return makeBlock (nested ("Zevo4", 100000)); }, {} },
            // JUCE's own UTF-8 reading turns the byte 0xBC into '<'.
            { "nested by a stray byte", [] {
                  juce::MemoryOutputStream text;
                  text << "<Zevo4 inst0=\"Surdo\" note0=\"80\">";
                  // 100000 repetitions of the stray byte followed by "a>".
                  for (int i = 0; i < 100000; ++i) { text.writeByte ((char) 0xbc); text << "a>"; }
                  return makeBlockFromBytes (text.getData(), text.getDataSize()); }, {} },
        };
    }
}

TEST_F (ProcessorStateTest, RefusedBlocksChangeNothingButTheReload)
{
    for (const auto& c : refusedCases())
    {
        SCOPED_TRACE (c.name);

        customise (*processor);

        // A key changed without a reload shows whether the reload ran.
        processor->trackInst[5] = "Conga2";

        const Snapshot before (*processor);
        const auto block = c.block();
        // The size argument overrides the real size only where the case gives one.
        processor->setStateInformation (block.getData(), c.sizeArgument.value_or ((int) block.getSize()));
        const Snapshot after (*processor);

        expectSameState (after, before);
        EXPECT_EQ (after.kitNotes, before.kitNotes);
        // Even a refused block runs the reload, which replaces every sound and shows the table's
        // unreloaded key on track 5.
        EXPECT_TRUE (allSoundsReplaced (before, after));
        EXPECT_EQ (after.buttonTexts[5], "Conga2");
    }
}

TEST_F (ProcessorStateTest, RefusedBlockWithoutFirstKeyReloadsNothing)
{
    customise (*processor);
    processor->trackInst[0] = {};

    const Snapshot before (*processor);
    // A null pointer with size 0 and a text that is not a state: neither may reload when the first
    // key is empty.
    processor->setStateInformation (nullptr, 0);
    restore (*processor, makeBlock ("not a state"));
    const Snapshot after (*processor);

    expectSameState (after, before);
    EXPECT_TRUE (noSoundReplaced (before, after));
}

TEST_F (ProcessorStateTest, LengthBeyondTheDataReadsTheBytesPresent)
{
    for (auto length : { 1000u, 0x7fffffffu })
    {
        SCOPED_TRACE ((int) length);

        const auto block = freshBlock();
        // The length field claims more bytes than the block holds; the text present is still read.
        restore (*processor, withLengthField (block, (juce::uint32) block.getSize() + length));

        EXPECT_EQ (processor->kitLabel.getText(), "Refused");
        EXPECT_EQ (processor->trackNotes[0], 80);
    }
}

TEST_F (ProcessorStateTest, RootTagDifferingOnlyInCaseIsAccepted)
{
    const auto text = textOf (freshBlock()).replace ("<Zevo4 ", "<zEVO4 ").replace ("</Zevo4>", "</zEVO4>");
    ASSERT_TRUE (text.contains ("<zEVO4 "));

    restore (*processor, makeBlock (text));
    EXPECT_EQ (processor->kitLabel.getText(), "Refused");
    EXPECT_EQ (processor->trackNotes[0], 80);

    // The tag becomes the tree's type, and such blocks still come back.
    const auto resaved = save (*processor);
    const auto xml = parseBlock (resaved);
    ASSERT_NE (xml, nullptr);
    // The tag keeps its case in the resaved block, and that block restores into this processor and
    // into a fresh one.
    EXPECT_EQ (xml->getTagName(), "zEVO4");

    customise (*processor);
    restore (*processor, resaved);
    EXPECT_EQ (processor->kitLabel.getText(), "Refused");

    MultiOutSynth other;
    restore (other, resaved);
    EXPECT_EQ (other.kitLabel.getText(), "Refused");
}

TEST_F (ProcessorStateTest, NoParameterChildrenRestoresDefaults)
{
    MultiOutSynth source;
    customise (source, 60, "No parameters");
    auto xml = savedXml (source);
    ASSERT_NE (xml, nullptr);
    // The block keeps its tables and label but has no PARAM children.
    xml->deleteAllChildElements();

    customise (*processor);
    restore (*processor, makeBlock (*xml));

    for (auto* parameter : processor->getParameters())
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (32);

    // The value fields follow the parameters back to their defaults.
    EXPECT_FLOAT_EQ (processor->params.level.load(), 1.0f);
    EXPECT_EQ (processor->params.pit3.load(), 0);
    EXPECT_FALSE (processor->params.ismu1.load());

    const Snapshot after (*processor);
    EXPECT_EQ (after.trackInst, Snapshot (source).trackInst);
    EXPECT_EQ (after.trackNotes, Snapshot (source).trackNotes);
    EXPECT_EQ (after.label, "No parameters");

    // Even with no parameters in the block, the save still lists every one with its value.
    expectEveryParameterSavedOnceWithItsValue (save (*processor), *processor);

    // Into a processor at its defaults, no parameter changes at all, and
    // still every one of them is saved with its value.
    MultiOutSynth fresh;
    restore (fresh, makeBlock (*xml));
    expectEveryParameterSavedOnceWithItsValue (save (fresh), fresh);
}

TEST_F (ProcessorStateTest, ParameterNamedTwiceSavesOnePlaceWithItsValue)
{
    // A damaged element names "notch" and then "vol8"; the block holds no
    // other element for either. The first name is the one read, as for any
    // attribute, so vol8 is missing from the block and takes its default.
    juce::MemoryBlock block;
    ASSERT_TRUE (sourceFolder().getChildFile ("fuzz/regressions/duplicate-parameter-id.bin").loadFileAsData (block));
    setParameter ("vol8", 0.3f);
    restore (*processor, block);

    auto& notch = parameter ("notch");
    // 0.25 goes through the parameter's normalised range, so any snapping or clamping is part of
    // the expected value.
    const auto notchFromBlock = notch.convertFrom0to1 (notch.convertTo0to1 (0.25f));
    EXPECT_FLOAT_EQ (processor->params.notch.load(), notchFromBlock);
    // 0.8 is vol8's default; the 0.3 set before the restore does not survive.
    EXPECT_FLOAT_EQ (processor->params.vol8.load(), 0.8f);

    const auto saved = save (*processor);
    expectEveryParameterSavedOnceWithItsValue (saved, *processor);

    MultiOutSynth other;
    restore (other, saved);
    EXPECT_EQ (textOf (save (other)), textOf (saved));
    EXPECT_FLOAT_EQ (other.params.notch.load(), notchFromBlock);
    EXPECT_FLOAT_EQ (other.params.vol8.load(), 0.8f);
}

TEST_F (ProcessorStateTest, SameParameterInTwoElementsSavesOnce)
{
    // The later element is the one the parameter takes.
    auto xml = savedXml (*processor);
    ASSERT_NE (xml, nullptr);
    // The extra element comes after the original pan2 element.
    auto* extra = xml->createNewChildElement ("PARAM");
    extra->setAttribute ("id", "pan2");
    extra->setAttribute ("value", 0.5);
    restore (*processor, makeBlock (*xml));

    EXPECT_NEAR (parameterValue ("pan2"), 0.5f, 1.0e-6f);

    const auto saved = save (*processor);
    expectEveryParameterSavedOnceWithItsValue (saved, *processor);
    restore (*processor, saved);
    EXPECT_EQ (textOf (save (*processor)), textOf (saved));
}

TEST_F (ProcessorStateTest, RestoredParametersReachTheirValueFields)
{
    MultiOutSynth source;
    // Plain values go through convertTo0to1, because setValueNotifyingHost takes normalised
    // values.
    source.parameters.getParameter ("pitch3")->setValueNotifyingHost (source.parameters.getParameter ("pitch3")->convertTo0to1 (-4.0f));
    source.parameters.getParameter ("ismu2")->setValueNotifyingHost (1.0f);
    source.parameters.getParameter ("level")->setValueNotifyingHost (source.parameters.getParameter ("level")->convertTo0to1 (0.3f));

    restore (*processor, save (source));

    // The atomic fields the audio code reads take the restored values, not just the parameter
    // objects.
    EXPECT_EQ (processor->params.pit3.load(), -4);
    EXPECT_TRUE (processor->params.ismu2.load());
    EXPECT_NEAR (processor->params.level.load(), 0.3f, 1.0e-6f);
}

TEST_F (ProcessorStateTest, LargestAcceptedTreeRoundTrips)
{
    // A thousand elements once the 43 parameters have theirs: the root and
    // 956 levels below it. Deep, yet far from anything a saved state holds.
    restore (*processor, makeBlock (nested ("Zevo4", 956)));
    ASSERT_EQ (processor->kitLabel.getText(), "Deep");

    const auto block = save (*processor);
    MultiOutSynth other;
    restore (other, block);
    EXPECT_EQ (other.kitLabel.getText(), "Deep");
    EXPECT_EQ (save (other), block);
}

TEST_F (ProcessorStateTest, TreeTooLargeOnceInstalledIsRefused)
{
    // Few enough elements to be read, too many with the parameters' own.
    customise (*processor);
    const Snapshot before (*processor);

    // 957 levels plus the root make 958 elements, and with the 43 PARAM children 1001, one past
    // the thousand.
    restore (*processor, makeBlock (nested ("Zevo4", 957)));

    expectSameState (Snapshot (*processor), before);
}

TEST_F (ProcessorStateTest, MalformedUtf8ReadsAsReplacementCharacters)
{
    const char text[] = "<Zevo4 inst0=\"Surdo\" note0=\"40\" disKit=\"Caf\xe9 \xc3\x87 \xbc\xff\xc3 \xed\xa0\x80 end\"/>";
    // The final terminator is dropped, because makeBlockFromBytes adds its own zero byte.
    restore (*processor, makeBlockFromBytes (text, sizeof (text) - 1));

    const juce::String expected = juce::CharPointer_UTF8 ("Caf\xef\xbf\xbd \xc3\x87 \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd "
                                                          "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd end");
    EXPECT_EQ (processor->kitLabel.getText(), expected);
    // The note reads normally, so only the label's bytes are affected.
    EXPECT_EQ (processor->trackNotes[0], 40);
}

TEST_F (ProcessorStateTest, TextEndsAtAZeroByte)
{
    const char text[] = "<Zevo4 inst0=\"Surdo\" note0=\"40\" disKit=\"Short\"/>\0<Other/>";
    // Everything after the first zero is ignored, so the second root never counts.
    restore (*processor, makeBlockFromBytes (text, sizeof (text) - 1));

    EXPECT_EQ (processor->kitLabel.getText(), "Short");
}

//==============================================================================
TEST_F (ProcessorStateTest, KeptBlockStillRestores)
{
    // A block saved by the program once, kept so that a change of the
    // format cannot go unnoticed.
    juce::MemoryBlock block;
    ASSERT_TRUE (sourceFolder().getChildFile ("data/state-festa.bin").loadFileAsData (block));

    restore (*processor, block);

    const juce::StringArray keys { "Pand1", "Conga1", "Agogo2", "Snare", "Clave", "Guiro", "Timbal", "Crash" };
    const Snapshot after (*processor);
    EXPECT_EQ (after.trackInst, keys);
    EXPECT_EQ (after.trackNotes, (std::vector<int> { 50, 51, 52, 53, 54, 55, 56, 57 }));
    EXPECT_EQ (after.label, festaLabel);
    EXPECT_EQ (after.buttonTexts, keys);
    EXPECT_EQ (processor->params.pit1.load(), -3);
    EXPECT_TRUE (processor->params.ismu8.load());

    // The restored state saves to the identical bytes, so any change in what is written shows up
    // here.
    EXPECT_EQ (save (*processor), block);
}

TEST_F (ProcessorStateTest, FuzzFindingsAndSeedsRestoreSafely)
{
    juce::Array<juce::File> inputs;

    for (auto* folder : { "fuzz/regressions", "fuzz/corpus" })
        inputs.addArray (sourceFolder().getChildFile (folder).findChildFiles (juce::File::findFiles, false));

    ASSERT_FALSE (inputs.isEmpty());

    for (const auto& file : inputs)
    {
        // Hidden files and markdown notes in the folders are skipped.
        if (file.getFileName().startsWithChar ('.') || file.hasFileExtension (".md"))
            continue;

        SCOPED_TRACE (file.getFileName());

        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        restore (*processor, block);

        // Whatever came in, what goes out is a block that restores to itself.
        const auto saved = save (*processor);
        expectEveryParameterSavedOnceWithItsValue (saved, *processor);
        restore (*processor, saved);
        EXPECT_EQ (textOf (save (*processor)), textOf (saved));
    }
}

//==============================================================================
TEST_F (ProcessorStateTest, RestoreWhileTheAudioThreadPlays)
{
    // Meant for the thread-sanitizer build: restored tracks must reach the
    // audio thread through the track guard.
    processor->prepareToPlay (44100.0, 256);

    MultiOutSynth source;
    customise (source, 40);
    // One block reloads the customised tracks, one is the processor's fresh state, and one is
    // refused text, all restored while blocks play.
    const auto blocks = { save (source), save (*processor), makeBlock ("refused") };

    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            midi.clear();
            // Note 40 is track 0's note in the source state and 36 its default, so notes sound
            // under either state.
            midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 10);
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    });

    for (int round = 0; round < 10; ++round)
        for (const auto& block : blocks)
            restore (*processor, block);

    stop = true;
    audio.join();

    // The last accepted block is the fresh state saved before the loop, so track 0's note ends at
    // its default 36.
    EXPECT_EQ (processor->trackNotes[0], 36);
}

//==============================================================================
TEST_F (ProcessorStateTest, ACommentOfManyAnglesDoesNotRefuseAValidBlock)
{
    auto xml = savedXml (*processor);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("disKit", "Commented");

    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    // The replace hits every PARAM, so each of the 43 elements is preceded by a comment holding
    // 1200 angle brackets.
    text = text.replace ("<PARAM", "<!--" + juce::String::repeatedString ("<", 1200) + "--><PARAM");
    restore (*processor, makeBlock (text));

    EXPECT_EQ (processor->kitLabel.getText(), "Commented");
}

TEST_F (ProcessorStateTest, ABlockWithTensOfThousandsOfRootAttributesIsRefused)
{
    // Such a block once made every later save take minutes: each attribute
    // was looked up among all the others.
    customise (*processor);
    const Snapshot before (*processor);

    juce::MemoryOutputStream text;
    text << "<Zevo4 inst0=\"Surdo\" note0=\"36\" disKit=\"Many\"";

    // 50000 extra attributes after the three known ones.
    for (int i = 0; i < 50000; ++i)
        text << " extra" << i << "=\"" << i << "\"";

    text << "/>";
    restore (*processor, makeBlock (text.toString()));

    expectSameState (Snapshot (*processor), before);
    const auto saved = parseBlock (save (*processor));
    ASSERT_NE (saved, nullptr);
    // After the refusal, the save holds only the 17 known attributes.
    EXPECT_EQ (saved->getNumAttributes(), 17);
}

TEST_F (ProcessorStateTest, ValuesThatAreNotFiniteNumbersGiveTheDefault)
{
    for (const auto* value : { "nan", "inf", "-inf", "1e999", "-1e999" })
    {
        SCOPED_TRACE (value);
        // Values away from the defaults come first, so keeping the old value would be told apart
        // from falling back to the default.
        setParameter ("high", 3000.0f);
        setParameter ("level", 0.5f);

        const auto text = juce::String ("<Zevo4 inst0=\"Surdo\" note0=\"36\">")
                        + "<PARAM id=\"high\" value=\"" + value + "\"/>"
                        + "<PARAM id=\"level\" value=\"" + value + "\"/></Zevo4>";
        restore (*processor, makeBlock (text));

        // 50 and 1 are the defaults of "high" and "level"; a non-finite or overflowing value gives
        // the default, not the previous value.
        EXPECT_EQ (processor->params.high.load(), 50.0f);
        EXPECT_EQ (processor->params.level.load(), 1.0f);

        // And the save holds numbers.
        const auto saved = parseBlock (save (*processor));
        ASSERT_NE (saved, nullptr);

        for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
            EXPECT_TRUE (std::isfinite (param->getDoubleAttribute ("value"))) << param->getStringAttribute ("id");
    }
}

TEST_F (ProcessorStateTest, ANameWithAMalformedByteRefusesTheBlock)
{
    customise (*processor);
    const Snapshot before (*processor);

    juce::MemoryBlock block;
    ASSERT_TRUE (sourceFolder().getChildFile ("fuzz/regressions/malformed-byte-in-attribute-name.bin").loadFileAsData (block));
    restore (*processor, block);

    expectSameState (Snapshot (*processor), before);

    // What is saved reads back with JUCE's own reader too.
    const auto saved = save (*processor);
    // The saved text must parse with JUCE's own reader as well as the processor's.
    EXPECT_NE (juce::parseXML (textOf (saved)), nullptr);
    expectEveryParameterSavedOnceWithItsValue (saved, *processor);
}

TEST_F (ProcessorStateTest, NamesAndKeysBeyondAnyTypedLengthAreCut)
{
    // One million characters, far beyond the name limit.
    const auto huge = juce::String::repeatedString ("Samba", 200000);
    auto xml = parseBlock (save (*processor));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("disKit", huge);
    xml->setAttribute ("inst4", huge);
    restore (*processor, makeBlock (*xml));

    // The label, the key and the button text are all cut to the same limit.
    const auto cut = huge.substring (0, MultiOutSynth::maxKitNameLength);
    EXPECT_EQ (processor->kitLabel.getText(), cut);
    EXPECT_EQ (processor->trackInst[4], cut);
    EXPECT_EQ (processor->trackButtons[4].getButtonText(), cut);

    // What was cut saves and restores as it now is.
    const auto block = save (*processor);
    restore (*processor, block);
    // A second save after restoring the cut block gives the identical bytes.
    EXPECT_EQ (save (*processor), block);
}
