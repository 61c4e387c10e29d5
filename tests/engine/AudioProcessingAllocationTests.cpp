// Counts heap allocations made on the calling thread while a block renders.
// Lives in an executable of its own, since it replaces the global operator new.

#include "helpers/ProcessorFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local long allocations = 0;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                   { return allocate (size); }
void* operator new[] (std::size_t size)                 { return allocate (size); }
void operator delete (void* p) noexcept                 { std::free (p); }
void operator delete[] (void* p) noexcept               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept  { std::free (p); }

//==============================================================================
using AudioProcessingAllocationTest = ProcessorFixture;

TEST_F (AudioProcessingAllocationTest, AnOrdinaryBlockAllocatesNothing)
{
    for (auto id : { "ef3", "ef4", "ef5", "ef6", "hpf", "lpf", "rev" })
        setParameter (id, 1.0f);

    processor->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    auto renderCounted = [&] (bool withKeyboardNote)
    {
        if (withKeyboardNote)
            processor->keyboardState.noteOn (1, 40, 0.2f);

        midi.clear();

        for (int i = 0; i < 8; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, processor->defaultNotes[i], (juce::uint8) (40 + 10 * i)), i * 60);

        midi.addEvent (juce::MidiMessage::noteOff (1, 36), 500);

        allocations = 0;
        counting = true;
        processor->processBlock (block, midi);
        counting = false;
        return allocations;
    };

    // Warm up: the first blocks may size the voices' state.
    for (int i = 0; i < 4; ++i)
        renderCounted (true);

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (renderCounted (i % 2 == 0), 0) << "block " << i;

    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f);

    // A pitch change is the one designed allocation: the sound is rebuilt.
    setParameter ("pitch3", 2.0f);
    EXPECT_GT (renderCounted (false), 0);
}
