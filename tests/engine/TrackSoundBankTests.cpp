/*
 * Tests how MultiOutSynth builds, swaps and frees the sound behind each of its eight tracks. The
 * tests set public request fields and then call a rebuild method: noteTrack and noteChoice before
 * changenote, waveTrack and the customWave fields before loadwave, and trackInst before trackPlay.
 * Track numbers passed to these methods are 1-based, while the per-track arrays are 0-based.
 * ToneFixture loads a plain sine as a track's recording, so pitch and sample rate can be checked
 * by measuring frequency and sounding length in rendered audio. The final tests check that sounds
 * replaced while voices still ring are held, and are given back by the message thread's timer once
 * those voices end.
 */
#include "helpers/AudioHelpers.h"
#include "helpers/ProcessorFixture.h"
#include "helpers/RecordingBytes.h"
#include "Images.h"

#include <cmath>
#include <functional>

namespace
{
    // Maps a 1-based track number to its slot in sounds. The dynamic_cast yields nullptr if that
    // slot holds something other than a SamplerSound.
    juce::SamplerSound* soundOf (MultiOutSynth& p, int track)
    {
        return dynamic_cast<juce::SamplerSound*> (p.sounds[track - 1].get());
    }

    /** Frequency by counting rising zero crossings over the middle half of the sound. */
    double measuredFrequency (const juce::AudioBuffer<float>& b, int channel, double sampleRate)
    {
        const int first = AudioHelpers::firstAbove (b, channel);
        const int last = AudioHelpers::lastAbove (b, channel);

        // A negative first index, or an empty or one-sample span, means there is nothing to
        // measure, so 0 is returned. Any frequency check against 0 then fails.
        if (first < 0 || last <= first)
            return 0.0;

        // Only the middle half of the audible span is used, skipping the attack and release.
        // Example: first 1000 and last 5000 give a span of 4000, so from is 2000 and to is 4000.
        const int from = first + (last - first) / 4;
        const int to = last - (last - first) / 4;
        const auto* d = b.getReadPointer (channel);

        int crossings = 0, firstCrossing = -1, lastCrossing = -1;

        for (int i = from + 1; i < to; ++i)
        {
            // A rising crossing is a step from a non-positive sample to a positive one. Each full
            // period of a sine gives exactly one such step.
            if (d[i - 1] <= 0.0f && d[i] > 0.0f)
            {
                if (firstCrossing < 0)
                    firstCrossing = i;

                lastCrossing = i;
                ++crossings;
            }
        }

        // At least two crossings are needed to span one whole period.
        if (crossings < 2)
            return 0.0;

        // The crossings mark crossings - 1 whole periods over the samples from the first crossing
        // to the last. Example: a 441 Hz sine at 44100 Hz crosses every 100 samples, so 11
        // crossings over 1000 samples give 10 * 44100 / 1000 = 441.
        return (crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
    }

    /** Sound length in samples, from its first to its last audible sample. */
    int soundingLength (const juce::AudioBuffer<float>& b, int channel)
    {
        // Both end samples count, with 1e-4 as the audible threshold. This lets a length measured
        // at one pitch be compared with the same tone at another pitch.
        return AudioHelpers::lastAbove (b, channel, 1.0e-4f) - AudioHelpers::firstAbove (b, channel, 1.0e-4f) + 1;
    }

    //==============================================================================
    /** A processor with a steady sine recording of its own on one track. */
    class ToneFixture : public ProcessorFixture
    {
    protected:
        // The WAV is built at recordingRate, so its header carries that rate rather than the
        // device's. The bytes are kept in the tone member because the processor is handed their
        // address, not a copy; LoadwaveGivesTheTrackKeyAndBytes shows waveData ending up as the
        // very pointer it was given. The sample count is truncated: 0.5 s at 44100 Hz gives 22050
        // samples.
        void loadTone (int track, double frequency, double recordingRate, double seconds)
        {
            tone = AudioHelpers::makeWav (AudioHelpers::sine (frequency, recordingRate, (int) (seconds * recordingRate)), recordingRate);
            processor->waveTrack = track;
            processor->customWaveName = "Tone";
            processor->customWaveData = tone.getData();
            processor->customWaveSize = (int) tone.getSize();
            processor->loadwave();
        }

        // Each call prepares the processor again at deviceRate with 512-sample blocks. It then
        // renders one note at the start of the buffer, at velocity 127, for seconds * deviceRate
        // samples.
        juce::AudioBuffer<float> play (int note, double deviceRate, double seconds)
        {
            processor->prepareToPlay (deviceRate, 512);
            return AudioHelpers::render (*processor, { { 0, note, 127 } }, (int) (seconds * deviceRate), 512);
        }

        juce::MemoryBlock tone;
    };
}

//==============================================================================
using TrackSoundBankTest = ProcessorFixture;

// The factory kit fills the eight tracks with notes 36, 38, 40, 41, 43, 45, 47 and 48. The table
// holds one row per track, in track order.
TEST_F (TrackSoundBankTest, ConstructionLoadsTheDefaultKit)
{
    struct Expected { const char* key; int note; const char* data; int size; };

    const Expected expected[] =
    {
        { "Surdo", 36, Images::surdo_wav, Images::surdo_wavSize },
        { "Bdrum", 38, Images::bdrum_wav, Images::bdrum_wavSize },
        { "Tamb", 40, Images::tamborim_wav, Images::tamborim_wavSize },
        { "PanL", 41, Images::panlow_wav, Images::panlow_wavSize },
        { "PanHi", 43, Images::panhi_wav, Images::panhi_wavSize },
        { "Shaker", 45, Images::shaker_wav, Images::shaker_wavSize },
        { "Cuica1", 47, Images::cuica1_wav, Images::cuica1_wavSize },
        { "Cuica2", 48, Images::cuica2_wav, Images::cuica2_wavSize },
    };

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
    {
        const auto& e = expected[t];
        SCOPED_TRACE (e.key);

        // The key, the button text, the track's note and its played note all come from the same
        // kit row.
        EXPECT_EQ (processor->trackInst[t], juce::String (e.key));
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), juce::String (e.key));
        EXPECT_EQ (processor->trackNotes[t], e.note);
        EXPECT_EQ (processor->playNotes[t], e.note);
        // The track points straight at the embedded bytes, so the pointers are compared and not
        // the contents.
        EXPECT_EQ (processor->waveData[t], (const void*) e.data);
        EXPECT_EQ (processor->waveSize[t], e.size);

