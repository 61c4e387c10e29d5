// A track's synthesiser with its one sound, against the framework's own
// sampler as the track used to play: a sound rebuilt at the new pitch for
// every pitch move, rooted at the note less the pitch, JUCE's Synthesiser
// choosing and stealing the voices. Both are driven by the same long random
// sequence of notes, pitch moves, new recordings and notes, and device rates,
// and must agree sample for sample.

#include "helpers/AudioHelpers.h"
#include "TrackVoice.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int numVoices = 3;

    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& wav)
    {
        juce::WavAudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
    }

    /** A short struck tone, so that voices end and are stolen often. */
    juce::MemoryBlock makeRecording (juce::Random& random)
    {
        const double rates[] { 22050.0, 44100.0, 48000.0 };
        const double rate = rates[random.nextInt (3)];
        const int length = (int) (rate * (0.02 + 0.3 * random.nextDouble()));
        auto samples = AudioHelpers::sine (80.0 + 900.0 * random.nextDouble(), rate, length, 0.8f);

        for (int i = 0; i < length; ++i)
            samples[(size_t) i] *= std::exp (-4.0f * (float) i / (float) length) + 0.1f * (random.nextFloat() - 0.5f);

        return AudioHelpers::makeWav (samples, rate, 1 + random.nextInt (2));
    }

    //==============================================================================
    /** The track as it was: JUCE's synthesiser, sampler voices and sounds. */
    struct ModelTrack
    {
        ModelTrack()
        {
            for (int v = 0; v < numVoices; ++v)
                synth.addVoice (new juce::SamplerVoice());
        }

        void rebuild (const juce::MemoryBlock& wav, int note, int pitch)
        {
            auto reader = readerFor (wav);
            juce::BigInteger notes;
            notes.setBit (note);
            synth.clearSounds();
            synth.addSound (new juce::SamplerSound ("Voice", *reader, notes, note - pitch, 0.0, 2.0, 10.0));
        }

        juce::Synthesiser synth;
    };

    /** The track as it is: one sound, the pitch taken by each voice. */
    struct Track
    {
        Track()
        {
            for (int v = 0; v < numVoices; ++v)
                synth.addVoice (new TrackVoice (synth));
        }

        void rebuild (const juce::MemoryBlock& wav, int note)
        {
            auto reader = readerFor (wav);
            sound = new TrackSound (*reader, note);
            synth.showSound (sound.get());
            synth.setSoundToPlay (sound.get());
        }

        TrackSynthesiser synth;
        TrackSound::Ptr sound;
    };
}

//==============================================================================
TEST (TrackVoice, PlaysEverySampleAsTheFrameworksSamplerRebuiltForEachPitch)
{
    juce::Random random (20);
    ModelTrack model;
    Track track;

    int note = 40, pitch = 0;
    auto wav = makeRecording (random);
    model.rebuild (wav, note, pitch);
    track.rebuild (wav, note);

    double rate = 44100.0;
    model.synth.setCurrentPlaybackSampleRate (rate);
    track.synth.setCurrentPlaybackSampleRate (rate);

    juce::AudioBuffer<float> expected (2, 700), actual (2, 700);
    juce::MidiBuffer midi;
    int blocks = 0, noteOns = 0, sounding = 0, mismatches = 0;
    juce::int64 firstMismatch = -1, position = 0;

    for (; blocks < 6000 && mismatches == 0; ++blocks)
    {
        // Between blocks, now and then, what the track plays with changes.
        switch (random.nextInt (40))
        {
            case 0:
            case 1:
                pitch = random.nextInt (13) - 6;
                model.rebuild (wav, note, pitch);
                track.synth.setPitchToPlay (pitch);
                break;

            case 2:
                wav = makeRecording (random);
                model.rebuild (wav, note, pitch);
                track.rebuild (wav, note);
                track.synth.setPitchToPlay (pitch);
                break;

            case 3:
                note = 30 + random.nextInt (40);
                model.rebuild (wav, note, pitch);
                track.rebuild (wav, note);
                track.synth.setPitchToPlay (pitch);
                break;

            case 4:
            {
                const double rates[] { 22050.0, 44100.0, 48000.0, 96000.0 };
                rate = rates[random.nextInt (4)];
                model.synth.setCurrentPlaybackSampleRate (rate);
                track.synth.setCurrentPlaybackSampleRate (rate);
                break;
            }

            default:
                break;
        }

        const int length = 1 + random.nextInt (700);
        midi.clear();

        for (int i = random.nextInt (4); --i >= 0;)
        {
            const int at = random.nextInt (length);
            const int roll = random.nextInt (10);

            if (roll < 7)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), at);
                ++noteOns;
            }
            else if (roll < 9)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, note), at);
            }
            else
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 0), at);
            }
        }

        expected.clear();
        actual.clear();
        model.synth.renderNextBlock (expected, midi, 0, length);
        track.synth.renderNextBlock (actual, midi, 0, length);

        for (int ch = 0; ch < 2 && mismatches == 0; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                if (expected.getSample (ch, i) != actual.getSample (ch, i))
                {
                    ++mismatches;
                    firstMismatch = position + i;
                    break;
                }
            }
        }

        if (AudioHelpers::peak (actual, 0, 0, length) > 0.0f)
            ++sounding;

        position += length;
    }

    EXPECT_EQ (mismatches, 0) << "first difference at sample " << firstMismatch << ", block " << blocks;
    EXPECT_GT (noteOns, 5000);
    EXPECT_GT (sounding, 3000);
}

TEST (TrackVoice, AStolenVoiceIsTheOldestOfTheNote)
{
    juce::Random random (1);
    Track track;
    track.rebuild (AudioHelpers::makeWav (AudioHelpers::sine (200.0, 44100.0, 44100), 44100.0), 40);
    track.synth.setCurrentPlaybackSampleRate (44100.0);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;

    // Four hits of the note on three voices: each earlier hit is released
    // and rings on, so the fourth must take a voice from one of them.
    for (int hit = 0; hit < numVoices + 1; ++hit)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
        track.synth.renderNextBlock (block, midi, 0, 64);
    }

    auto& first = *track.synth.getVoice (0);

    for (int v = 0; v < numVoices; ++v)
        EXPECT_TRUE (track.synth.getVoice (v)->isVoiceActive()) << "voice " << v;

    // The first hit's voice was the oldest: it now plays the newest note.
    for (int v = 1; v < numVoices; ++v)
        EXPECT_TRUE (track.synth.getVoice (v)->wasStartedBefore (first)) << "voice " << v;
}
