/*
 * Drives a MultiOutSynth through the fixture and checks what its rendered audio shows: silence
 * without notes, pan and master level, how velocity and track volume combine, mute and shared-note
 * rules, pitch changes, the per-track filter and reverb stages with their switches, and steady
 * output across block sizes, sample rates and channel counts. Most tests render through play,
 * which stops voices, clears filters and reverbs and prepares again, so each render starts from
 * silence. Others call processBlock or AudioHelpers::render directly so that voice state carries
 * from one block to the next. The last two tests rebuild the processor and compare its output
 * sample for sample with juce::Reverb and juce::IIRFilter run over a signal recovered from a dry
 * render.
 */
#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorFixture.h"

#include <cmath>
#include <list>

using AudioHelpers::Note;

namespace
{
    //==============================================================================
    class AudioProcessingTest : public ProcessorFixture
    {
    protected:
        /** Renders from silence: no voice, filter state or reverb tail left
            over from an earlier render.
        */
        juce::AudioBuffer<float> play (const std::vector<Note>& notes, double seconds, double rate = 44100.0,
                                       int blockSize = 512, int channels = 2)
        {
            // Passing false stops every voice at once with no tail-off, so no note from an earlier
            // render is still sounding when this one begins.
            for (auto& synth : processor->synths)
                synth.allNotesOff (0, false);

            // Without this reset, a reverb tail from the previous render would leak into the start
            // of this one.
            for (auto& reverb : processor->reverbs)
                reverb.reset();

            // Each track has a separate left and right filter, and all eight pairs are reset so no
            // filter memory survives between renders.
            for (int i = 0; i < MultiOutSynth::numTracks; ++i)
            {
                processor->leftFilters[i].reset();
                processor->rightFilters[i].reset();
            }

            // Preparing comes after the resets and takes the requested rate and block size. The
            // length is seconds times rate, truncated: 0.3 s at 44100 gives 13230 samples.
            processor->prepareToPlay (rate, blockSize);
            return AudioHelpers::render (*processor, notes, (int) (seconds * rate), blockSize, channels);
        }

        /** Puts a steady sine recording on a track. */
        void loadTone (int track, double frequency, double seconds = 0.6, double recordingRate = 44100.0)
        {
            // The std::list keeps every earlier element at its address when a new one is added, so
            // a data pointer handed out for an earlier tone stays valid while later tones load.
            tones.emplace_back (AudioHelpers::makeWav (AudioHelpers::sine (frequency, recordingRate, (int) (seconds * recordingRate)),
                                                       recordingRate));
            // loadwave reads the track, name, data pointer and size, so all four must be set
            // before it is called.
            processor->waveTrack = track;
            processor->customWaveName = "Tone";
            processor->customWaveData = tones.back().getData();
            processor->customWaveSize = (int) tones.back().getSize();
            processor->loadwave();
        }

        /** RMS of the steady middle of a tone started at sample 0. */
        static float steadyRms (const juce::AudioBuffer<float>& b, int channel, double rate)
        {
            // The window runs from 0.2 s to 0.4 s; at 44100 that is samples 8820 to 17640, clear
            // of the note's onset.
            return AudioHelpers::rms (b, channel, (int) (0.2 * rate), (int) (0.4 * rate));
        }

        // Track numbers run from 1 to 8 and map to the parameter ids "ismu1" to "ismu8"; 1 mutes
        // and 0 unmutes.
        void mute (int track, bool on)      { setParameter ("ismu" + juce::String (track), on ? 1.0f : 0.0f); }
        /** Sets the volume field itself: through the parameter, 0.8 comes
            back as 0.79999995, which truncates 100 x 0.8 to 79.
        */
        void volume (int track, float v)
        {
            // The array is indexed by track - 1, so only tracks 1 to 8 are valid here.
            std::atomic<float>* const fields[] { &processor->params.vol1, &processor->params.vol2, &processor->params.vol3,
                                                 &processor->params.vol4, &processor->params.vol5, &processor->params.vol6,
                                                 &processor->params.vol7, &processor->params.vol8 };
            fields[track - 1]->store (v);
        }
        // In these tests pan 0 sends a track fully left, 1 fully right, and 0.5 puts half of it on
        // each side.
        void pan (int track, float p)       { setParameter ("pan" + juce::String (track), p); }

        // changenote reads noteTrack and noteChoice, so both are set before it is called.
        void giveNote (int track, int note)
        {
            processor->noteTrack = track;
            processor->noteChoice = note;
            processor->changenote();
        }

        // Holds every WAV built by loadTone for the fixture's lifetime, since the processor is
        // given only a pointer into it.
        std::list<juce::MemoryBlock> tones;
    };
}