        auto& synth = processor->synths[t];
        EXPECT_EQ (synth.getNumVoices(), 3);
        ASSERT_EQ (synth.getNumSounds(), 1);
        EXPECT_EQ (synth.getSound (0).get(), processor->sounds[t].get());

        auto* sound = dynamic_cast<juce::SamplerSound*> (synth.getSound (0).get());
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->getName(), "Voice");

        // All 128 MIDI notes are checked, so the sound must answer exactly its own note and no
        // other.
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ (sound->appliesToNote (note), note == e.note) << "note " << note;
    }
}

// Keys match only when the whole string is equal and the case is the same. An unknown key still
// becomes the button text, and trackPlay still rebuilds the track from the recording it already
// had. Both "Cajon" and "Cajon2" select the same recording.
TEST_F (TrackSoundBankTest, InstrumentKeysAreMatchedWholeAndExactly)
{
    struct Case { const char* key; const char* data; };

    // nullptr: the key selects nothing and the track keeps its recording.
    const Case cases[] =
    {
        { "Cajon", Images::cajon2_wav },
        { "Cajon2", Images::cajon2_wav },
        { "Cajon3", Images::cajon3_wav },
        { "Hat", Images::prato_wav },
        { "HHh", Images::hhhigh_wav },
        { "SDSam", Images::sdsamba_wav },
        { "Crash", Images::crash_wav },
        { "surdo", nullptr },
        { "Surdo ", nullptr },
        { "", nullptr },
        { "Cajon1", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // Index 2 is track 3.
        const int t = 2;
        // The baseline is taken on each pass, so an unmatched key keeps whatever the previous case
        // selected. For example, "surdo" after "Crash" keeps the crash bytes.
        const auto* before = processor->waveData[t];
        const auto* soundBefore = processor->sounds[t].get();

        processor->trackInst[t] = c.key;
        processor->trackPlay();

        EXPECT_EQ (processor->waveData[t], c.data != nullptr ? (const void*) c.data : before);
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), juce::String (c.key));
        EXPECT_NE (processor->sounds[t].get(), soundBefore) << "trackPlay rebuilds every track";
        EXPECT_EQ (processor->synths[t].getNumSounds(), 1);
    }
}

