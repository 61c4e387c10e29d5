// What the audio thread does when the message thread holds a track just as
// a block wants it: the block plays on with what the track had. The latch
// is held here on purpose, so the moment is certain rather than left to the
// stress test's chance.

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
    };
}

TEST_F (TrackHandOffTest, APitchChangeReachesTheNoteEvenWhenTheTrackIsHeld)
{
    const auto* before = processor->sounds[0].get();
    setParameter ("pitch1", 6.0f);

    {
        const juce::SpinLock::ScopedLockType messageThreadHoldsTrackOne (processor->handOffs[0].latch);
        EXPECT_GT (render ({ 36 }), 0.01f);
    }

    // The pitch is the audio thread's own: the note started at it, with the
    // one sound the track has.
    EXPECT_EQ (playingOnTrackOne(), std::vector<const juce::SynthesiserSound*> { before });
    EXPECT_EQ (pitchesOnTrackOne(), std::vector<int> { 6 });
    EXPECT_EQ (processor->pitchCache[0], 6);
    EXPECT_EQ (processor->sounds[0].get(), before);
}

TEST_F (TrackHandOffTest, ANewNoteWaitsForTheFirstBlockThatFindsTheTrackFree)
{
    const auto* before = processor->sounds[0].get();

    processor->noteTrack = 1;
    processor->noteChoice = 60;
    processor->changenote();

    // The message thread shows the new note and sound at once.
    EXPECT_EQ (processor->playNotes[0], 60);
    EXPECT_NE (processor->sounds[0].get(), before);

    {
        const juce::SpinLock::ScopedLockType messageThreadHoldsTrackOne (processor->handOffs[0].latch);

        // The audio thread could not take the track: it answers its old
        // note with its old sound, whole.
        EXPECT_EQ (render ({ 60 }), 0.0f);
        EXPECT_GT (render ({ 36 }), 0.01f);
        EXPECT_EQ (playingOnTrackOne(), std::vector<const juce::SynthesiserSound*> { before });
        EXPECT_EQ (processor->audioTracks[0].note, 36);
    }

    silenceTrackOne();
    EXPECT_EQ (render ({ 36 }), 0.0f);
    EXPECT_GT (render ({ 60 }), 0.01f);
    EXPECT_EQ (playingOnTrackOne(), std::vector<const juce::SynthesiserSound*> { processor->sounds[0].get() });
}

TEST_F (TrackHandOffTest, TheOtherTracksCarryOnWhileOneIsHeld)
{
    setParameter ("pitch2", -3.0f);
    const juce::SpinLock::ScopedLockType messageThreadHoldsTrackOne (processor->handOffs[0].latch);

    EXPECT_GT (render ({ 38 }), 0.01f);
    EXPECT_EQ (processor->pitchCache[1], -3);
}