//==============================================================================
TEST_F (AudioProcessingTest, SilenceWithoutMidi)
{
    // With no MIDI, both channels must be exactly zero, not merely quiet.
    const auto out = play ({}, 0.5);
    EXPECT_EQ (AudioHelpers::peak (out, 0), 0.0f);
    EXPECT_EQ (AudioHelpers::peak (out, 1), 0.0f);
}

TEST_F (AudioProcessingTest, OnlyTheFirstTwoChannelsSoundAndTheMidiIsEmptied)
{
    // Calls processBlock directly, so only a prepare is needed here, not the resets play performs.
    processor->prepareToPlay (44100.0, 512);

    // Four channels are filled with 0.25 to show the processor overwrites its input rather than
    // mixing into it.
    juce::AudioBuffer<float> block (4, 512);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, 512);   // stale input

    juce::MidiBuffer midi;
    // A note-on at sample 10 and a controller message at sample 20; the controller is there to
    // show non-note events are also cleared from the buffer.
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 20);

    processor->processBlock (block, midi);

    // Only channels 0 and 1 carry sound; channels 2 and 3 must be zeroed, and samples 0 to 9 must
    // be silent because the note starts at sample 10.
    EXPECT_GT (AudioHelpers::peak (block, 0), 0.01f);
    EXPECT_GT (AudioHelpers::peak (block, 1), 0.01f);
    EXPECT_EQ (AudioHelpers::peak (block, 2), 0.0f);
    EXPECT_EQ (AudioHelpers::peak (block, 3), 0.0f);
    EXPECT_EQ (AudioHelpers::peak (block, 0, 0, 10), 0.0f) << "nothing before the note, stale input dropped";
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (AudioProcessingTest, PanSendsTheTrackLeftRightOrToBoth)
{
    // Each Note is a sample position, a note number and a velocity; note 40 belongs to track 3.
    const std::vector<Note> hit { { 0, 40, 127 } };

    pan (3, 0.0f);
    const auto left = play (hit, 0.4);
    pan (3, 1.0f);
    const auto right = play (hit, 0.4);
    pan (3, 0.5f);
    const auto centre = play (hit, 0.4);

    // The hard-left render is the yardstick: a hard-right render must match it exactly on channel
    // 1, and a centred one must give half of it on each side.
    const float full = AudioHelpers::peak (left, 0);
    ASSERT_GT (full, 0.05f);

    EXPECT_EQ (AudioHelpers::peak (left, 1), 0.0f);
    EXPECT_EQ (AudioHelpers::peak (right, 0), 0.0f);
    EXPECT_FLOAT_EQ (AudioHelpers::peak (right, 1), full);
    EXPECT_NEAR (AudioHelpers::peak (centre, 0), 0.5f * full, 1.0e-5f);
    EXPECT_NEAR (AudioHelpers::peak (centre, 1), 0.5f * full, 1.0e-5f);
}

TEST_F (AudioProcessingTest, MasterVolumeScalesTheMix)
{
    const std::vector<Note> hit { { 0, 36, 127 }, { 0, 40, 90 } };

    // The reference uses the default level, and the other levels are compared with it.
    const auto unity = play (hit, 0.3);
    const float reference = AudioHelpers::peak (unity, 0);
    ASSERT_GT (reference, 0.05f);

    struct Case { float level; };
    // Level acts as a linear gain on both channels: 0 silences the mix, 1.5 raises each peak by
    // half, 0.5 halves it.
    for (float level : { 0.0f, 1.5f, 0.5f })
    {
        setParameter ("level", level);
        const auto out = play (hit, 0.3);
        EXPECT_NEAR (AudioHelpers::peak (out, 0), reference * level, 1.0e-5f) << level;
        EXPECT_NEAR (AudioHelpers::peak (out, 1), AudioHelpers::peak (unity, 1) * level, 1.0e-5f) << level;
    }
}

TEST_F (AudioProcessingTest, VelocityRule)
{
    // Track 1's recording at full velocity and volume is the yardstick: a
    // sampler voice's gain is its velocity over 127.
    volume (1, 1.0f);
    // Every expected peak below is this peak scaled by the velocity the processor hands the synth,
    // divided by 127.
    const float full = AudioHelpers::peak (play ({ { 0, 36, 127 } }, 0.3), 0);
    ASSERT_GT (full, 0.05f);

    struct Case { int velocity; float volume; int expectedVelocity; };

    // The expected velocity is velocity times volume, truncated: 100 x 0.8 = 80, 127 x 0.8 = 101.6
    // gives 101, 1 x 0.8 = 0.8 gives 0, and volume 0 always gives 0.
    const Case cases[] =
    {
        { 100, 0.8f, 80 },
        { 127, 0.8f, 101 },
        { 64, 0.5f, 32 },
        { 1, 0.8f, 0 },
        { 127, 0.0f, 0 },
        { 127, 1.0f, 127 },
    };

    for (const auto& c : cases)
    {
        volume (1, c.volume);
        const auto out = play ({ { 0, 36, c.velocity } }, 0.3);
        // The tolerance of 1e-4 allows float round-off in the gain, but not a velocity that is off
        // by one.
        EXPECT_NEAR (AudioHelpers::peak (out, 0), full * (float) c.expectedVelocity / 127.0f, 1.0e-4f)
            << c.velocity << " at " << c.volume;
    }
}