// Walks through every key trackPlay knows and checks the bytes, size and button that each one
// selects, and that each recording actually sounds.
TEST_F (TrackSoundBankTest, EveryInstrumentKeySelectsItsRecording)
{
    struct Row { const char* key; const char* data; int size; };

    const Row table[] =
    {
        { "Surdo", Images::surdo_wav, Images::surdo_wavSize }, { "Bdrum", Images::bdrum_wav, Images::bdrum_wavSize },
        { "Tamb", Images::tamborim_wav, Images::tamborim_wavSize }, { "Pand1", Images::pandeiro1_wav, Images::pandeiro1_wavSize },
        { "Pand2", Images::pandeiro2_wav, Images::pandeiro2_wavSize }, { "PanHi", Images::panhi_wav, Images::panhi_wavSize },
        { "PanL", Images::panlow_wav, Images::panlow_wavSize }, { "Shaker", Images::shaker_wav, Images::shaker_wavSize },
        { "Cuica1", Images::cuica1_wav, Images::cuica1_wavSize }, { "Cuica2", Images::cuica2_wav, Images::cuica2_wavSize },
        { "HiHat", Images::hh_wav, Images::hh_wavSize }, { "Cajon", Images::cajon2_wav, Images::cajon2_wavSize },
        { "Claps", Images::claps_wav, Images::claps_wavSize }, { "Reco", Images::reco_wav, Images::reco_wavSize },
        { "Repiq", Images::repique_wav, Images::repique_wavSize }, { "Trilp", Images::triloop_wav, Images::triloop_wavSize },
        { "Surdo2", Images::surdob_wav, Images::surdob_wavSize }, { "Caixa", Images::caixa_wav, Images::caixa_wavSize },
        { "Agogo1", Images::agogo1_wav, Images::agogo1_wavSize }, { "Agogo2", Images::agogo2_wav, Images::agogo2_wavSize },
        { "Atabaq", Images::atabaq_wav, Images::atabaq_wavSize }, { "Timbal", Images::timbal_wav, Images::timbal_wavSize },
        { "PanL2", Images::panlow2_wav, Images::panlow2_wavSize }, { "OpenH", Images::openh_wav, Images::openh_wavSize },
        { "Conga1", Images::congao_wav, Images::congao_wavSize }, { "Conga2", Images::congac_wav, Images::congac_wavSize },
        { "Bongo1", Images::bongol_wav, Images::bongol_wavSize }, { "Bongo2", Images::bongoh_wav, Images::bongoh_wavSize },
        { "Castan", Images::castan_wav, Images::castan_wavSize }, { "Snare", Images::snare_wav, Images::snare_wavSize },
        { "Casc", Images::casc_wav, Images::casc_wavSize }, { "Clave", Images::clave_wav, Images::clave_wavSize },
        { "Cowgui", Images::cowguiro_wav, Images::cowguiro_wavSize }, { "Guiro", Images::guiro_wav, Images::guiro_wavSize },
        { "Alfaia", Images::alfaia_wav, Images::alfaia_wavSize }, { "BDIxexa", Images::bdixexa_wav, Images::bdixexa_wavSize },
        { "Crash", Images::crash_wav, Images::crash_wavSize }, { "HHh", Images::hhhigh_wav, Images::hhhigh_wavSize },
        { "HHixe", Images::hhixexa_wav, Images::hhixexa_wavSize }, { "HHb", Images::hhbaiao_wav, Images::hhbaiao_wavSize },
        { "Cmar", Images::cmar_wav, Images::cmar_wavSize }, { "Cloop", Images::caloop_wav, Images::caloop_wavSize },
        { "Madei", Images::madeira_wav, Images::madeira_wavSize }, { "Ago3", Images::agocapo_wav, Images::agocapo_wavSize },
        { "Ago4", Images::agofun_wav, Images::agofun_wavSize }, { "AgoIxe", Images::agoixe_wav, Images::agoixe_wavSize },
        { "AgoLow", Images::agomar_wav, Images::agomar_wavSize }, { "Agui1", Images::aguidavi1_wav, Images::aguidavi1_wavSize },
        { "Agui2", Images::aguidavi2_wav, Images::aguidavi2_wavSize }, { "Apito1", Images::apito_wav, Images::apito_wavSize },
        { "Apito2", Images::apito2_wav, Images::apito2_wavSize }, { "BongoHi", Images::bongohi_wav, Images::bongohi_wavSize },
        { "Cajon2", Images::cajon2_wav, Images::cajon2_wavSize }, { "Cajon3", Images::cajon3_wav, Images::cajon3_wavSize },
        { "Zab1", Images::zab1_wav, Images::zab1_wavSize }, { "Zab2", Images::zab2_wav, Images::zab2_wavSize },
        { "Hat", Images::prato_wav, Images::prato_wavSize }, { "PanCap", Images::pancap_wav, Images::pancap_wavSize },
        { "Choc", Images::choc_wav, Images::choc_wavSize }, { "Clap2", Images::clap2_wav, Images::clap2_wavSize },
        { "SDSam", Images::sdsamba_wav, Images::sdsamba_wavSize },
    };

    // The count guards the table against a row being dropped or added unnoticed.
    ASSERT_EQ (std::size (table), (size_t) 61);

    // Each recording, on track 3, sounds when the track's note arrives.
    processor->prepareToPlay (44100.0, 512);
    // Track 3 keeps its factory note 40 across trackPlay, which is why note 40 is rendered below.
    const int t = 2;

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.key);
        const auto* soundBefore = processor->sounds[t].get();

        processor->trackInst[t] = row.key;
        processor->trackPlay();

        EXPECT_EQ (processor->waveData[t], (const void*) row.data);
        EXPECT_EQ (processor->waveSize[t], row.size);
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), juce::String (row.key));
        EXPECT_NE (processor->sounds[t].get(), soundBefore);

        // Channel 0 stops voices on every channel, and allowTailOff false cuts them at once. This
        // way the previous key's tail cannot supply the peak that is checked for the current key.
        processor->synths[t].allNotesOff (0, false);
        // 8192 samples is about 0.19 s at 44100 Hz, enough for any recording's onset to reach the
        // peak check.
        const auto played = AudioHelpers::render (*processor, { { 0, 40, 127 } }, 8192, 512);
        EXPECT_GT (AudioHelpers::peak (played, 0), 0.0f);
    }
}

