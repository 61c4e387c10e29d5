// How a track passes from the message thread to the audio thread: the first
// block after a publication plays it, and a replaced snapshot outlives any
// block that may still hold it. A block in progress is opened here by hand,
// so the moment is certain rather than left to the stress test's chance.

#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorFixture.h"
#include "TrackVoice.h"

namespace
{
    class TrackHandOffTest : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            processor->prepareToPlay (44100.0, 512);
            render ({});
        }

        float render (std::initializer_list<int> notes)
        {
            std::vector<AudioHelpers::Note> hits;

            for (int note : notes)
                hits.push_back ({ 0, note, 127 });

            return AudioHelpers::peak (AudioHelpers::render (*processor, hits, 2048, 512), 0);
        }

        /** The sounds that track 1's voices are playing now. */
        std::vector<const juce::SynthesiserSound*> playingOnTrackOne()
        {
            std::vector<const juce::SynthesiserSound*> playing;
            auto& synth = processor->synths[0];

            for (int v = 0; v < synth.getNumVoices(); ++v)
                if (synth.getVoice (v)->isVoiceActive())
                    playing.push_back (synth.getVoice (v)->getCurrentlyPlayingSound().get());

            return playing;
        }

        /** The pitches that track 1's sounding voices started at. */
        std::vector<int> pitchesOnTrackOne()
        {
            std::vector<int> pitches;
            auto& synth = processor->synths[0];

            for (int v = 0; v < synth.getNumVoices(); ++v)
                if (synth.getVoice (v)->isVoiceActive())
                    pitches.push_back (dynamic_cast<TrackVoice&> (*synth.getVoice (v)).getPitch());

            return pitches;
        }

        void silenceTrackOne()
        {
            processor->synths[0].allNotesOff (0, false);
        }

        void changeNoteOfTrackOne (int note)
        {
            processor->noteTrack = 1;
            processor->noteChoice = note;
            processor->changenote();
        }
    };
}

TEST_F (TrackHandOffTest, APitchChangeReachesTheNoteWithTheOneSound)
{
    const auto* before = processor->sounds[0].get();
    setParameter ("pitch1", 6.0f);
    EXPECT_GT (render ({ 36 }), 0.01f);

    // The pitch is the audio thread's own: the note started at it, with the
    // one sound the track has.
    EXPECT_EQ (playingOnTrackOne(), std::vector<const juce::SynthesiserSound*> { before });
    EXPECT_EQ (pitchesOnTrackOne(), std::vector<int> { 6 });
    EXPECT_EQ (processor->pitchCache[0], 6);
    EXPECT_EQ (processor->sounds[0].get(), before);
}

TEST_F (TrackHandOffTest, TheFirstBlockAfterAPublicationPlaysIt)
{
    const auto* before = processor->sounds[0].get();
    changeNoteOfTrackOne (60);

    // The message thread shows the new note and sound at once.
    EXPECT_EQ (processor->playNotes[0], 60);
    EXPECT_NE (processor->sounds[0].get(), before);

    EXPECT_EQ (render ({ 36 }), 0.0f);
    EXPECT_GT (render ({ 60 }), 0.01f);
    EXPECT_EQ (processor->audioTracks[0].note, 60);
    EXPECT_EQ (playingOnTrackOne(), std::vector<const juce::SynthesiserSound*> { processor->sounds[0].get() });
}

TEST_F (TrackHandOffTest, AReplacedSnapshotOutlivesTheBlockThatMayHoldIt)
{
    auto& handOff = processor->handOff;
    ASSERT_TRUE (processor->releaseUnusedSounds());

    {
        // A block in progress has read track 1 just before the message
        // thread replaces it.
        const TrackHandOff::ReadScope block (handOff);
        const auto& held = handOff.read (0);
        const auto* heldSound = held.sound.get();
        ASSERT_EQ (held.note, 36);

        changeNoteOfTrackOne (60);
        changeNoteOfTrackOne (62);

        // Whatever the block reads next is the latest, never a miss.
        EXPECT_EQ (handOff.read (0).note, 62);

        // What it read before stays whole until the block ends, sound and all.
        EXPECT_FALSE (processor->releaseUnusedSounds());
        EXPECT_EQ (handOff.numRetired(), (size_t) 2);
        EXPECT_EQ (held.note, 36);
        EXPECT_EQ (held.sound.get(), heldSound);
        EXPECT_GT (heldSound->getSampleBytes(), (size_t) 0);
    }

    // Once that block is over, nothing can reach the old snapshots or sounds.
    EXPECT_TRUE (processor->releaseUnusedSounds());
    EXPECT_EQ (handOff.numRetired(), (size_t) 0);
    EXPECT_EQ (processor->heldSounds[0].size(), (size_t) 1);

    // With no block in progress, a replaced snapshot goes at once.
    changeNoteOfTrackOne (36);
    EXPECT_EQ (handOff.numRetired(), (size_t) 0);
    EXPECT_GT (render ({ 36 }), 0.01f);
}