TEST_F (AudioProcessingTest, AZeroVelocityReleasesARingingVoice)
{
    processor->prepareToPlay (44100.0, 512);
    // Renders two 512-sample blocks, so the first note is still held when the check runs.
    AudioHelpers::render (*processor, { { 0, 36, 127 } }, 1024, 512);

    // Looks only at track 1's synth, which plays note 36.
    auto keyDown = [this]
    {
        for (int v = 0; v < processor->synths[0].getNumVoices(); ++v)
            if (processor->synths[0].getVoice (v)->isKeyDown())
                return true;

        return false;
    };

    ASSERT_TRUE (keyDown());

    // Velocity 1 at volume 0.8 comes out as 0: a note-off, with its release.
    const auto after = AudioHelpers::render (*processor, { { 0, 36, 1 } }, 1024, 512);
    EXPECT_FALSE (keyDown());
    // A nonzero peak after the second render shows the voice fades through its release rather than
    // stopping dead.
    EXPECT_GT (AudioHelpers::peak (after, 0), 0.0f) << "released, not cut";
}

TEST_F (AudioProcessingTest, MutedTrackAloneReleasesInsteadOfPlaying)
{
    mute (1, true);
    // With track 1 muted, its note-on must produce exactly nothing on the left channel.
    EXPECT_EQ (AudioHelpers::peak (play ({ { 0, 36, 127 } }, 0.3), 0), 0.0f);
}

TEST_F (AudioProcessingTest, TracksSharingANote)
{
    // Track 2 takes track 1's note; track 1 plays left, track 2 right.
    giveNote (2, 36);
    // Sending track 1 hard left and track 2 hard right makes each channel show a single track.
    pan (1, 0.0f);
    pan (2, 1.0f);

    const std::vector<Note> hit { { 0, 36, 100 } };

    struct Case { bool mute1, mute2; float vol1, vol2; bool leftSounds, rightSounds; int velocity; };

    // In the third case both volumes apply in turn, truncating after each: 100 x 0.8 = 80, then 80
    // x 0.5 = 40, and both tracks play at that velocity.
    const Case cases[] =
    {
        { true,  false, 0.8f, 0.8f, false, false, 0 },    // the first match muted: nobody plays
        { false, true,  0.8f, 0.8f, true,  true,  80 },   // the later mute changes nothing
        { false, false, 0.8f, 0.5f, true,  true,  40 },   // volumes multiply, truncating each time
        { true,  true,  0.8f, 0.8f, false, false, 0 },
    };

    // Each track's own yardstick: alone, at full velocity and volume.
    volume (1, 1.0f);
    volume (2, 1.0f);
    // Both tracks hold note 36, so this one render gives track 1's yardstick on the left and track
    // 2's on the right.
    const auto reference = play ({ { 0, 36, 127 } }, 0.3);
    const float fullLeft = AudioHelpers::peak (reference, 0);
    const float fullRight = AudioHelpers::peak (reference, 1);

    for (const auto& c : cases)
    {
        mute (1, c.mute1);
        mute (2, c.mute2);
        volume (1, c.vol1);
        volume (2, c.vol2);

        const auto out = play (hit, 0.3);
        // The expected peak is the full-velocity peak scaled by velocity / 127, as in the volume
        // rule.
        const float expectedGain = (float) c.velocity / 127.0f;

        EXPECT_NEAR (AudioHelpers::peak (out, 0), c.leftSounds ? fullLeft * expectedGain : 0.0f, 1.0e-4f);
        EXPECT_NEAR (AudioHelpers::peak (out, 1), c.rightSounds ? fullRight * expectedGain : 0.0f, 1.0e-4f);
    }
}

