/*
 * Checks SettingsFileFormat's reader and writer against JUCE's own juce::PropertiesFile and
 * against stores built by hand. The helpers make the inputs. tenKits() gives a full set of values,
 * writtenByJuce() and readByJuce() round-trip values through temporary files, and binaryStore(),
 * withoutLastByte() and compressed() assemble binary and compressed stores byte by byte, so a
 * count, a terminator or a trailing byte can be made wrong one at a time. Each read takes reader
 * limits, and the tests expect no values whenever the condition is unreadable. The later tests tie
 * toXml()'s sizes per character and per pair to the Allowance, whose holds() must agree with what
 * read() accepts at its limits.
 */
#include <gtest/gtest.h>

#include "MultiOutSynth.h"
#include "SettingsFileFormat.h"
#include "helpers/SettingsValues.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using Condition = SettingsFileFormat::Condition;
    using Values = SettingsFileFormat::Values;

    // Computed once from the program's user-kit allowance and shared by every test that reads with
    // those limits; tests that need other limits derive them from their own Allowance.
    const auto storeLimits = MultiOutSynth::userKitStoreAllowance().readerLimits();

    /** Ten kits as the program saves them, names of every kind. */
    Values tenKits()
    {
        // popnum is set once here; kitNameKey, kitInstKey and kitNoteKey supply every other key
        // below.
        Values values { { "popnum", "10" } };

        for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
        {
            // Each name mixes markup characters, an ampersand, quotes and a non-ASCII character,
            // so a writer must escape them and a reader must undo that; for k = 3 the name begins
            // with Kit <3/> & and a quote.
            values[MultiOutSynth::kitNameKey (k)] = "Kit <" + juce::String (k) + "/> & \"" + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) + "\"";

            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                values[MultiOutSynth::kitInstKey (k, t)] = MultiOutSynth::defaultKitKeys[t];
                // Notes count up from 36, so track 0 gets "36" and track 3 gets "39".
                values[MultiOutSynth::kitNoteKey (k, t)] = juce::String (36 + t);
            }
        }

        return values;
    }

    /** The bytes JUCE's own juce::PropertiesFile writes for the values. */
    juce::MemoryBlock writtenByJuce (const Values& values, juce::PropertiesFile::StorageFormat format)
    {
        // A fresh temporary file for each call, deleted before returning, so formats and calls
        // never see each other's bytes.
        const auto file = juce::File::createTempFile ("settings");
        juce::MemoryBlock bytes;

        {
            juce::PropertiesFile::Options options;
            options.storageFormat = format;
            // The writer lives in its own scope, so it is destroyed and done with the file before
            // the bytes are loaded below.
            juce::PropertiesFile writer (file, options);
            writer.getAllProperties().addMap (values);
            // save() is checked explicitly, so a failed write shows up as a test failure rather
            // than as unexpected bytes.
            EXPECT_TRUE (writer.save());
        }

        EXPECT_TRUE (file.loadFileAsData (bytes));
        file.deleteFile();
        return bytes;
    }

    /** The keys JUCE's own juce::PropertiesFile reads from the bytes. */
    Values readByJuce (const juce::MemoryBlock& bytes)
    {
        const auto file = juce::File::createTempFile ("settings");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        Values values;

        {
            juce::PropertiesFile::Options options;
            // doNotSave keeps the reader from writing the file back when it is destroyed, so
            // reading leaves the bytes as given.
            options.doNotSave = true;
            juce::PropertiesFile reader (file, options);
            const auto& all = reader.getAllProperties();

            // Copies keys and values by index, which relies on getAllKeys() and getAllValues()
            // lining up; the result is compared whole against what was written.
            for (int i = 0; i < all.size(); ++i)
                values[all.getAllKeys()[i]] = all.getAllValues()[i];
        }

        file.deleteFile();
        return values;
    }

    // Lays out a binary store: the PROP tag, the count from writeInt, then each key and each value
    // followed by a zero byte, then the tail copied raw up to its own terminator. The count is
    // written as given, so it can disagree with the pairs; binaryStore (3, two) claims three pairs
    // but holds two.
    juce::MemoryBlock binaryStore (juce::int32 count, const std::vector<std::pair<std::string, std::string>>& pairs, const char* tail = "")
    {
        juce::MemoryOutputStream out;
        out.write ("PROP", 4);
        out.writeInt (count);

        for (const auto& [key, value] : pairs)
        {
            out.write (key.data(), key.size());
            out.writeByte (0);
            out.write (value.data(), value.size());
            out.writeByte (0);
        }

        out.write (tail, std::strlen (tail));
        return out.getMemoryBlock();
    }

    // Drops the final byte, which for a binaryStore is the zero ending the last value; the block
    // must not be empty.
    juce::MemoryBlock withoutLastByte (const juce::MemoryBlock& bytes)
    {
        return juce::MemoryBlock (bytes.getData(), bytes.getSize() - 1);
    }

    // A compressed store: the CPRP tag, then the binary store without its first four bytes (its
    // PROP tag), GZIP-compressed at level 9, then the tail raw.
    juce::MemoryBlock compressed (const juce::MemoryBlock& binary, const char* tail = "")
    {
        juce::MemoryOutputStream out;
        out.write ("CPRP", 4);

        {
            // The compressor is scoped so its destructor finishes the stream into out before the
            // tail is written; without the scope the tail would not follow the whole compressed
            // data.
            juce::GZIPCompressorOutputStream zipped (out, 9);
            zipped.write (static_cast<const char*> (binary.getData()) + 4, binary.getSize() - 4);
        }

        out.write (tail, std::strlen (tail));
        return out.getMemoryBlock();
    }
}

