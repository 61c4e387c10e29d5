// libFuzzer target: hands every input to setStateInformation of one
// processor, then saves, restores what it saved and saves again. Built by
// scripts/fuzz.sh only.

#include "MultiOutSynth.h"
#include "helpers/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

namespace
{
    // The processor opens the user-kit store under HOME, so the fuzzer gets
    // a home of its own rather than touching the user's. Nothing here is
    // shown, so JUCE gets no display either: without DISPLAY it would try
    // ":0.0", so DISPLAY names a local display nobody serves.
    struct NoDisplay
    {
        NoDisplay()   { setenv ("DISPLAY", "unix:4077", 1); }
    };

    struct Harness
    {
        NoDisplay noDisplay;
        TemporaryHome home { "fuzz" };
        juce::ScopedJuceInitialiser_GUI juce;
        MultiOutSynth processor;
    };

    Harness& harness()
    {
        static Harness h;
        return h;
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

    processor.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));

    // Whatever was restored, the block saved from it restores to itself.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock again;
    processor.getStateInformation (again);

    if (again != saved)
    {
        std::fputs ("Restoring a saved block and saving again gave a different block\n", stderr);
        std::abort();
    }

    return 0;
}