TEST_F (AudioProcessingTest, NoteOffsAndOtherEventsPassUnchanged)
{
    processor->prepareToPlay (44100.0, 512);

    // Counts a voice as held only if it is active and not yet in its release.
    auto voiceHeld = [this]
    {
        for (int v = 0; v < processor->synths[0].getNumVoices(); ++v)
            if (processor->synths[0].getVoice (v)->isVoiceActive() && ! processor->synths[0].getVoice (v)->isPlayingButReleased())
                return true;

        return false;
    };

    juce::AudioBuffer<float> block (2, 512);

    // The sustain pedal reaches the synthesisers: a note-off under it keeps the voice.
    {
        juce::MidiBuffer midi;
        // Controller 64 is the sustain pedal; 127 presses it, so the note-off at sample 100 leaves
        // the voice held.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 1);
        midi.addEvent (juce::MidiMessage::noteOff (1, 36), 100);
        processor->processBlock (block, midi);
        EXPECT_TRUE (voiceHeld());
    }

    // Pedal up and a plain note-off: released.
    {
        juce::MidiBuffer midi;
        // Value 0 lifts the pedal first, so the note-off at sample 100 releases the voice within
        // the same block.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 1);
        midi.addEvent (juce::MidiMessage::noteOff (1, 36), 100);
        processor->processBlock (block, midi);
        EXPECT_FALSE (voiceHeld());
    }

    // A note-on of velocity 0 is a note-off too.
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 1);
        processor->processBlock (block, midi);
        ASSERT_TRUE (voiceHeld());

        // Raw bytes are used because this message is a note-on, status 0x90 on channel 1, with
        // velocity 0, which MIDI treats as a note-off.
        const juce::uint8 zeroVelocity[] { 0x90, 36, 0 };
        midi.clear();
        // Adds the three bytes at sample 5 of the next block.
        midi.addEvent (zeroVelocity, 3, 5);
        processor->processBlock (block, midi);
        EXPECT_FALSE (voiceHeld());
    }
}

TEST_F (AudioProcessingTest, ANoteMatchingNoTrackPlaysNothing)
{
    // Notes 60 and 37 are not among the default track notes used here, so nothing sounds.
    EXPECT_EQ (AudioHelpers::peak (play ({ { 0, 60, 127 }, { 100, 37, 127 } }, 0.3), 0), 0.0f);
}

//==============================================================================
TEST_F (AudioProcessingTest, APitchChangeReachesTheNextUnmutedNote)
{
    // A steady 441 Hz tone on track 1, so the zero-crossing count below shows the pitch.
    loadTone (1, 441.0, 0.6);
    processor->prepareToPlay (44100.0, 512);

    setParameter ("pitch1", 6.0f);
    // Saved so the test can show the pitch change does not swap in a newly decoded sound.
    const auto* before = processor->sounds[0].get();

    // Muted: the note-on goes by and the track keeps its pitch.
    mute (1, true);
    AudioHelpers::render (*processor, { { 0, 36, 127 } }, 1024, 512);
    EXPECT_EQ (processor->synths[0].getPitchToPlay(), 0);
    EXPECT_EQ (processor->pitchCache[0], 0);

    // Unmuted: the pitch is taken before the note starts, so the very first
    // note is shifted; the sound stays the one decoded at the last rebuild.
    mute (1, false);
    const auto out = AudioHelpers::render (*processor, { { 0, 36, 127 } }, (int) (0.5 * 44100), 512);
    EXPECT_EQ (processor->sounds[0].get(), before);
    EXPECT_EQ (processor->synths[0].getPitchToPlay(), 6);
    EXPECT_EQ (processor->pitchCache[0], 6);

    const auto* d = out.getReadPointer (0);
    int crossings = 0;
    // Counts upward zero crossings over samples 4410 to 13229, which is 8820 samples, or 0.2 s
    // starting 0.1 s in, so crossings / 0.2 is the frequency in Hz.
    for (int i = 4411; i < 4410 + 8820; ++i)
        if (d[i - 1] <= 0.0f && d[i] > 0.0f)
            ++crossings;

    // Six semitones is a factor of 2^(6/12) = sqrt 2, so 441 Hz becomes about 623.7 Hz, roughly
    // 125 crossings in the window.
    EXPECT_NEAR (crossings / 0.2, 441.0 * std::sqrt (2.0), 10.0);

    // Back to no pitch: the same sound, at the recording's own frequency.
    setParameter ("pitch1", 0.0f);
    const auto back = AudioHelpers::render (*processor, { { 0, 36, 127 } }, (int) (0.5 * 44100), 512);
    EXPECT_EQ (processor->sounds[0].get(), before);

    crossings = 0;
    for (int i = 4411; i < 4410 + 8820; ++i)
        if (back.getReadPointer (0)[i - 1] <= 0.0f && back.getReadPointer (0)[i] > 0.0f)
            ++crossings;

    // With no shift, about 88 crossings in 0.2 s gives 441 Hz.
    EXPECT_NEAR (crossings / 0.2, 441.0, 10.0);
}

