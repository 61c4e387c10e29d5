// libFuzzer target: every input becomes the user-kit store's file, which one
// processor then opens and reads as at start, then reads its kits from.
// Built by scripts/fuzz.sh only.

#include "MultiOutSynth.h"
#include "helpers/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    const auto file = processor.settings.getUserSettings()->getFile();

    // The settings stay open on the old contents until the store is opened
    // again, which closes them first; they never write, since nothing changes.
    if (! file.replaceWithData (data, size))
        failWith ("Could not write the store's file\n");

    processor.openUserKitStore();
    processor.retrievePop();
    processor.retrieveKit();

    if (processor.kitMenu.getNumItems() > MultiOutSynth::numKitSlots)
        failWith ("The kit menu holds more items than there are slots\n");

    // Reading never writes: the file is as it was, whatever it held.
    juce::MemoryBlock after;

    // (JUCE's own comparison of two empty blocks hands memcmp a null pointer.)
    if (! file.loadFileAsData (after) || after.getSize() != size
         || (size > 0 && std::memcmp (after.getData(), data, size) != 0))
        failWith ("Opening the store changed its file\n");

    return 0;
}