//==============================================================================
TEST (SettingsFileFormat, EveryFormJuceWritesReadsWholeAndEveryCutOfItIsRefused)
{
    // The same values go out in each format, so any difference in what reads back comes from the
    // format.
    const auto values = tenKits();

    for (const auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary,
                               juce::PropertiesFile::storeAsCompressedBinary })
    {
        SCOPED_TRACE ((int) format);
        const auto bytes = writtenByJuce (values, format);

        const auto whole = SettingsFileFormat::read (bytes.getData(), bytes.getSize(), storeLimits);
        EXPECT_EQ (whole.condition, Condition::readable);
        EXPECT_EQ (whole.values, values);

        // Every length short of the whole, down to one byte.
        for (size_t length = 1; length < bytes.getSize(); ++length)
        {
            // Every prefix of a valid file is a cut store and must be refused with no values,
            // never taken as a smaller valid store.
            const auto cut = SettingsFileFormat::read (bytes.getData(), length, storeLimits);

            // XML cut inside its last line end is still the whole document.
            if (format == juce::PropertiesFile::storeAsXML && length >= bytes.getSize() - 2)
                continue;

            // ASSERT stops at the first accepted cut, so one bad format reports one length instead
            // of every one after it.
            ASSERT_EQ (cut.condition, Condition::unreadable) << "cut to " << length << " of " << bytes.getSize();
            ASSERT_TRUE (cut.values.empty());
        }
    }

    // No bytes at all is its own condition, empty, apart from unreadable.
    EXPECT_EQ (SettingsFileFormat::read (nullptr, 0, storeLimits).condition, Condition::empty);
}