//==============================================================================
TEST_F (AudioProcessingTest, EffectsNeedTheTrackSwitchAndTheStageSwitch)
{
    // A 100 Hz tone sits far below the 1000 Hz high-pass cutoff, so any filtering at all would
    // change the samples.
    loadTone (3, 100.0);
    setParameter ("high", 1000.0f);
    const auto dry = play ({ { 0, 40, 127 } }, 0.5);

    setParameter ("hpf", 1.0f);
    const auto switchOnlyGlobal = play ({ { 0, 40, 127 } }, 0.5);

    setParameter ("hpf", 0.0f);
    setParameter ("ef3", 1.0f);
    const auto switchOnlyTrack = play ({ { 0, 40, 127 } }, 0.5);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < dry.getNumSamples(); ++i)
        {
            // Exact equality shows that one switch alone leaves the sound untouched, not just
            // nearly so.
            ASSERT_EQ (switchOnlyGlobal.getSample (ch, i), dry.getSample (ch, i));
            ASSERT_EQ (switchOnlyTrack.getSample (ch, i), dry.getSample (ch, i));
        }
    }
}

TEST_F (AudioProcessingTest, FiltersCutTheirSideOfTheCutoff)
{
    struct Case { const char* stage; const char* cutoffId; float cutoff; double tone; bool cut; };

    const Case cases[] =
    {
        { "hpf", "high", 1000.0f, 100.0, true },
        { "hpf", "high", 1000.0f, 8000.0, false },
        { "lpf", "notch", 1000.0f, 8000.0, true },
        { "lpf", "notch", 1000.0f, 100.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stage) + " tone " + juce::String (c.tone));
        // Each case starts with both stages off and track 3's switch on, so the dry and wet
        // renders differ only in the stage under test.
        setParameter ("hpf", 0.0f);
        setParameter ("lpf", 0.0f);
        setParameter ("ef3", 1.0f);
        loadTone (3, c.tone);
        const float dry = steadyRms (play ({ { 0, 40, 127 } }, 0.5), 0, 44100.0);

        setParameter (c.cutoffId, c.cutoff);
        setParameter (c.stage, 1.0f);
        const float wet = steadyRms (play ({ { 0, 40, 127 } }, 0.5), 0, 44100.0);

        // A cut tone must fall below 5% of its dry RMS; a passed tone must stay within 5% of it.
        if (c.cut)
            EXPECT_LT (wet, dry * 0.05f);
        else
            EXPECT_NEAR (wet / dry, 1.0f, 0.05f);
    }
}

TEST_F (AudioProcessingTest, TrackFiveHasTheGentlerQ)
{
    // At the cutoff a Q of 1 passes the tone whole, a Q of 1/sqrt 2 at -3 dB.
    setParameter ("high", 1000.0f);
    // Switches ef3 and ef5 on ahead of time; the lambda turns each track's own switch off and on
    // to get its dry and wet renders.
    setParameter ("hpf", 1.0f);
    setParameter ("ef3", 1.0f);
    setParameter ("ef5", 1.0f);

    // Loads a 1000 Hz tone onto the track and returns the wet-to-dry RMS ratio at the cutoff;
    // track 3 plays note 40 and track 5 note 43.
    auto gainAtCutoff = [this] (int track, int note)
    {
        loadTone (track, 1000.0);
        setParameter ("ef" + juce::String (track), 0.0f);
        const float dry = steadyRms (play ({ { 0, note, 127 } }, 0.5), 0, 44100.0);
        setParameter ("ef" + juce::String (track), 1.0f);
        const float wet = steadyRms (play ({ { 0, note, 127 } }, 0.5), 0, 44100.0);
        return wet / dry;
    };

    EXPECT_NEAR (gainAtCutoff (3, 40), 1.0f, 0.03f);
    // 1 / sqrt 2 is about 0.707, the -3 dB point.
    EXPECT_NEAR (gainAtCutoff (5, 43), 1.0f / std::sqrt (2.0f), 0.03f);
}

TEST_F (AudioProcessingTest, At48000TheCutoffsActAt48000Over44100OfTheirSetting)
{
    setParameter ("high", 1000.0f);
    setParameter ("hpf", 1.0f);

    // Records the tone at 48000 and renders at 48000, with track 3's switch toggled for the dry
    // and wet renders.
    auto gain = [this] (double tone)
    {
        loadTone (3, tone, 0.6, 48000.0);
        setParameter ("ef3", 0.0f);
        const float dry = steadyRms (play ({ { 0, 40, 127 } }, 0.5, 48000.0), 0, 48000.0);
        setParameter ("ef3", 1.0f);
        const float wet = steadyRms (play ({ { 0, 40, 127 } }, 0.5, 48000.0), 0, 48000.0);
        return wet / dry;
    };

    // With Q 1 the gain at the true cutoff is exactly 1.
    EXPECT_NEAR (gain (1000.0 * 48000.0 / 44100.0), 1.0f, 0.03f);
    // A 1000 Hz tone lies below that effective cutoff, so the high-pass attenuates it.
    EXPECT_NEAR (gain (1000.0), 0.906f, 0.03f);
}