TEST_F (TrackSoundBankTest, ChangenoteAndLoadwaveIgnoreTracksOutsideOneToEight)
{
    // Packs every per-track field into one string, including the data and sound addresses as
    // integers. Any change, even a rebuilt sound at the same note, makes two snapshots differ.
    auto snapshot = [this]
    {
        juce::StringArray s;

        for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            s.add (processor->trackInst[t] + "|" + juce::String (processor->trackNotes[t]) + "|"
                   + juce::String (processor->playNotes[t]) + "|" + juce::String ((juce::pointer_sized_int) processor->waveData[t])
                   + "|" + juce::String (processor->waveSize[t]) + "|" + processor->trackButtons[t].getButtonText()
                   + "|" + juce::String ((juce::pointer_sized_int) processor->sounds[t].get()));

        return s.joinIntoString (";");
    };

    const auto before = snapshot();

    // Valid tracks are 1 to 8. Zero, nine, a negative number and a large number must each leave
    // every field and every sound untouched, with no rebuild at all.
    for (int track : { 0, 9, -1, 100 })
    {
        processor->noteTrack = track;
        processor->noteChoice = 60;
        processor->changenote();

        processor->waveTrack = track;
        processor->customWaveName = "Surdo";
        processor->customWaveData = Images::surdo_wav;
        processor->customWaveSize = Images::surdo_wavSize;
        processor->loadwave();

        EXPECT_EQ (snapshot(), before) << "track " << track;
    }
}

TEST_F (TrackSoundBankTest, ChangenoteRebuildsEvenWithTheSameNote)
{
    // Track 4 is index 3, and its factory note is 41.
    processor->noteTrack = 4;
    processor->noteChoice = 60;
    processor->changenote();

    EXPECT_EQ (processor->trackNotes[3], 60);
    EXPECT_EQ (processor->playNotes[3], 60);
    EXPECT_TRUE (soundOf (*processor, 4)->appliesToNote (60));
    // The old note stops sounding once the new one is set, so the sound answers one note only.
    EXPECT_FALSE (soundOf (*processor, 4)->appliesToNote (41));

    const auto* previous = processor->sounds[3].get();
    // noteChoice is still 60, yet a new sound object is built and the synth still holds exactly
    // one sound.
    processor->changenote();
    EXPECT_NE (processor->sounds[3].get(), previous);
    EXPECT_EQ (processor->synths[3].getNumSounds(), 1);
}

TEST_F (TrackSoundBankTest, LoadwaveGivesTheTrackKeyAndBytes)
{
    // Track 5 is index 4. The key comes from customWaveName and the bytes are stored by address.
    processor->waveTrack = 5;
    processor->customWaveName = "Surdo";
    processor->customWaveData = Images::surdo_wav;
    processor->customWaveSize = Images::surdo_wavSize;
    processor->loadwave();

    EXPECT_EQ (processor->trackInst[4], "Surdo");
    EXPECT_EQ (processor->trackButtons[4].getButtonText(), "Surdo");
    EXPECT_EQ (processor->waveData[4], (const void*) Images::surdo_wav);
    EXPECT_EQ (processor->waveSize[4], Images::surdo_wavSize);
    // Loading a recording leaves the track's note at its factory value of 43.
    EXPECT_EQ (processor->playNotes[4], 43);

    // The same key again: the button is left alone, the sound is still rebuilt.
    const auto* previous = processor->sounds[4].get();
    processor->loadwave();
    EXPECT_NE (processor->sounds[4].get(), previous);
}