TEST (SettingsFileFormat, BinaryAndCompressedFormsAreCheckedLikeXml)
{
    // Two pairs, so counts of 1 and 3 sit one on either side of the truth.
    const std::vector<std::pair<std::string, std::string>> two { { "popnum", "1" }, { "kitname0", "Festa" } };

    struct Case { const char* what; juce::MemoryBlock bytes; Condition expected; };

    // Each case changes one thing in a store; only the two "as written" cases read whole, and the
    // malformed UTF-8 case is repaired rather than refused.
    const Case cases[]
    {
        { "as written",                     binaryStore (2, two),                       Condition::readable },
        { "count one above",                binaryStore (3, two),                       Condition::unreadable },
        { "count one below",                binaryStore (1, two),                       Condition::unreadable },
        { "count below zero",               binaryStore (-1, {}),                       Condition::unreadable },
        { "count far beyond",               binaryStore (0x7fffffff, two),              Condition::unreadable },
        { "trailing byte",                  binaryStore (2, two, "x"),                  Condition::unreadable },
        { "last text not zero-ended",       withoutLastByte (binaryStore (2, two)),    Condition::unreadable },
        { "no count",                       juce::MemoryBlock ("PROP\x01", 5),          Condition::unreadable },
        { "empty key",                      binaryStore (1, { { "", "v" } }),           Condition::unreadable },
        { "a key twice",                    binaryStore (2, { { "k", "1" }, { "k", "2" } }), Condition::unreadable },
        { "malformed UTF-8",                binaryStore (1, { { "kitname0", "Bad\xf1" } }), Condition::repaired },
        { "compressed, as written",         compressed (binaryStore (2, two)),          Condition::readable },
        { "compressed, count one above",    compressed (binaryStore (3, two)),          Condition::unreadable },
        { "compressed, trailing bytes",     compressed (binaryStore (2, two), "xyz"),   Condition::unreadable },
        { "compressed, not a stream",       juce::MemoryBlock ("CPRPnot zlib at all", 19), Condition::unreadable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto contents = SettingsFileFormat::read (c.bytes.getData(), c.bytes.getSize(), storeLimits);
        EXPECT_EQ (contents.condition, c.expected);

        // Refused stores give no values; the whole stores give both pairs and the repaired one its
        // single pair.
        if (c.expected == Condition::unreadable)
            EXPECT_TRUE (contents.values.empty());
        else
            EXPECT_EQ (contents.values.size(), c.expected == Condition::readable ? 2u : 1u);
    }
}

TEST (SettingsFileFormat, KeysUpToTheCountReadInEveryFormAndOneMoreIsRefused)
{
    // Distinct keys, so that only their count can refuse them.
    auto distinctKeys = [] (int count)
    {
        Values values;

        for (int i = 0; i < count; ++i)
            values["key" + juce::String (i)] = juce::String (i);

        return values;
    };

    for (const auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary,
                               juce::PropertiesFile::storeAsCompressedBinary })
    {
        // The count exactly at the limit, then one past it.
        for (const auto count : { storeLimits.maxKeys, storeLimits.maxKeys + 1 })
        {
            SCOPED_TRACE (juce::String ((int) format) + ", " + juce::String (count) + " keys");
            const auto values = distinctKeys (count);
            const auto bytes = writtenByJuce (values, format);
            // The file must fit within the byte limit, so a refusal at maxKeys + 1 can only come
            // from the count.
            ASSERT_LE (bytes.getSize(), storeLimits.maxBytes);

            const auto contents = SettingsFileFormat::read (bytes.getData(), bytes.getSize(), storeLimits);

            if (count <= storeLimits.maxKeys)
            {
                EXPECT_EQ (contents.condition, Condition::readable);
                EXPECT_EQ (contents.values, values);
            }
            else
            {
                EXPECT_EQ (contents.condition, Condition::unreadable);
                EXPECT_TRUE (contents.values.empty());
            }
        }
    }
}

TEST (SettingsFileFormat, StoresFarBeyondTheLimitsAreRefusedAtOnce)
{
    // Three million keys: refused by their size alone.
    juce::MemoryOutputStream raw;
    raw.write ("PROP", 4);
    raw.writeInt (3000000);

    for (int i = 0; i < 3000000; ++i)
    {
        raw << "k" << juce::String (i);
        raw.writeByte (0);
        // The literal "v" is two bytes with its terminator, so this writes the value and its
        // ending zero together; each entry is then at least five bytes, over 15 million in all.
        raw.write ("v", 2);
    }

    const auto packed = compressed (raw.getMemoryBlock());
    EXPECT_EQ (SettingsFileFormat::read (packed.getData(), packed.getSize(), storeLimits).condition, Condition::unreadable);

    // Small when packed, far beyond the limit unpacked.
    const auto bomb = compressed (binaryStore (1, { { "k", std::string (64 * 1024 * 1024, 'x') } }));
    // The packed bytes themselves fit under maxBytes, so a refusal can only come from the 64 MiB
    // the stream unpacks to.
    ASSERT_LT (bomb.getSize(), storeLimits.maxBytes);
    EXPECT_EQ (SettingsFileFormat::read (bomb.getData(), bomb.getSize(), storeLimits).condition, Condition::unreadable);

    // 250,000 entries as XML, and as binary.
    const auto xml = "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"k\" val=\"v\"/>", 250000) + "</PROPERTIES>";
    // Each element is 25 bytes and all repeat the key k, so the text runs past six million bytes.
    EXPECT_EQ (SettingsFileFormat::read (xml.toRawUTF8(), xml.getNumBytesAsUTF8(), storeLimits).condition, Condition::unreadable);

    // Within the size, beyond the keys.
    const auto manyKeys = [] { juce::String t ("<PROPERTIES>"); for (int i = 0; i <= storeLimits.maxKeys; ++i) t << "<VALUE name=\"k" << i << "\" val=\"v\"/>"; return t + "</PROPERTIES>"; }();
    EXPECT_EQ (SettingsFileFormat::read (manyKeys.toRawUTF8(), manyKeys.getNumBytesAsUTF8(), storeLimits).condition, Condition::unreadable);
}