TEST_F (AudioProcessingTest, TheReverbTailOutlastsTheNotes)
{
    // A 0.1 s tone; its dry sound must end within 0.2 s (8820 samples) so there is a silent
    // stretch after it to check.
    loadTone (3, 500.0, 0.1);
    const auto dry = play ({ { 0, 40, 127 } }, 1.0);
    const int dryEnd = AudioHelpers::lastAbove (dry, 0);
    ASSERT_GT (dryEnd, 0);
    ASSERT_LT (dryEnd, 44100 / 5);

    setParameter ("ef3", 1.0f);
    setParameter ("rev", 1.0f);
    setParameter ("reverb", 0.3f);
    const auto wet = play ({ { 0, 40, 127 } }, 1.0);

    // Measures 0.1 s to 0.2 s after the dry sound ends, on both channels, where only a reverb tail
    // can make sound.
    EXPECT_GT (AudioHelpers::rms (wet, 0, dryEnd + 4410, dryEnd + 8820), 1.0e-4f);
    EXPECT_GT (AudioHelpers::rms (wet, 1, dryEnd + 4410, dryEnd + 8820), 1.0e-4f);
}

//==============================================================================
namespace
{
    // Turns on the effect switches of tracks 3 to 6 and all three stages, and sets the cutoffs and
    // reverb amount; values go through the given setter.
    void allEffectsOn (AudioProcessingTest& test, std::function<void (const juce::String&, float)> set)
    {
        juce::ignoreUnused (test);
        for (auto id : { "ef3", "ef4", "ef5", "ef6", "hpf", "lpf", "rev" })
            set (id, 1.0f);

        set ("high", 200.0f);
        set ("notch", 5000.0f);
        set ("reverb", 0.3f);
    }
}

TEST_F (AudioProcessingTest, OddBlockSizesRenderTheSameSound)
{
    std::vector<Note> groove;
    // Eight notes 2205 samples (0.05 s at 44100) apart, one on each default track note, with
    // velocities rising from 60 to 116.
    for (int i = 0; i < 8; ++i)
        groove.push_back ({ i * 2205, processor->defaultNotes[i], 60 + 8 * i });

    juce::AudioBuffer<float> reference;

    // Block size 512 runs first and becomes the reference; 1 and 7 are odd sizes and 4096 is a
    // large one.
    for (int blockSize : { 512, 1, 7, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // A new processor for each size, so no parameter or voice state from the previous size
        // carries over; the effects are then switched on again.
        processor = std::make_unique<MultiOutSynth>();
        allEffectsOn (*this, [this] (const juce::String& id, float v) { setParameter (id, v); });

        const auto out = play (groove, 0.6, 44100.0, blockSize);
        ASSERT_TRUE (AudioHelpers::allFinite (out));

        if (reference.getNumSamples() == 0)
        {
            reference = out;
            ASSERT_GT (AudioHelpers::peak (reference, 0), 0.05f);
            continue;
        }

        // Checks every third sample with a tolerance of 2e-4.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); i += 3)
                ASSERT_NEAR (out.getSample (ch, i), reference.getSample (ch, i), 2.0e-4f) << "sample " << i;
    }
}

TEST_F (AudioProcessingTest, ABlockLongerThanPreparedIsRenderedWhole)
{
    std::vector<Note> notes { { 10, 36, 127 }, { 700, 40, 100 }, { 1500, 43, 90 } };

    // The reference is prepared for 1024 and rendered in 1024-sample blocks.
    processor->prepareToPlay (44100.0, 1024);
    const auto reference = AudioHelpers::render (*processor, notes, 8192, 1024);

    processor = std::make_unique<MultiOutSynth>();
    processor->prepareToPlay (44100.0, 512);
    // Prepared for 512 but fed 1024-sample blocks, this render must still match the reference to
    // within 1e-6.
    const auto doubled = AudioHelpers::render (*processor, notes, 8192, 1024);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (doubled.getSample (ch, i), reference.getSample (ch, i), 1.0e-6f) << "sample " << i;

    // Far longer than prepared, and an unprepared processor: no crash.
    EXPECT_TRUE (AudioHelpers::allFinite (AudioHelpers::render (*processor, notes, 20000, 10000)));

    // A new processor that is never prepared.
    processor = std::make_unique<MultiOutSynth>();
    EXPECT_TRUE (AudioHelpers::allFinite (AudioHelpers::render (*processor, notes, 2048, 512)));
}

TEST_F (AudioProcessingTest, SampleRatesAndASecondPrepare)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Preparing twice at the same rate must leave the processor able to render normally.
        processor->prepareToPlay (rate, 256);
        processor->prepareToPlay (rate, 256);
        const auto out = AudioHelpers::render (*processor, { { 0, 40, 127 } }, (int) (0.3 * rate), 256);
        EXPECT_GT (AudioHelpers::peak (out, 0), 0.05f);
        EXPECT_TRUE (AudioHelpers::allFinite (out));
    }
}