// Four kinds of bad input are tried in turn: plain text, null with size 0, a negative size, and
// the first 12 bytes of a real WAV. Each is refused.
TEST_F (TrackSoundBankTest, UnreadableBytesKeepTheOldSound)
{
    const char garbage[] = "this is no recording at all, just text of some length";

    struct Case { const void* data; int size; };
    const Case cases[] = { { garbage, (int) sizeof (garbage) }, { nullptr, 0 }, { garbage, -5 }, { Images::surdo_wav, 12 } };

    for (const auto& c : cases)
    {
        const auto* previous = processor->sounds[1].get();
        processor->waveTrack = 2;
        processor->customWaveName = "Broken";
        processor->customWaveData = c.data;
        processor->customWaveSize = c.size;
        processor->loadwave();

        // The sound object stays the same one. The track's key, however, still takes the new name
        // "Broken".
        EXPECT_EQ (processor->sounds[1].get(), previous);
        EXPECT_EQ (processor->synths[1].getNumSounds(), 1);
        EXPECT_EQ (processor->trackInst[1], "Broken");
        // Track 2 still answers its factory note 38 with the sound it had before.
        EXPECT_TRUE (soundOf (*processor, 2)->appliesToNote (38));
    }
}

TEST_F (TrackSoundBankTest, NotesOutsideMidiAnswerNothing)
{
    // Note choices outside 0 to 127 still build a sound, but that sound answers no MIDI note.
    for (int note : { -1, 128, 2000000000 })
    {
        processor->noteTrack = 1;
        processor->noteChoice = note;
        processor->changenote();

        auto* sound = soundOf (*processor, 1);
        ASSERT_NE (sound, nullptr);

        for (int n = 0; n < 128; ++n)
            EXPECT_FALSE (sound->appliesToNote (n));
    }
}

//==============================================================================
using TrackPitchTest = ToneFixture;

TEST_F (TrackPitchTest, PitchShiftsFrequencyAndLength)
{
    // The tone is 0.5 s long. The 1.2 s render leaves room for it to play out even six semitones
    // down, where it lasts about 0.71 s.
    loadTone (1, 441.0, 44100.0, 0.5);
    const auto unshifted = play (36, 44100.0, 1.2);
    const double f0 = measuredFrequency (unshifted, 0, 44100.0);
    const int length0 = soundingLength (unshifted, 0);
    EXPECT_NEAR (f0, 441.0, 2.0);

    struct Case { int pitch; double ratio; };

    // A shift of p semitones scales frequency by 2^(p/12) and length by the inverse. Six semitones
    // gives sqrt 2 (about 1.414, length about 0.707), and two gives about 1.1225.
    for (auto c : { Case { 6, std::sqrt (2.0) }, Case { -6, 1.0 / std::sqrt (2.0) }, Case { 2, std::pow (2.0, 2.0 / 12.0) } })
    {
        SCOPED_TRACE (c.pitch);
        // The pitch parameter is set first, and updateReader1 then applies it to track 1 before
        // the next render.
        setParameter ("pitch1", (float) c.pitch);
        processor->updateReader1();

        const auto shifted = play (36, 44100.0, 1.2);
        // The tolerance of 0.01 applies to the ratios, not to absolute frequencies or sample
        // counts.
        EXPECT_NEAR (measuredFrequency (shifted, 0, 44100.0) / f0, c.ratio, 0.01);
        EXPECT_NEAR ((double) soundingLength (shifted, 0) / length0, 1.0 / c.ratio, 0.01);
    }
}

TEST_F (TrackPitchTest, TheRootNoteIsTheNoteLessThePitch)
{
    // Pitch -6 on track 8's note 48 plays the recording as if rooted at 54:
    // six semitones below the recorded tone.
    loadTone (8, 441.0, 44100.0, 0.5);
    setParameter ("pitch8", -6.0f);
    processor->updateReader8();

    const auto played = play (48, 44100.0, 1.2);
    // 441 / sqrt 2 is about 311.8 Hz.
    EXPECT_NEAR (measuredFrequency (played, 0, 44100.0), 441.0 / std::sqrt (2.0), 2.0);

    // A note other than the track's own plays nothing.
    const auto other = play (54, 44100.0, 0.3);
    EXPECT_EQ (AudioHelpers::peak (other, 0), 0.0f);
}