TEST (SettingsFileFormat, WrittenXmlReadsBackExactlyHereAndInJuce)
{
    Values values = tenKits();

    // Every name a user could type, and characters JUCE escapes.
    const char* const names[] { "<1/>", "<-a/>", "<.x/>", "Roda <!DOCTYPE", "<a><b></b></a>", "]]>", "&amp;", "'\"",
                                "tab\there", "line\nend\r\n", "\x01\x1f", "  spaces  ", "" };
    // Numbers the names so each lands under its own key, from kitname0 on.
    int i = 0;

    for (const auto* name : names)
        values["kitname" + juce::String (i++)] = juce::String (juce::CharPointer_UTF8 (name));

    // 1200 '<' characters, each escaped when written, and a long run of a four-byte character test
    // escapes and long UTF-8 in bulk.
    values["many"] = juce::String::repeatedString ("<", 1200);
    values["long"] = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\xa5\x81")), 1000);

    // toXml's output must read back exactly both through read() and through JUCE's PropertiesFile.
    const auto xml = SettingsFileFormat::toXml (values);

    const auto ours = SettingsFileFormat::read (xml.getData(), xml.getSize(), storeLimits);
    EXPECT_EQ (ours.condition, Condition::readable);
    EXPECT_EQ (ours.values, values);
    EXPECT_EQ (readByJuce (xml), values);
}

TEST (SettingsFileFormat, ValuesJuceKeptAsElementsReadAsJuceReadsThem)
{
    // Names that start with a digit, '-' or '.' are names to JUCE's reader
    // as to ours: a file JUCE wrote with such a value reads.
    const char* const bodies[] { "<1/>", "<-a/>", "<.x/>", "<a.b-c:d e1=\"2\"><_/></a.b-c:d>", "<k><i>text</i></k>" };

    for (const auto* body : bodies)
    {
        SCOPED_TRACE (body);
        // Each body sits inside a VALUE that has no val attribute, under a standard XML
        // declaration.
        const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"v\">")
                          + body + "</VALUE></PROPERTIES>";
        const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

        const auto ours = SettingsFileFormat::read (bytes.getData(), bytes.getSize(), storeLimits);
        ASSERT_EQ (ours.condition, Condition::readable);
        // Compared with JUCE's own result rather than a fixed expectation, so the two readers must
        // agree on how an element body becomes a value.
        EXPECT_EQ (ours.values, readByJuce (bytes));
    }
}

//==============================================================================
TEST (SettingsFileFormat, NoCharacterTakesMoreThanTheLargestEscapeOnceWritten)
{
    // Measured from what toXml() writes, for every character a value can
    // hold (surrogates are no characters, and a zero ends the text).
    const auto empty = SettingsFileFormat::toXml ({ { "k", "" } }).getSize();
    // Subtracting the size written for an empty value leaves what the one character costs;
    // largestCharacter records which code point reached the maximum, for the failure message.
    size_t largest = 0;
    juce::juce_wchar largestCharacter = 0;

    // Covers each code point from 1 to 0x10ffff, skipping the 2048 surrogates from 0xd800 to
    // 0xdfff.
    for (juce::juce_wchar c = 1; c <= 0x10ffff; ++c)
    {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;

        const auto size = SettingsFileFormat::toXml ({ { "k", juce::String::charToString (c) } }).getSize() - empty;

        if (size > largest)
        {
            largest = size;
            largestCharacter = c;
        }
    }

    // maxXmlBytesPerCharacter must equal the true maximum, not merely bound it, because the
    // allowance tests below build values from quotes and expect exact sizes.
    EXPECT_EQ (largest, SettingsFileFormat::maxXmlBytesPerCharacter) << "at " << (int) largestCharacter;

    // The sizes are toXml()'s own, characters and lines alike.
    for (const auto* text : { "", "plain", "\"'<>&", "\x01\t\n\x1f", "\xc3\xa9\xe2\x82\xac\xf0\x9f\xa5\x81" })
    {
        SCOPED_TRACE (text);
        const auto value = juce::String (juce::CharPointer_UTF8 (text));
        // The one-argument xmlSizeOf is a value's own cost; the two-argument form is a whole key
        // and value pair, measured against a document with no pairs.
        EXPECT_EQ (SettingsFileFormat::xmlSizeOf (value), SettingsFileFormat::toXml ({ { "k", value } }).getSize() - empty);
        EXPECT_EQ (SettingsFileFormat::xmlSizeOf ("k" + value, value),
                   SettingsFileFormat::toXml ({ { "k" + value, value } }).getSize() - SettingsFileFormat::toXml ({}).getSize());
    }
}