TEST_F (AudioProcessingTest, AMonoOutputCarriesBothSides)
{
    // With track 3 hard left, the mono peak matches the stereo left peak.
    pan (3, 0.0f);
    const auto stereo = play ({ { 0, 40, 127 } }, 0.3);
    const auto mono = play ({ { 0, 40, 127 } }, 0.3, 44100.0, 512, 1);
    EXPECT_NEAR (AudioHelpers::peak (mono, 0), AudioHelpers::peak (stereo, 0), 1.0e-5f);

    // When centred, each side carries half and the single mono channel still reaches the full
    // peak, so the mono output carries both halves together.
    pan (3, 0.5f);
    const auto centred = play ({ { 0, 40, 127 } }, 0.3, 44100.0, 512, 1);
    EXPECT_NEAR (AudioHelpers::peak (centred, 0), AudioHelpers::peak (stereo, 0), 1.0e-5f);

    // No channels at all: nothing to write, nothing to crash.
    processor->prepareToPlay (44100.0, 512);
    // A buffer with zero channels; the MIDI must still be consumed.
    juce::AudioBuffer<float> none (0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), 0);
    processor->processBlock (none, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (AudioProcessingTest, LongRunsWithEveryEffectStayFinite)
{
    // Every effect on and level 1.5 stress the mix for a long render.
    allEffectsOn (*this, [this] (const juce::String& id, float v) { setParameter (id, v); });
    setParameter ("level", 1.5f);

    std::vector<Note> notes;
    // 240 notes 5512 samples apart; at 48000 the last starts at sample 1317368, about 27.4 s into
    // the 60 s render.
    for (int i = 0; i < 240; ++i)
        notes.push_back ({ i * 5512, processor->defaultNotes[i % 8], 127 });

    const auto out = play (notes, 60.0, 48000.0, 512);
    EXPECT_TRUE (AudioHelpers::allFinite (out));
    EXPECT_GT (AudioHelpers::peak (out, 0), 0.05f);
}

//==============================================================================
namespace
{
    /** The signal a track's synthesiser rendered, recovered from a dry
        render of it alone: a centred pan halves both sides exactly.
    */
    juce::AudioBuffer<float> synthesiserSignal (const juce::AudioBuffer<float>& dryOutput)
    {
        // The dry render passed through a centred pan, which halved it, so doubling gives back the
        // synthesiser's signal.
        juce::AudioBuffer<float> signal (dryOutput);
        signal.applyGain (2.0f);
        return signal;
    }

    /** Runs a stage over the signal in the blocks a render uses, and halves
        it as the centred pan does after the effects.
    */
    template <typename ProcessBlock>
    juce::AudioBuffer<float> referenceRender (const juce::AudioBuffer<float>& signal, int blockSize, ProcessBlock&& process)
    {
        // Works on a copy of the signal, and each stage processes it in place.
        juce::AudioBuffer<float> out (signal);

        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            // The last block may be short: 0.6 s at 48000 is 28800 samples, which is 56 full
            // blocks of 512 and then 128.
            const int n = juce::jmin (blockSize, out.getNumSamples() - start);
            // Uses only channels 0 and 1, so the signal must have at least two channels.
            process (out.getWritePointer (0, start), out.getWritePointer (1, start), n);
        }

        out.applyGain (0.5f);
        return out;
    }

    // Compares channels 0 and 1 over a's length, so b must be at least as long as a.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return largest;
    }
}

