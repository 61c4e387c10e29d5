// The audio thread renders blocks full of note-ons and pitch changes while
// the message thread rewrites the tracks every way it can. Built into the
// thread-sanitizer run, which must stay clean; the test itself checks that
// no block ever plays a sound that does not answer the track's note, and
// that the sounds replaced meanwhile are given back.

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
    std::atomic<int> blocks { 0 }, torn { 0 }, checked { 0 }, busy { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        juce::Random random (1);

        while (! stop.load())
        {
            midi.clear();

            for (int i = 0; i < 6; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (48), (juce::uint8) (1 + random.nextInt (127))),
                               random.nextInt (256));

            p.processBlock (block, midi);

            // Between blocks, what the audio thread plays pairs each track's
            // note with a sound that answers it, and what the message thread
            // shows is one sound, the one the track holds.
            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                auto& handOff = p.handOffs[t];

                if (! handOff.latch.tryEnter())
                {
                    ++busy;
                    continue;
                }

                const auto& track = p.audioTracks[t];
                auto* playing = p.synths[t].getSoundToPlay();

                if (p.synths[t].getNumSounds() != 1 || p.synths[t].getSound (0).get() != p.sounds[t].get())
                    ++torn;
                else if (track.repitchable && juce::isPositiveAndBelow (track.note, 128)
                          && (playing == nullptr || ! playing->appliesToNote (track.note)))
                    ++torn;
                else if (handOff.repitchable && juce::isPositiveAndBelow (handOff.note, 128)
                          && ! p.sounds[t]->appliesToNote (handOff.note))
                    ++torn;

                handOff.latch.exit();
                ++checked;
            }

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

    // Once the voices are quiet and the audio thread has taken the latest
    // tracks, every other sound goes, without waiting for a rebuild.
    for (auto& synth : p.synths)
        synth.allNotesOff (0, false);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    EXPECT_TRUE (p.releaseUnusedSounds());

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        EXPECT_EQ (p.heldSounds[t].size(), (size_t) 1) << "track " << t + 1;
}