namespace
{
    /** Two own keys of different sizes, and a little room for others. */
    SettingsFileFormat::Allowance smallAllowance()
    {
        // The two own keys are allowed 60 and 2 written bytes; the cases below exercise 3 and 400
        // as the count and size allowed to other keys.
        return { { { "name", 60 }, { "count", 2 } }, 3, 400, 16, 100 };
    }

    Values withOwnKeysAtTheirLargest (Values values)
    {
        // The character that takes the most once written.
        values["name"] = juce::String::repeatedString ("\"", 60 / (int) SettingsFileFormat::maxXmlBytesPerCharacter);
        values["count"] = "10";
        return values;
    }
}

TEST (SettingsFileFormat, OtherKeysCountAgainstTheAllowanceAndOwnKeysWithinTheirSizeDoNot)
{
    const auto allowance = smallAllowance();
    const auto ownLargest = withOwnKeysAtTheirLargest ({});

    struct Case { const char* what; Values values; bool holds; };

    // Of the last three cases, eleven quotes overflow name's 60 bytes yet fit as the only other
    // key; count at three characters becomes a fourth other key beside three; and eleven quotes
    // under name push 380 bytes of others past 400.
    const Case cases[]
    {
        { "nothing",                                 {},                                           true },
        { "own keys at their largest",               ownLargest,                                   true },
        { "others at the count",                     otherKeysWrittenIn (3, 200),                        true },
        { "others one beyond the count",             otherKeysWrittenIn (4, 200),                        false },
        { "others at the size",                      otherKeysWrittenIn (2, 400),                        true },
        { "others one byte beyond the size",         otherKeysWrittenIn (2, 401),                        false },
        { "both at their largest",                   withOwnKeysAtTheirLargest (otherKeysWrittenIn (3, 400)), true },
        // An own key larger than its allowance is one of the others.
        { "an own key too large, room for it",       { { "name", juce::String::repeatedString ("\"", 11) } }, true },
        { "an own key too large, no room for it",    [] { auto v = otherKeysWrittenIn (3, 200); v["count"] = "100"; return v; }(), false },
        { "an own key too large, no room in bytes",  [] { auto v = otherKeysWrittenIn (1, 380); v["name"] = juce::String::repeatedString ("\"", 11); return v; }(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // holds() decides from the values alone, with no file involved.
        EXPECT_EQ (allowance.holds (c.values), c.holds);
    }
}

TEST (SettingsFileFormat, WhatHoldsTheAllowanceWrittenWithEveryOwnKeyAtItsLargestReadsBackWithinTheLimits)
{
    for (const auto& allowance : { smallAllowance(), MultiOutSynth::userKitStoreAllowance() })
    {
        SCOPED_TRACE ((int) allowance.ownKeys.size());
        const auto limits = allowance.readerLimits();

        // Others at their count and size, and every own key at its largest,
        // of the character that takes the most once written.
        auto values = otherKeysWrittenIn (allowance.maxOtherKeys, allowance.maxOtherBytes);

        // largest / m quotes at m bytes each, plus largest % m x's at one byte each (m being
        // maxXmlBytesPerCharacter), make a value of exactly largest written bytes.
        for (const auto& [key, largest] : allowance.ownKeys)
            values[key] = juce::String::repeatedString ("\"", (int) (largest / SettingsFileFormat::maxXmlBytesPerCharacter))
                        + juce::String::repeatedString ("x", (int) (largest % SettingsFileFormat::maxXmlBytesPerCharacter));

        ASSERT_TRUE (allowance.holds (values));
        const auto written = SettingsFileFormat::toXml (values);

        // Exactly at the limits: nothing to spare, nothing beyond.
        EXPECT_EQ (written.getSize(), limits.maxBytes);
        EXPECT_EQ ((int) values.size(), limits.maxKeys);

        const auto again = SettingsFileFormat::read (written.getData(), written.getSize(), limits);
        EXPECT_EQ (again.condition, Condition::readable);
        EXPECT_TRUE (again.values == values);
        EXPECT_TRUE (allowance.holds (again.values));

        // One byte more of any kind is beyond them.
        auto more = values;
        // Appending to later0 adds at least one written byte, and a key as well if it was absent,
        // so some limit is passed either way.
        more["later0"] += "v";
        EXPECT_FALSE (allowance.holds (more));
        const auto writtenMore = SettingsFileFormat::toXml (more);
        // read() must refuse what holds() refused, so the allowance and the reader limits agree at
        // their edge.
        EXPECT_EQ (SettingsFileFormat::read (writtenMore.getData(), writtenMore.getSize(), limits).condition, Condition::unreadable);
    }
}
