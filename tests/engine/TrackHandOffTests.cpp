// How a track passes from the message thread to the audio thread: the first
// block after a publication plays it, a replaced snapshot outlives any block
// that may still hold it, and a sound reaches the notes at the pitch it was
// built at though the blocks skipped the publication that built it. A block
// in progress is opened here by hand, so the moment is certain rather than
// left to the stress test's chance.

#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorFixture.h"
#include "Images.h"
#include "TrackVoice.h"

#include <cmath>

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

//==============================================================================
namespace
{
    /** Seconds from the start of the render to its last sounding sample. */
    double soundingSeconds (const juce::AudioBuffer<float>& b, double sampleRate)
    {
        return (AudioHelpers::lastAbove (b, 0, 0.0f) + 1) / sampleRate;
    }

    double recordedSecondsOfCrash()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (Images::crash_wav, (size_t) Images::crash_wavSize, false)));

        return reader != nullptr ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    }
}

TEST_F (TrackHandOffTest, ARecordingKeepsItsBuildsPitchWhenTheBlocksSkipThatPublication)
{
    // Track 1 rebuilt as Crash at pitch +6, then given bytes nothing reads:
    // Crash stays, and must sound at +6 (shorter by the square root of two),
    // whether or not a block ran between the two and took the rebuild itself.
    const char garbage[] = "no recording, only text long enough to be read and refused";
    const double rate = 44100.0;
    const double atPlusSix = recordedSecondsOfCrash() / std::sqrt (2.0);
    ASSERT_GT (atPlusSix, 1.0);

    struct Case
    {
        bool restore;       // else a kit recall
        bool blockBetween;
    };

    const Case cases[] { { false, false }, { true, false }, { false, true }, { true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.restore ? "restore" : "recall") + (c.blockBetween ? ", a block between" : ", no block between"));

        // A processor of the case's own, whose audio thread has played a block.
        processor = std::make_unique<MultiOutSynth>();
        processor->prepareToPlay (rate, 512);
        render ({});
        auto& p = *processor;

        // A state of Crash at +6, saved while the audio thread plays track 1
        // at 0 with the factory kit.
        setParameter ("pitch1", 6.0f);
        p.trackInst[0] = "Crash";
        juce::MemoryBlock crashAtPlusSix;
        p.getStateInformation (crashAtPlusSix);
        setParameter ("pitch1", 0.0f);
        p.trackInst[0] = MultiOutSynth::defaultKitKeys[0];
        p.trackPlay();
        render ({});

        if (c.restore)
        {
            p.setStateInformation (crashAtPlusSix.getData(), (int) crashAtPlusSix.getSize());
        }
        else
        {
            setParameter ("pitch1", 6.0f);
            p.trackInst[0] = "Crash";
            p.trackPlay();
        }

        ASSERT_EQ (p.trackInst[0], "Crash");
        ASSERT_EQ (parameterValue ("pitch1"), 6.0f);

        if (c.blockBetween)
            render ({});

        p.waveTrack = 1;
        p.customWaveName = "Broken";
        p.customWaveData = garbage;
        p.customWaveSize = (int) sizeof (garbage);
        p.loadwave();

        // This note and the next alike.
        for (int hit = 0; hit < 2; ++hit)
        {
            const auto played = AudioHelpers::render (p, { { 0, 36, 127 } }, (int) (3.5 * rate), 512);
            EXPECT_GT (AudioHelpers::peak (played, 0), 0.01f) << "hit " << hit;
            EXPECT_NEAR (soundingSeconds (played, rate), atPlusSix, 0.03) << "hit " << hit;
        }
    }
}

TEST_F (TrackHandOffTest, ASoundBuiltWhereAFreedOneWasIsStillNew)
{
    const char garbage[] = "no recording, only text long enough to be read and refused";
    const double rate = 44100.0;
    auto& p = *processor;

    p.trackInst[0] = "Crash";
    p.trackPlay();
    render ({});
    const auto* played = p.sounds[0].get();

    // Rebuilt at +6 until, as an ordinary allocator soon has it, the new
    // sound sits where the one the audio thread played was: by its address
    // alone, it would pass for that one and keep its pitch.
    setParameter ("pitch1", 6.0f);

    for (int i = 0; i < 20; ++i)
    {
        changeNoteOfTrackOne (36);

        if (p.sounds[0].get() == played)
            break;
    }

    p.waveTrack = 1;
    p.customWaveName = "Broken";
    p.customWaveData = garbage;
    p.customWaveSize = (int) sizeof (garbage);
    p.loadwave();

    const auto out = AudioHelpers::render (p, { { 0, 36, 127 } }, (int) (3.5 * rate), 512);
    EXPECT_GT (AudioHelpers::peak (out, 0), 0.01f);
    EXPECT_NEAR (soundingSeconds (out, rate), recordedSecondsOfCrash() / std::sqrt (2.0), 0.03);
}
