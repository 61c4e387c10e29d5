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
#include <map>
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

    bool namesEveryParameterOnceWithAValue (const juce::MemoryBlock& saved, MultiOutSynth& processor)
    {
        if (saved.getSize() < 9)
            return false;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                                                (int) saved.getSize() - 9));

        if (xml == nullptr)
            return false;

        std::map<juce::String, int> places;

        for (auto* child : xml->getChildIterator())
            if (child->hasTagName ("PARAM") && child->hasAttribute ("value"))
                ++places[child->getStringAttribute ("id")];

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (places[ranged->paramID] != 1)
                    return false;

        return true;
    }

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

    if (! namesEveryParameterOnceWithAValue (saved, processor))
    {
        std::fputs ("A saved block does not give every parameter one element with a value\n", stderr);
        std::abort();
    }

    return 0;
}
