// Counts every entry into the heap made while blocks render, through every
// way a track's sound changes. Lives in an executable of its own, since the
// counter replaces the allocator for the whole program.

#include "helpers/AllocationCounter.h"
#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorFixture.h"
#include "Images.h"

#include <cstdlib>
#include <new>

namespace
{
    // Somewhere the compiler cannot see through, so the self-check's
    // allocations are not optimised away.
    void* volatile sink = nullptr;

    ::testing::AssertionResult isZero (const AllocationCounter::Counts& c)
    {
        if (c.isZero())
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "malloc " << c.mallocs << ", calloc " << c.callocs << ", realloc " << c.reallocs
                                             << ", aligned " << c.alignedAllocs << ", free " << c.frees
                                             << ", new " << c.news << ", delete " << c.deletes;
    }

    //==============================================================================
    class AudioProcessingAllocationTest : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            ProcessorFixture::SetUp();

            for (auto id : { "ef3", "ef4", "ef5", "ef6", "hpf", "lpf", "rev" })
                setParameter (id, 1.0f);

            setParameter ("reverb", 0.3f);
            processor->prepareToPlay (44100.0, blockSize);
            midi.ensureSize (4096);
        }

        /** Renders one block with the given note-ons, counting its heap entries. */
        AllocationCounter::Counts render (std::initializer_list<int> notes = {}, bool keyboardNote = false)
        {
            midi.clear();
            int position = 0;

            for (int note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position++ * 37);

            if (keyboardNote)
                processor->keyboardState.noteOn (1, processor->playNoteOf (2), 0.2f);

            AllocationCounter::start();
            processor->processBlock (block, midi);
            const auto counts = AllocationCounter::stop();

            loudest = juce::jmax (loudest, block.getMagnitude (0, 0, blockSize));
            return counts;
        }

        /** Renders one block that hits every track's own note. */
        AllocationCounter::Counts renderTrackNotes (bool keyboardNote)
        {
            int n[MultiOutSynth::numTracks];

            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                n[t] = processor->playNoteOf (t);

            return render ({ n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7] }, keyboardNote);
        }

        /** Renders blocks until they add up to the counts of them all. */
        AllocationCounter::Counts renderMany (int numBlocks, bool withNotes)
        {
            AllocationCounter::Counts total;

            for (int i = 0; i < numBlocks; ++i)
            {
                const auto c = withNotes && i % 8 == 0 ? renderTrackNotes (i % 16 == 0) : render();
                total.mallocs += c.mallocs;   total.callocs += c.callocs;   total.reallocs += c.reallocs;
                total.frees += c.frees;       total.alignedAllocs += c.alignedAllocs;
                total.news += c.news;         total.deletes += c.deletes;
            }

            return total;
        }

        /** A voice of the track still sounds a sound other than the track's current one. */
        bool oldSoundRings (int track)
        {
            auto& synth = processor->synths[track - 1];

            for (int v = 0; v < synth.getNumVoices(); ++v)
                if (auto* voice = synth.getVoice (v); voice->isVoiceActive()
                                                        && voice->getCurrentlyPlayingSound().get() != processor->sounds[track - 1].get())
                    return true;

            return false;
        }

        static constexpr int blockSize = 512;
        juce::AudioBuffer<float> block { 2, blockSize };
        juce::MidiBuffer midi;
        float loudest = 0.0f;
    };
}

//==============================================================================
TEST_F (AudioProcessingAllocationTest, TheCounterSeesEveryEntry)
{
    AllocationCounter::start();
    sink = std::malloc (16);
    sink = std::realloc (sink, 64);
    std::free (sink);
    sink = std::calloc (4, 8);
    std::free (sink);
    sink = std::aligned_alloc (64, 128);
    std::free (sink);
    void* aligned = nullptr;
    EXPECT_EQ (posix_memalign (&aligned, 64, 128), 0);
    sink = aligned;
    std::free (sink);
    sink = new int (3);
    delete static_cast<int*> (sink);
    sink = new (std::align_val_t (64)) double[4];
    ::operator delete[] (sink, std::align_val_t (64));
    const auto c = AllocationCounter::stop();

   #if ZEVO4_SANITIZED_HEAP
    // The sanitizers' hooks see the plain forms everywhere, not every other
    // form in every sanitizer; the plain build checks each form.
    EXPECT_GE (c.mallocs, 2);
    EXPECT_GE (c.frees, 2);
   #else
    EXPECT_GE (c.mallocs, 2);
    EXPECT_GE (c.reallocs, 1);
    EXPECT_GE (c.callocs, 1);
    EXPECT_GE (c.alignedAllocs, 3);
    EXPECT_GE (c.frees, 6);
    EXPECT_EQ (c.news, 2);
    EXPECT_EQ (c.deletes, 2);
   #endif
}

