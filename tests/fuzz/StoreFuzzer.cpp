// libFuzzer target: every input becomes the user-kit store's file, which one
// processor then opens and reads as at start, then saves as the kit panel's
// "Save" does. Whatever the input, the save succeeds, and the kits that were
// read are in the new file, or the old bytes were kept aside whole; ten kits
// of the longest names then save on top of whatever else it held, and all of
// it reads back (for one input in eight). Built by scripts/fuzz.sh only.

#include "MultiOutSynth.h"
#include "helpers/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace
{
    // As in the state fuzzer: a home of its own, and a display nobody serves.
    struct NoDisplay
    {
        NoDisplay()   { setenv ("DISPLAY", "unix:4077", 1); }
    };

    struct Harness
    {
        NoDisplay noDisplay;
        TemporaryHome home { "store-fuzz" };
        juce::ScopedJuceInitialiser_GUI juce;
        MultiOutSynth processor;
    };

    Harness& harness()
    {
        static Harness h;
        return h;
    }

    void failWith (const char* message)
    {
        std::fputs (message, stderr);
        std::abort();
    }

    bool holds (const juce::File& file, const void* data, size_t size)
    {
        juce::MemoryBlock bytes;

        // (JUCE's own comparison of two empty blocks hands memcmp a null pointer.)
        return file.loadFileAsData (bytes) && bytes.getSize() == size
                 && (size == 0 || std::memcmp (bytes.getData(), data, size) == 0);
    }

    struct Kits
    {
        juce::StringArray names;
        juce::String inst[MultiOutSynth::numKitSlots][MultiOutSynth::numTracks];
        int note[MultiOutSynth::numKitSlots][MultiOutSynth::numTracks] {};

        bool operator== (const Kits& other) const
        {
            for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
                for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                    if (inst[k][t] != other.inst[k][t] || note[k][t] != other.note[k][t])
                        return false;

            return names == other.names;
        }
    };

    Kits readKits (MultiOutSynth& processor)
    {
        processor.retrievePop();
        processor.retrieveKit();

        if (processor.kitMenu.getNumItems() > MultiOutSynth::numKitSlots)
            failWith ("The kit menu holds more items than there are slots\n");

        Kits kits;

        for (int k = 0; k < processor.kitMenu.getNumItems(); ++k)
        {
            if (processor.kitNames[k].length() > MultiOutSynth::maxKitNameLength)
                failWith ("A kit name longer than the limit was read\n");

            kits.names.add (processor.kitNames[k]);
        }

        for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
        {
            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                kits.inst[k][t] = processor.kitInst[k][t];
                kits.note[k][t] = processor.kitNote[k][t];
            }
        }

        return kits;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = harness().processor;
    const auto file = processor.storeFile.getFile();
    const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");

    // The last input's save is done; its kept copy goes, so that this one's
    // is the first.
    kept.deleteFile();

    if (! file.replaceWithData (data, size))
        failWith ("Could not write the store's file\n");

    processor.openUserKitStore();
    const auto condition = processor.storeFile.getCondition();
    const auto before = readKits (processor);

    // Reading never writes: the file is as it was, whatever it held.
    if (! holds (file, data, size))
        failWith ("Opening the store changed its file\n");

    if (condition == SettingsFile::Condition::unreadable && before.names.size() > 0)
        failWith ("A store that was not read showed kits\n");

    // A store read only with malformed bytes replaced is kept aside too.
    const bool unreadable = condition == SettingsFile::Condition::unreadable
                             || condition == SettingsFile::Condition::repaired;

    // "Save" as it was read: whatever was read always saves.
    if (! processor.saveUserKits())
        failWith ("A store that was read could not be saved\n");

    if (unreadable && ! holds (kept, data, size))
        failWith ("The bytes of a store that was not read whole were not kept aside\n");

    if (! unreadable && kept.exists())
        failWith ("A store that was read whole was kept aside\n");

    processor.openUserKitStore();

    if (processor.storeFile.getCondition() != SettingsFile::Condition::readable)
        failWith ("A saved store does not read back\n");

    if (! (readKits (processor) == before))
        failWith ("A saved store does not hold the kits that were read\n");

    // Then ten kits with the longest names and instrument keys on top, of
    // the characters that take the most once written: every key beside
    // them stays, and it all reads back. Writing and reading back half a
    // megabyte takes five times as long as the rest, so it is done for the
    // first input of a run and every eighth after it (an input run alone,
    // to reproduce a finding, is always checked).
    static int numInputs = 0;

    if (numInputs++ % 8 != 0)
        return 0;

    auto& store = *processor.settings.getUserSettings();
    const auto longest = juce::String::repeatedString ("\"'", MultiOutSynth::maxKitNameLength / 2);
    store.setValue ("popnum", MultiOutSynth::numKitSlots);

    for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
    {
        store.setValue (MultiOutSynth::kitNameKey (k), longest);

        for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        {
            store.setValue (MultiOutSynth::kitInstKey (k, t), longest);
            store.setValue (MultiOutSynth::kitNoteKey (k, t), std::numeric_limits<int>::min());
        }
    }

    const auto inMemory = store.getAllProperties();

    if (! processor.saveUserKits())
        failWith ("A store that was read could not take ten kits of the longest names\n");

    processor.openUserKitStore();

    if (processor.storeFile.getCondition() != SettingsFile::Condition::readable
         || ! (processor.settings.getUserSettings()->getAllProperties() == inMemory))
        failWith ("A store with ten kits of the longest names does not read back\n");

    return 0;
}