TEST_F (AudioProcessingTest, At48000OnlyTrackThreesReverbRunsAtTheDeviceRate)
{
    struct Case { int track; int note; double reverbRate; };

    // At a device rate of 48000 only track 3's reverb is expected to run at 48000; tracks 4 to 6
    // run at 44100.
    const Case cases[] = { { 3, 40, 48000.0 }, { 4, 41, 44100.0 }, { 5, 43, 44100.0 }, { 6, 45, 44100.0 } };
    constexpr double deviceRate = 48000.0;
    constexpr int blockSize = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("track " + juce::String (c.track));
        const std::vector<Note> hit { { 0, c.note, 127 } };

        processor = std::make_unique<MultiOutSynth>();
        // The dry render comes from a new processor with no effects on, so it can be turned into
        // the synthesiser's signal.
        const auto signal = synthesiserSignal (play (hit, 0.6, deviceRate, blockSize));
        ASSERT_GT (AudioHelpers::peak (signal, 0), 0.05f);

        // A second new processor with only this track's switch and the reverb stage turned on.
        processor = std::make_unique<MultiOutSynth>();
        setParameter ("ef" + juce::String (c.track), 1.0f);
        setParameter ("rev", 1.0f);
        setParameter ("reverb", 0.3f);
        const auto wet = play (hit, 0.6, deviceRate, blockSize);

        auto reverbAt = [&] (double rate)
        {
            juce::Reverb reverb;

            // setSampleRate is called only when the rate differs from 44100, so the 44100
            // reference keeps the reverb as constructed.
            if (rate != 44100.0)
                reverb.setSampleRate (rate);

            // Copies the processor's reverb parameters and takes the wet level from its params.rev
            // field as it stands.
            auto parameters = processor->reverbParams;
            parameters.wetLevel = processor->params.rev.load();

            return referenceRender (signal, blockSize, [&] (float* left, float* right, int n)
            {
                reverb.setParameters (parameters);
                reverb.processStereo (left, right, n);
            });
        };

        const double otherRate = c.reverbRate == 44100.0 ? deviceRate : 44100.0;
        // The render must match the reverb at the expected rate exactly, and differ by more than
        // 1e-3 at the other rate, which shows the rate is what tells them apart.
        EXPECT_EQ (largestDifference (wet, reverbAt (c.reverbRate)), 0.0f);
        EXPECT_GT (largestDifference (wet, reverbAt (otherRate)), 1.0e-3f);
    }
}

TEST_F (AudioProcessingTest, TheFiltersQIsOneButOnTrackFive)
{
    struct Case { int track; int note; const char* stage; double q; };

    // Track 5 uses Q sqrt 0.5 for both stages; the other tracks use Q 1.
    const Case cases[] =
    {
        { 5, 43, "hpf", std::sqrt (0.5) },
        { 5, 43, "lpf", std::sqrt (0.5) },
        { 3, 40, "hpf", 1.0 },
        { 6, 45, "lpf", 1.0 },
    };

    constexpr int blockSize = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("track " + juce::String (c.track) + " " + c.stage);
        const std::vector<Note> hit { { 0, c.note, 127 } };

        processor = std::make_unique<MultiOutSynth>();
        const auto signal = synthesiserSignal (play (hit, 0.4, 44100.0, blockSize));
        ASSERT_GT (AudioHelpers::peak (signal, 0), 0.05f);

        processor = std::make_unique<MultiOutSynth>();
        // Both cutoffs are set to 1500, but only the stage named in the case is switched on.
        setParameter ("high", 1500.0f);
        setParameter ("notch", 1500.0f);
        setParameter ("ef" + juce::String (c.track), 1.0f);
        setParameter (c.stage, 1.0f);
        const auto filtered = play (hit, 0.4, 44100.0, blockSize);

        const bool highPass = juce::String (c.stage) == "hpf";
        // Reads the cutoff back from the processor's own field, so the reference filter uses
        // exactly the value the processor holds.
        const double cutoff = highPass ? processor->params.high.load() : processor->params.notch.load();

        auto filterWithQ = [&] (double q)
        {
            const auto coefficients = highPass ? juce::IIRCoefficients::makeHighPass (44100.0, cutoff, q)
                                               : juce::IIRCoefficients::makeLowPass (44100.0, cutoff, q);
            // Both filters are captured by reference, so their state carries across blocks as it
            // would in the processor.
            juce::IIRFilter left, right;

            return referenceRender (signal, blockSize, [&] (float* l, float* r, int n)
            {
                left.setCoefficients (coefficients);
                right.setCoefficients (coefficients);
                left.processSamples (l, n);
                right.processSamples (r, n);
            });
        };

        // An exact match at the case's Q, and a clear difference at the other Q, pin the Q down
        // for each track.
        EXPECT_EQ (largestDifference (filtered, filterWithQ (c.q)), 0.0f);
        EXPECT_GT (largestDifference (filtered, filterWithQ (c.q == 1.0 ? std::sqrt (0.5) : 1.0)), 1.0e-4f);
    }
}
