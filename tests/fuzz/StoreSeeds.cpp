// Writes the seed corpora of the store and XML fuzzers: kit stores as the
// program writes them, in each of JUCE's forms, and the XML text of every
// state seed. Run by hand when a format changes:
//     build/tests-asan/tests/fuzz/zevo4_store_seeds tests/fuzz/store-corpus tests/fuzz/corpus tests/storage/fuzz/xml-corpus

#include "MultiOutSynth.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>

namespace
{
    /** Three kits of differing instruments and notes, every slot written as
        the kit panel writes it.
    */
    void writeKits (juce::PropertySet& store, int numKits, const juce::String& firstName)
    {
        // Slot (k, t) takes keys[(k + t) % 10], so each kit is the list rotated by one: kit 0
        // track 0 gets "Conga1", and kit 1 track 0 gets "Agogo2".
        const char* const keys[] { "Conga1", "Agogo2", "Clave", "Guiro", "Timbal", "Crash", "Snare", "Pand1", "Cuica1", "Tamb" };

        // "popnum" records how many kits are filled; the slots beyond it are still written below.
        store.setValue ("popnum", numKits);

        // Every slot is written, filled or not, so every store holds numKitSlots times numTracks
        // instrument keys and as many note keys.
        for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
        {
            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                store.setValue (MultiOutSynth::kitInstKey (k, t), k < numKits ? keys[(k + t) % 10] : "");
                // A filled kit plays note 36 + k + t (kit 2, track 3 gives 41); an empty slot gets
                // note 0 and an empty instrument.
                store.setValue (MultiOutSynth::kitNoteKey (k, t), k < numKits ? 36 + k + t : 0);
            }
        }