// A 1000 Hz tone recorded at 48000 Hz is played on a 44100 Hz device. If the samples were played
// unconverted, it would come out at about 918.75 Hz and last about 0.435 s. The checks require
// 1000 Hz and 0.4 s, which is 17640 samples at 44100 Hz.
TEST_F (TrackPitchTest, ARecordingKeepsItsOwnRateOnAnotherDevice)
{
    loadTone (3, 1000.0, 48000.0, 0.4);
    const auto played = play (40, 44100.0, 0.8);
    EXPECT_NEAR (measuredFrequency (played, 0, 44100.0), 1000.0, 5.0);
    EXPECT_NEAR (soundingLength (played, 0) / 44100.0, 0.4, 0.01);
}

TEST_F (TrackSoundBankTest, CrashPlaysAtItsRecordedLengthAt44100)
{
    // Track 1 keeps its factory note 36 while its key changes to "Crash".
    processor->trackInst[0] = "Crash";
    processor->trackPlay();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader works on the embedded bytes without copying them, and takes the recorded length
    // from the WAV itself.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
        std::make_unique<juce::MemoryInputStream> (Images::crash_wav, (size_t) Images::crash_wavSize, false)));
    ASSERT_NE (reader, nullptr);
    const double recordedSeconds = (double) reader->lengthInSamples / reader->sampleRate;

    processor->prepareToPlay (44100.0, 512);
    const auto played = AudioHelpers::render (*processor, { { 0, 36, 127 } }, (int) (3.5 * 44100), 512);
    // The played length runs from the buffer's start to the last sample above zero. The note
    // starts at sample 0, so this covers the whole sound.
    const double playedSeconds = (AudioHelpers::lastAbove (played, 0, 0.0f) + 1) / 44100.0;

    EXPECT_NEAR (playedSeconds, recordedSeconds, 0.03);
}

TEST_F (TrackPitchTest, UnreadableBytesMoveTheNoteAndThePitchButKeepTheSound)
{
    // Track 2's factory note is 38, and the tone sound built here answers that note.
    loadTone (2, 441.0, 44100.0, 0.5);
    processor->prepareToPlay (44100.0, 512);
    const auto* kept = processor->sounds[1].get();

    const char garbage[] = "this is no recording at all, just text of some length";
    processor->waveTrack = 2;
    processor->customWaveName = "Broken";
    processor->customWaveData = garbage;
    processor->customWaveSize = (int) sizeof (garbage);
    processor->loadwave();

    processor->noteTrack = 2;
    processor->noteChoice = 60;
    processor->changenote();

    // The note moves on; the sound stays and answers the old note only.
    EXPECT_EQ (processor->playNotes[1], 60);
    EXPECT_EQ (processor->sounds[1].get(), kept);
    EXPECT_TRUE (soundOf (*processor, 2)->appliesToNote (38));
    EXPECT_FALSE (soundOf (*processor, 2)->appliesToNote (60));

    // A pitch change reaches the track at its note: the audio thread takes
    // the pitch, and there is still nothing to sound it with.
    setParameter ("pitch2", 4.0f);
    const auto atItsNote = AudioHelpers::render (*processor, { { 0, 60, 127 } }, (int) (0.6 * 44100), 512);
    // pitchCache holds the pitch the audio thread has taken, index 1 being track 2.
    EXPECT_EQ (processor->pitchCache[1], 4);
    EXPECT_EQ (processor->sounds[1].get(), kept);
    EXPECT_EQ (AudioHelpers::peak (atItsNote, 0), 0.0f);

    // The old note now matches no track, passes unchanged, and the old sound
    // answers it at the pitch it was built with.
    const auto atTheOldNote = AudioHelpers::render (*processor, { { 0, 38, 127 } }, (int) (1.2 * 44100), 512);
    // 441 Hz means the kept sound still plays at pitch 0, as it was built, even though pitch2 is
    // now 4.
    EXPECT_NEAR (measuredFrequency (atTheOldNote, 0, 44100.0), 441.0, 2.0);
    EXPECT_EQ (processor->sounds[1].get(), kept);
}

