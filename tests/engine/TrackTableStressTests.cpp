// The audio thread renders blocks full of note-ons and pitch changes while
// the message thread rewrites the tracks every way it can. Built into the
// thread-sanitizer run, which must stay clean; the test itself checks that
// no block ever finds a track whose sound does not answer its note.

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

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, torn { 0 };
    std::atomic<int> pitchRequest { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);

        while (! stop.load())
        {
            midi.clear();

            for (int i = 0; i < 6; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (48), (juce::uint8) (1 + random.nextInt (127))),
                               random.nextInt (256));

            p.processBlock (block, midi);

            // Between blocks, every published track pairs a note with a sound
            // that answers it.
            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                const juce::ScopedLock synthLock (p.synths[t].getLock());
                const juce::SpinLock::ScopedLockType lock (p.trackTableLock);
                const int note = p.playNotes[t];

                if (p.synths[t].getNumSounds() != 1)
                    ++torn;
                else if (juce::isPositiveAndBelow (note, 128) && ! p.synths[t].getSound (0)->appliesToNote (note))
                    ++torn;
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

        switch (round++ % 6)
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
        }
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_EQ (torn.load(), 0);
}
