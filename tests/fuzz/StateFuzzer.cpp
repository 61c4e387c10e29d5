// libFuzzer target: hands every input to setStateInformation of one
// processor, then saves, restores what it saved and saves again. Built by
// scripts/fuzz.sh only.

#include "Main.h"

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
    struct TemporaryHome
    {
        TemporaryHome()
        {
            setenv ("DISPLAY", "unix:4077", 1);

            const auto* tmp = std::getenv ("TMPDIR");
            std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zevo4-fuzz-home-XXXXXX";

            if (auto* made = mkdtemp (pattern.data()))
            {
                path = made;
                setenv ("HOME", made, 1);
                unsetenv ("XDG_CONFIG_HOME");
            }
        }

        ~TemporaryHome()
        {
            if (! path.empty())
                juce::File (juce::String (path)).deleteRecursively();
        }

        std::string path;
    };

    struct Harness
    {
        TemporaryHome home;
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