        // Kit 0 takes firstName, and each later filled kit is named "Kit k + 1" (k = 1 gives "Kit
        // 2"). Empty slots get an empty name.
        for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
            store.setValue (MultiOutSynth::kitNameKey (k), k == 0 ? firstName : k < numKits ? "Kit " + juce::String (k + 1) : juce::String());
    }

    bool writeStore (const juce::File& file, juce::PropertiesFile::StorageFormat format, int numKits, const juce::String& firstName)
    {
        // The file is deleted first because PropertiesFile loads an existing file, and keys left
        // by an earlier run would otherwise be saved again with the new ones.
        file.deleteFile();
        juce::PropertiesFile::Options options;
        options.storageFormat = format;
        juce::PropertiesFile store (file, options);
        writeKits (store, numKits, firstName);
        return store.save();
    }

    /** Stores at and just beyond the limits (the keys that are not the
        program's, ten kits beside them), in JUCE's compact forms so that the
        files stay small: the fuzzer starts next to every limit.
    */
    bool writeLimitSeeds (const juce::File& storeCorpus)
    {
        // These limits size the key-count and byte-size seeds below.
        const auto& allowance = MultiOutSynth::userKitStoreAllowance();

        // This does the same as writeStore, with an arbitrary fill, and prints each path as run
        // does.
        auto write = [&] (const char* name, juce::PropertiesFile::StorageFormat format, const std::function<void (juce::PropertySet&)>& fill)
        {
            const auto file = storeCorpus.getChildFile (name);
            file.deleteFile();
            juce::PropertiesFile::Options options;
            options.storageFormat = format;
            juce::PropertiesFile store (file, options);
            fill (store);
            std::cout << file.getFullPathName() << "\n";
            return store.save();
        };

        // Adds count keys named "key0" up to "key<count - 1>", each holding its own index.
        auto otherKeys = [] (juce::PropertySet& store, int count)
        {
            for (int i = 0; i < count; ++i)
                store.setValue ("key" + juce::String (i), i);
        };

        // One key that is not the program's, as large as the allowance for
        // them takes, or one byte larger.
        auto bigKey = [&] (juce::PropertySet& store, size_t beyond)
        {
            // bare is the encoded size of the key with an empty value, so the value gets what is
            // left of maxOtherBytes. If maxOtherBytes were 1000 and bare 40, the value would be
            // 960 x's at the limit and 961 beyond it.
            const auto bare = SettingsFileFormat::toXml ({ { "big", "" } }).getSize();
            store.setValue ("big", juce::String::repeatedString ("x", (int) (allowance.maxOtherBytes - bare + beyond)));
        };

        // Each repetition adds two characters that XML must escape, so the name reaches
        // maxKitNameLength when that is even.
        const auto longName = juce::String::repeatedString ("<&", MultiOutSynth::maxKitNameLength / 2);

        // The writes are chained with &&, so the first failing save skips the rest and returns
        // false. Here writeKits names kit 0, and the loop gives kits 1 to 9 the long name as well.
        return write ("ten-long-names.settings", juce::PropertiesFile::storeAsXML,
                      [&] (juce::PropertySet& s) { writeKits (s, 10, longName); for (int k = 1; k < 10; ++k) s.setValue (MultiOutSynth::kitNameKey (k), longName); })
            && write ("ten-kits-binary.settings", juce::PropertiesFile::storeAsBinary,
                      [&] (juce::PropertySet& s) { writeKits (s, 10, "Batucada"); })
            && write ("keys-at-the-limit-compressed.settings", juce::PropertiesFile::storeAsCompressedBinary,
                      [&] (juce::PropertySet& s) { writeKits (s, 2, "Roda"); otherKeys (s, allowance.maxOtherKeys); })
            && write ("keys-beyond-the-limit-compressed.settings", juce::PropertiesFile::storeAsCompressedBinary,
                      [&] (juce::PropertySet& s) { writeKits (s, 2, "Roda"); otherKeys (s, allowance.maxOtherKeys + 1); })
            && write ("size-at-the-limit-compressed.settings", juce::PropertiesFile::storeAsCompressedBinary,
                      [&] (juce::PropertySet& s) { writeKits (s, 1, "Roda"); bigKey (s, 0); })
            && write ("size-beyond-the-limit-compressed.settings", juce::PropertiesFile::storeAsCompressedBinary,
                      [&] (juce::PropertySet& s) { writeKits (s, 1, "Roda"); bigKey (s, 1); });
    }

    int run (const juce::File& storeCorpus, const juce::File& stateCorpus, const juce::File& xmlCorpus)
    {
        // Only the two output folders are created; the state corpus is only read.
        if (! storeCorpus.createDirectory() || ! xmlCorpus.createDirectory())
            return 1;

        struct Seed { const char* name; juce::PropertiesFile::StorageFormat format; int kits; const char* firstName; };

        const Seed seeds[]
        {
            { "three-kits.settings",          juce::PropertiesFile::storeAsXML,              3,  "Roda" },
            { "ten-kits.settings",            juce::PropertiesFile::storeAsXML,              10, "Batucada" },
            { "markup-name.settings",         juce::PropertiesFile::storeAsXML,              1,  "<&\">' \xc3\xa9" },
            { "xml-name.settings",            juce::PropertiesFile::storeAsXML,              1,  "<b>bold</b>" },
            { "three-kits-binary.settings",   juce::PropertiesFile::storeAsBinary,           3,  "Roda" },
            { "three-kits-compressed.settings", juce::PropertiesFile::storeAsCompressedBinary, 3, "Roda" },
        };

        for (const auto& seed : seeds)
        {
            const auto file = storeCorpus.getChildFile (seed.name);

            // The name goes through CharPointer_UTF8 so the multibyte bytes in the markup seed are
            // read as UTF-8.
            if (! writeStore (file, seed.format, seed.kits, juce::CharPointer_UTF8 (seed.firstName)))
                return 1;

            std::cout << file.getFullPathName() << "\n";

            // Only XML stores are copied into the XML corpus; the binary forms are not XML text.
            if (seed.format == juce::PropertiesFile::storeAsXML && ! file.copyFileTo (xmlCorpus.getChildFile (seed.name)))
                return 1;
        }

        // If any limit seed fails to save, the run exits with status 1, as a failed seed above
        // does.
        if (! writeLimitSeeds (storeCorpus))
            return 1;

        // The XML text of each state seed: what follows the block's header.
        for (const auto& block : stateCorpus.findChildFiles (juce::File::findFiles, false, "*.bin"))
        {
            juce::MemoryBlock bytes;

            // A block of 9 bytes or fewer has nothing left once the 8 header bytes and the final
            // byte are dropped, so it is skipped.
            if (! block.loadFileAsData (bytes) || bytes.getSize() <= 9)
                continue;

            const auto file = xmlCorpus.getChildFile ("state-" + block.getFileNameWithoutExtension() + ".xml");

            // This drops the first 8 bytes and the last one: a 100-byte block yields its bytes 8
            // to 98, which is 91 bytes.
            if (! file.replaceWithData (static_cast<const char*> (bytes.getData()) + 8, bytes.getSize() - 9))
                return 1;

            std::cout << file.getFullPathName() << "\n";
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    // A usage error exits with 2, kept apart from the 1 that run returns on failure.
    if (argc != 4)
    {
        std::cerr << "usage: zevo4_store_seeds <store corpus folder> <state corpus folder> <xml corpus folder>\n";
        return 2;
    }

    // Relative folder arguments are resolved against the current directory.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    int result = 0;

    {
        // The initialiser lives only inside this scope, so JUCE is shut down after run and before
        // main returns its result.
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));
    }

    return result;
}