TEST_F (TrackPitchTest, ARebuildKeepsThePitchTheAudioThreadHasTaken)
{
    // Each case holds one of the three rebuild paths. Each one leaves track 1 at note 36, playing
    // the tone.
    struct Case { const char* rebuild; std::function<void (MultiOutSynth&)> run; };

    const Case cases[] =
    {
        { "changenote", [] (MultiOutSynth& p) { p.noteTrack = 1; p.noteChoice = 36; p.changenote(); } },
        { "loadwave",   [this] (MultiOutSynth& p) { p.waveTrack = 1; p.customWaveData = tone.getData(); p.customWaveSize = (int) tone.getSize(); p.loadwave(); } },
        { "trackPlay",  [] (MultiOutSynth& p) { p.trackPlay(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rebuild);
        // Every case starts over from the plain tone at pitch 0, so an earlier case's pitch cannot
        // carry over.
        loadTone (1, 441.0, 44100.0, 0.5);
        // "Tone" is not a kit key, so trackPlay keeps the loaded tone instead of selecting a
        // factory recording.
        processor->trackInst[0] = "Tone";
        setParameter ("pitch1", 0.0f);
        play (36, 44100.0, 0.1);

        // The audio thread takes the new pitch at a note, then the message
        // thread rebuilds the track: the next note keeps that pitch.
        setParameter ("pitch1", 6.0f);
        play (36, 44100.0, 0.1);
        c.run (*processor);

        // Ringing voices from the two short plays are cut, so the final render holds only the note
        // played after the rebuild.
        for (auto& synth : processor->synths)
            synth.allNotesOff (0, false);

        const auto out = play (36, 44100.0, 1.0);
        // 441 * sqrt 2 is about 623.7 Hz, the tone six semitones up.
        EXPECT_NEAR (measuredFrequency (out, 0, 44100.0), 441.0 * std::sqrt (2.0), 3.0);
    }
}

//==============================================================================
namespace
{
    // Checks every voice of every track's synth and stops at the first active one.
    bool anyVoiceSounds (MultiOutSynth& p)
    {
        for (auto& synth : p.synths)
            for (int v = 0; v < synth.getNumVoices(); ++v)
                if (synth.getVoice (v)->isVoiceActive())
                    return true;

        return false;
    }
}

// Mixes every way of replacing sounds while all eight tracks ring. It then checks that, once the
// voices end and the timer has had time, only the current sound of each track is held and memory
// falls back to the size of the current recordings.
TEST_F (TrackSoundBankTest, HeldSamplesComeDownToTheCurrentRecordingsOnceTheVoicesEnd)
{
    processor->prepareToPlay (44100.0, 512);
    const std::vector<AudioHelpers::Note> wholeKit { { 0, 36, 127 }, { 0, 38, 127 }, { 0, 40, 127 }, { 0, 41, 127 },
                                                     { 0, 43, 127 }, { 0, 45, 127 }, { 0, 47, 127 }, { 0, 48, 127 } };
    // The state is saved once, at the start, and the restore case always goes back to it.
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    const char garbage[] = "no recording, only text long enough to be read and refused";
    const auto lowTone = AudioHelpers::makeWav (AudioHelpers::sine (300.0, 22050.0, 8820), 22050.0, 2);
    // A fixed seed makes the sequence of tracks, keys and pitches the same on every run.
    juce::Random random (3);

    // Loads, recalls, restores and pitch moves, each while the kit rings;
    // the last round recalls a kit, so that every track's bytes are readable.
    for (int round = 0; round < 25; ++round)
    {
        // Each round first sounds the whole kit for 2048 samples, so every change below happens
        // while voices still hold the old sounds.
        AudioHelpers::render (*processor, wholeKit, 2048, 512);

        switch (round % 6)
        {
            case 0:
                for (auto& key : processor->trackInst)
                    key = random.nextBool() ? "Crash" : "Cajon";

                processor->trackPlay();
                break;

            case 1:
                processor->waveTrack = 1 + random.nextInt (8);
                processor->customWaveName = "Low";
                processor->customWaveData = lowTone.getData();
                processor->customWaveSize = (int) lowTone.getSize();
                processor->loadwave();
                break;

            case 2:
                processor->waveTrack = 1 + random.nextInt (8);
                processor->customWaveName = "Broken";
                processor->customWaveData = garbage;
                processor->customWaveSize = (int) sizeof (garbage);
                processor->loadwave();
                // After a refused load, trackPlay rebuilds every track from the keys and bytes
                // they keep.
                processor->trackPlay();
                break;

            case 3:
                processor->setStateInformation (state.getData(), (int) state.getSize());
                break;

            case 4:
                for (int t = 1; t <= MultiOutSynth::numTracks; ++t)
                    setParameter ("pitch" + juce::String (t), (float) (random.nextInt (13) - 6));

                processor->noteTrack = 1 + random.nextInt (8);
                processor->noteChoice = 36 + random.nextInt (12);
                processor->changenote();
                break;

            case 5:
                processor->trackPlay();
                break;
        }
    }

    // Every voice lets go, then a second of silence in which the message
    // thread's timer runs: the only thing here that lets go of the sounds.
    auto silenceThenCheck = [&] (const char* when)
    {
        // Renders up to 40 half-second blocks, at most 20 s, stopping as soon as no voice is
        // active.
        for (int i = 0; i < 40 && anyVoiceSounds (*processor); ++i)
            AudioHelpers::render (*processor, {}, 44100 / 2, 512);

        ASSERT_FALSE (anyVoiceSounds (*processor)) << when;
        // One quiet block is rendered after the last voice ends, before the message loop is given
        // its second.
        AudioHelpers::render (*processor, {}, 512, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

        // The 10% margin over the bytes the current recordings decode to leaves room for overhead.
        // Anything a replaced sound still held would push the total past it.
        const auto recordings = decodedRecordingBytes (*processor);
        ASSERT_GT (recordings, (size_t) 0) << when;
        EXPECT_LE ((double) processor->heldSampleBytes(), 1.1 * (double) recordings) << when;
        // No replaced snapshot may remain waiting to be given back.
        EXPECT_EQ (processor->handOff.numRetired(), (size_t) 0) << when;

        // Each track holds its current sound and nothing else.
        for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        {
            ASSERT_EQ (processor->heldSounds[t].size(), (size_t) 1) << when << ", track " << t + 1;
            EXPECT_EQ (processor->heldSounds[t].front().get(), processor->sounds[t].get()) << when << ", track " << t + 1;
        }
    };

    silenceThenCheck ("after the rounds");

    // The timer stopped once everything was given back; a recall while the
    // kit rings starts it again, and it goes on until the last voice ends.
    for (int round = 0; round < 3; ++round)
    {
        // Each round alternates between "Crash" and "Cajon" for all keys, so every recall really
        // replaces the sounds under ringing voices.
        AudioHelpers::render (*processor, wholeKit, 2048, 512);

        for (auto& key : processor->trackInst)
            key = round % 2 == 0 ? "Crash" : "Cajon";

        processor->trackPlay();
        // Right after the recall, the old sounds are still held. The following check can only pass
        // if the timer restarts and frees them.
        ASSERT_GT ((double) processor->heldSampleBytes(), 1.1 * (double) decodedRecordingBytes (*processor));
        silenceThenCheck (round % 2 == 0 ? "after a recall of Crash" : "after a recall of Cajon");
    }
}

TEST_F (TrackSoundBankTest, TheReleaseTimerWaitsThroughRingingVoicesForTheirEnd)
{
    // The factory kit recalled over eight ringing Crashes: the timer's
    // passes while they ring can free nothing, and no rebuild follows to
    // start it again, so only its own later passes bring the memory down.
    processor->prepareToPlay (44100.0, 512);
    auto& messages = *juce::MessageManager::getInstance();

    // Every track gets the same Crash recording, rebuilt and then struck for 2048 samples.
    for (auto& key : processor->trackInst)
        key = "Crash";

    processor->trackPlay();
    AudioHelpers::render (*processor, { { 0, 36, 127 }, { 0, 38, 127 }, { 0, 40, 127 }, { 0, 41, 127 },
                                        { 0, 43, 127 }, { 0, 45, 127 }, { 0, 47, 127 }, { 0, 48, 127 } }, 2048, 512);

    // The factory keys are recalled while the Crashes still ring.
    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        processor->trackInst[t] = MultiOutSynth::defaultKitKeys[t];

    processor->trackPlay();
    const auto recordings = (double) decodedRecordingBytes (*processor);
    // More than twice the current recordings are held, because the ringing voices still hold the
    // Crash sounds on top of the new kit.
    ASSERT_GT ((double) processor->heldSampleBytes(), 2.0 * recordings);

    // Several of the timer's periods go by while every Crash still rings.
    messages.runDispatchLoopUntil (1000);
    // Still ringing after a second of message loop: the timer's passes so far cannot have freed
    // anything.
    ASSERT_TRUE (anyVoiceSounds (*processor));
    ASSERT_GT ((double) processor->heldSampleBytes(), 2.0 * recordings);

    // The blocks play the Crashes out, the message loop running between them.
    for (int i = 0; i < 400 && anyVoiceSounds (*processor); ++i)
    {
        AudioHelpers::render (*processor, {}, 44100 / 10, 512);
        messages.runDispatchLoopUntil (5);
    }

    ASSERT_FALSE (anyVoiceSounds (*processor));

    // Given time, the timer lets go of all but the factory kit.
    for (int i = 0; i < 50 && (double) processor->heldSampleBytes() > 1.1 * recordings; ++i)
        messages.runDispatchLoopUntil (100);

    EXPECT_LE ((double) processor->heldSampleBytes(), 1.1 * recordings);
    EXPECT_EQ (processor->handOff.numRetired(), (size_t) 0);

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
    {
        // After the release, each track holds exactly its current sound and nothing else.
        ASSERT_EQ (processor->heldSounds[t].size(), (size_t) 1) << "track " << t + 1;
        EXPECT_EQ (processor->heldSounds[t].front().get(), processor->sounds[t].get()) << "track " << t + 1;
    }
}