TEST_F (AudioProcessingAllocationTest, NoBlockTouchesTheHeapWhateverChangesTheSounds)
{
    // Ordinary blocks, every track and an audition playing, every effect on.
    EXPECT_TRUE (isZero (renderMany (20, true))) << "ordinary blocks";
    ASSERT_GT (loudest, 0.01f);

    // Pitch moves on all eight tracks: each track's next note-on takes the
    // new pitch.
    for (int pitch : { 3, -6, 6, 0, -1, 2 })
    {
        SCOPED_TRACE (pitch);

        for (int t = 1; t <= MultiOutSynth::numTracks; ++t)
            setParameter ("pitch" + juce::String (t), (float) pitch);

        EXPECT_TRUE (isZero (render ({ 36, 38, 40, 41, 43, 45, 47, 48 }))) << "pitch-change block";
        EXPECT_TRUE (isZero (renderMany (3, false)));

        for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            EXPECT_EQ (processor->pitchCache[t], pitch) << "track " << t + 1;
    }

    // changenote while the old sound still rings.
    render ({ 41 });
    processor->noteTrack = 4;
    processor->noteChoice = 60;
    processor->changenote();
    ASSERT_TRUE (oldSoundRings (4));
    EXPECT_TRUE (isZero (render ({ 60, 41 }))) << "changenote while ringing";

    // loadwave while the old sound still rings.
    render ({ 43 });
    processor->waveTrack = 5;
    processor->customWaveName = "Surdo";
    processor->customWaveData = Images::surdo_wav;
    processor->customWaveSize = Images::surdo_wavSize;
    processor->loadwave();
    ASSERT_TRUE (oldSoundRings (5));
    EXPECT_TRUE (isZero (render ({ 43 }))) << "loadwave while ringing";

    // Kit recalls, the factory kit and a user kit with notes of its own,
    // while the whole kit rings.
    render ({ 36, 38, 40, 60, 43, 45, 47, 48 });

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        processor->trackInst[t] = MultiOutSynth::defaultKitKeys[t];

    processor->trackPlay();
    ASSERT_TRUE (oldSoundRings (1));
    EXPECT_TRUE (isZero (render ({ 36, 38, 40, 60, 43, 45, 47, 48 }))) << "factory kit recall";

    const char* const userKit[] { "Conga1", "Conga2", "Agogo1", "Agogo2", "Crash", "Clave", "Snare", "Cajon" };

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
    {
        processor->trackInst[t] = userKit[t];
        processor->setTrackNote (t, 50 + t);
    }

    processor->trackPlay();
    ASSERT_TRUE (oldSoundRings (8));
    EXPECT_TRUE (isZero (render ({ 50, 51, 52, 53, 54, 55, 56, 57 }))) << "user kit recall";

    // A pitch change straight after the recall, then a few hundred ordinary
    // blocks in which the voices let go of every replaced sound.
    setParameter ("pitch1", -4.0f);
    EXPECT_TRUE (isZero (render ({ 50 }))) << "pitch change after the recall";
    EXPECT_TRUE (isZero (renderMany (300, true))) << "ordinary blocks afterwards";

    for (int t = 1; t <= MultiOutSynth::numTracks; ++t)
        EXPECT_FALSE (oldSoundRings (t)) << "track " << t;

    // The replaced sounds go on the message thread, without a rebuild.
    EXPECT_TRUE (processor->releaseUnusedSounds());

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        EXPECT_EQ (processor->heldSounds[t].size(), (size_t) 1) << "track " << t + 1;
}
