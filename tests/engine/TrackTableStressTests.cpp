// The audio thread renders blocks full of note-ons and pitch changes while
// the message thread rewrites the tracks every way it can. Built into the
// thread-sanitizer run, which must stay clean; the test itself checks that
// no block ever pairs a track's note with a sound that does not answer it,
// that every block plays what was published before it started (a note-on
// for a note just published is never missed), and that the snapshots and
// sounds replaced meanwhile are given back.

#include "helpers/ProcessorFixture.h"
#include "Images.h"

#include <atomic>
#include <thread>

using TrackTableStressTest = ProcessorFixture;

TEST_F (TrackTableStressTest, TracksAreNeverTornWhileBothThreadsWork)
{
    auto& p = *processor;
    p.prepareToPlay (44100.0, 256);

    juce::MemoryBlock savedState;
    p.getStateInformation (savedState);

    const char garbage[] = "no recording, only text long enough to be read and refused";

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, torn { 0 }, missed { 0 }, checked { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        juce::Random random (1);
        juce::uint32 publishedBefore[MultiOutSynth::numTracks] {};

        while (! stop.load())
        {
            midi.clear();

            for (int i = 0; i < 6; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (48), (juce::uint8) (1 + random.nextInt (127))),
                               random.nextInt (256));

            // What the message thread has published by now, each track read
            // whole: its sound answers its note.
            {
                const TrackHandOff::ReadScope reading (p.handOff);

                for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                {
                    const auto& snapshot = p.handOff.read (t);
                    publishedBefore[t] = snapshot.generation;

                    if (snapshot.repitchable && juce::isPositiveAndBelow (snapshot.note, 128)
                         && (snapshot.sound == nullptr || ! snapshot.sound->appliesToNote (snapshot.note)))
                        ++torn;

                    ++checked;
                }
            }

            p.processBlock (block, midi);

            // The block played at least that.
            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                if (p.audioTracks[t].generation < publishedBefore[t])
                    ++missed;

            ++blocks;
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 3000;
    juce::Random random (2);
    int round = 0;

    while (juce::Time::getMillisecondCounter() < end)
    {
        const int track = 1 + random.nextInt (8);

        switch (round++ % 7)
        {
            case 0:
                p.trackInst[random.nextInt (8)] = random.nextBool() ? "Cajon" : "Surdo";
                p.trackPlay();
                break;

            case 1:
                p.noteTrack = track;
                p.noteChoice = 36 + random.nextInt (48);
                p.changenote();
                break;

            case 2:
                p.waveTrack = track;
                p.customWaveName = "Surdo";
                p.customWaveData = Images::surdo_wav;
                p.customWaveSize = Images::surdo_wavSize;
                p.loadwave();
                break;

            case 3:
                setParameter ("pitch" + juce::String (track), (float) (random.nextInt (13) - 6));
                setParameter ("vol" + juce::String (track), random.nextFloat());
                setParameter ("ismu" + juce::String (track), random.nextBool() ? 1.0f : 0.0f);
                break;

            case 4:
                p.setStateInformation (savedState.getData(), (int) savedState.getSize());
                break;

            case 5:
                p.keyboardState.noteOn (1, p.playNoteOf (track - 1), 0.2f);
                setParameter ("reverb", random.nextFloat() * 0.3f);
                setParameter ("ef" + juce::String (3 + random.nextInt (4)), random.nextBool() ? 1.0f : 0.0f);
                break;

            case 6:
                // Unreadable bytes: the note moves on, the sound stays.
                p.waveTrack = track;
                p.customWaveName = "Broken";
                p.customWaveData = garbage;
                p.customWaveSize = (int) sizeof (garbage);
                p.loadwave();
                break;
        }
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (checked.load(), 0);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (missed.load(), 0);

    // What the message thread shows is one sound per track, the one it holds.
    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
    {
        ASSERT_EQ (p.synths[t].getNumSounds(), 1) << "track " << t + 1;
        EXPECT_EQ (p.synths[t].getSound (0).get(), p.sounds[t].get()) << "track " << t + 1;
        EXPECT_EQ (p.handOff.latest (t).note, p.playNotes[t]) << "track " << t + 1;
    }

    // Once the voices are quiet, every other snapshot and sound goes, without
    // waiting for a rebuild.
    for (auto& synth : p.synths)
        synth.allNotesOff (0, false);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    EXPECT_TRUE (p.releaseUnusedSounds());
    EXPECT_EQ (p.handOff.numRetired(), (size_t) 0);

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        EXPECT_EQ (p.heldSounds[t].size(), (size_t) 1) << "track " << t + 1;
}
