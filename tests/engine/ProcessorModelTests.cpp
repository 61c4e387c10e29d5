// The processor against a plain model of the sampler as first designed: per
// track a JUCE Synthesiser with three sampler voices and one sampler sound,
// the sound rebuilt at the new pitch whenever a note-on finds the pitch
// changed, and rebuilt (taking the note over) at every changenote, loadwave,
// kit recall and state restore, the moment it is made. Both are driven by
// one long random sequence and must agree sample for sample. Between two
// blocks the sequence makes no edit, one, or several in a row, so that the
// processor's audio thread often sees only the last of a track's rebuilds.
//
// The effects stay off: the model renders the tracks' mix only, and the
// filters and reverbs are the same framework calls on either side.

#include "helpers/ProcessorFixture.h"
#include "helpers/SanitizerBuild.h"
#include "Images.h"
#include "ParameterTexts.h"

namespace
{
    struct Recording
    {
        const char* key;
        const char* data;
        int size;
    };

    const Recording recordings[]
    {
        { "Surdo", Images::surdo_wav, Images::surdo_wavSize },     { "Bdrum", Images::bdrum_wav, Images::bdrum_wavSize },
        { "Tamb", Images::tamborim_wav, Images::tamborim_wavSize }, { "PanL", Images::panlow_wav, Images::panlow_wavSize },
        { "PanHi", Images::panhi_wav, Images::panhi_wavSize },     { "Shaker", Images::shaker_wav, Images::shaker_wavSize },
        { "Cuica1", Images::cuica1_wav, Images::cuica1_wavSize },  { "Cuica2", Images::cuica2_wav, Images::cuica2_wavSize },
        { "Crash", Images::crash_wav, Images::crash_wavSize },     { "Cajon", Images::cajon2_wav, Images::cajon2_wavSize },
        { "Conga1", Images::congao_wav, Images::congao_wavSize },  { "Agogo1", Images::agogo1_wav, Images::agogo1_wavSize },
    };

    //==============================================================================
    class Model
    {
    public:
        explicit Model (MultiOutSynth& p) : processor (p)
        {
            // Without the registered formats createReaderFor finds no reader for any bytes, so
            // every rebuild would return early and the model would stay silent.
            formats.registerBasicFormats();

            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                // Each track gets three voices; the count sets how many notes of one track can
                // ring at once before JUCE's Synthesiser takes over a sounding voice, so it
                // decides where overlapping hits get cut.
                for (int v = 0; v < 3; ++v)
                    tracks[t].synth.addVoice (new juce::SamplerVoice());

                // Tracks start from the processor's default notes and the first recordings in
                // table order. pitchCache stays 0, so the first note-on after a nonzero pitch
                // rebuilds once more.
                tracks[t].note = processor.defaultNotes[t];
                tracks[t].data = recordings[t].data;
                tracks[t].size = recordings[t].size;
                rebuild (t, pitchOf (t));
            }
        }

        // Only the playback rate is passed on. SamplerVoice derives its pitch ratio from it, so
        // every rate change the test makes on the processor must be repeated here.
        void prepare (double rate)
        {
            for (auto& track : tracks)
                track.synth.setCurrentPlaybackSampleRate (rate);
        }

        // rebuild also moves playNote to the new note. From this call on, note-ons for the old
        // note no longer reach the track.
        void changenote (int t, int note)
        {
            tracks[t].note = note;
            rebuild (t, pitchOf (t));
        }

        // Only the pointer is kept, and later rebuilds read the bytes again, so they must outlive
        // the model. Unreadable bytes leave the previous sound in place.
        void loadwave (int t, const void* data, int size)
        {
            tracks[t].data = data;
            tracks[t].size = size;
            rebuild (t, pitchOf (t));
        }

        /** A null key is one that selects no recording: the track keeps its bytes. */
        void recall (const Recording* const keys[MultiOutSynth::numTracks], const int notes[MultiOutSynth::numTracks])
        {
            for (int t = 0; t < MultiOutSynth::numTracks; ++t)
            {
                if (keys[t] != nullptr)
                {
                    tracks[t].data = keys[t]->data;
                    tracks[t].size = keys[t]->size;
                }

                // The note applies even where the key is null, and every track is rebuilt whether
                // or not its bytes changed.
                tracks[t].note = notes[t];
                rebuild (t, pitchOf (t));
            }
        }

        // Each note-on a track answers is rewritten with that track's volume or mute. Every
        // track's synth then renders the same rewritten buffer into a scratch stereo buffer, which
        // is panned and summed. The master level scales the sum.
        void process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi)
        {
            const int n = output.getNumSamples();
            juce::MidiBuffer rewritten;

            for (const auto metadata : midi)
            {
                const auto* d = metadata.data;

                // Note-offs, zero-velocity note-ons and all other messages pass through unchanged,
                // so every synth sees them.
                if (! (metadata.numBytes >= 3 && (d[0] & 0xf0) == 0x90 && d[2] != 0))
                {
                    rewritten.addEvent (d, metadata.numBytes, metadata.samplePosition);
                    continue;
                }

                // A single event leaves per incoming note-on. When several tracks share a
                // playNote, each one in turn rewrites the velocity field, so the last matching
                // track decides what is sent.
                juce::uint8 event[3] { d[0], d[1], d[2] };
                juce::uint8 running = 0;

                for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                {
                    auto& track = tracks[t];

                    if (track.playNote != d[1])
                        continue;

                    // A muted track sets the velocity to the last unmuted match's value, or 0 if
                    // none came before. JUCE's Synthesiser takes a zero-velocity note-on as a
                    // note-off.
                    if (muteOf (t))
                    {
                        event[2] = juce::jmin (running, (juce::uint8) 127);
                        continue;
                    }

                    // The rebuild comes before the event is added, so the note starts with the
                    // sound at the new pitch.
                    if (pitchOf (t) != track.pitchCache)
                    {
                        rebuild (t, pitchOf (t));
                        track.pitchCache = pitchOf (t);
                    }

                    // Volume scales the already rewritten velocity, so two matching tracks at 0.5
                    // turn 100 into 50 and then 25. The low eight bits are kept before the clamp,
                    // so a product of 200 gives 127 but 300 gives 44.
                    running = (juce::uint8) (ParameterTexts::truncateToInt ((float) event[2] * volumeOf (t)) & 0xff);
                    event[1] = (juce::uint8) (track.playNote & 0x7f);
                    event[2] = juce::jmin (running, (juce::uint8) 127);
                }

                rewritten.addEvent (event, 3, metadata.samplePosition);
            }

            output.clear();
            juce::AudioBuffer<float> work (2, n);

            // Float addition is not associative, so this summing order, one-based 3, 4, 5, 6, 1,
            // 2, 7, 8, is part of what must agree for exact equality.
            for (const int number : { 3, 4, 5, 6, 1, 2, 7, 8 })
            {
                const int t = number - 1;
                work.clear();
                tracks[t].synth.renderNextBlock (work, rewritten, 0, n);

                // The pan is linear: the right channel takes pan and the left 1 - pan, so 0.25
                // leaves the left at 0.75 and the right at 0.25.
                const float pan = panOf (t);
                work.applyGain (1, 0, n, pan);
                work.applyGain (0, 0, n, 1.0f - pan);
                output.addFrom (0, 0, work, 0, 0, n);
                output.addFrom (1, 0, work, 1, 0, n);
            }

            // The master level is applied once, to the summed mix, after all tracks are added.
            output.applyGain (0, n, processor.params.level.load());
        }

    private:
        // note is the track's assigned note and playNote the note its sound answers to. pitchCache
        // is the pitch at the last note-on rebuild. data and size point at bytes the track does
        // not own.
        struct Track
        {
            juce::Synthesiser synth;
            int note = 0, playNote = 0, pitchCache = 0;
            const void* data = nullptr;
            int size = 0;
        };

        // The sound covers only track.note, with its root note set to note minus pitch. For note
        // 36 and pitch 3 the root is 33, so a 36 plays three semitones up. The arguments are 0 s
        // attack, 2 s release and at most 10 s of sample.
        void rebuild (int t, int pitch)
        {
            auto& track = tracks[t];
            // playNote moves even when the bytes turn out unreadable below.
            track.playNote = track.note;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
                std::make_unique<juce::MemoryInputStream> (track.data, (size_t) track.size, false)));

            if (reader == nullptr)
                return;

            juce::BigInteger notes;
            notes.setBit (track.note);
            // Clearing first leaves the synth exactly one sound, so the old note's range no longer
            // answers.
            track.synth.clearSounds();
            track.synth.addSound (new juce::SamplerSound ("Voice", *reader, notes, track.note - pitch, 0.0, 2.0, 10.0));
        }

        // Indexes into eight fields, so t must lie in 0..7. Each read takes the processor's live
        // value at call time, the same field the processor reads.
        int pitchOf (int t) const
        {
            const std::atomic<int>* const fields[] { &processor.params.pit1, &processor.params.pit2, &processor.params.pit3, &processor.params.pit4,
                                                     &processor.params.pit5, &processor.params.pit6, &processor.params.pit7, &processor.params.pit8 };
            return fields[t]->load();
        }

        bool muteOf (int t) const
        {
            const std::atomic<bool>* const fields[] { &processor.params.ismu1, &processor.params.ismu2, &processor.params.ismu3, &processor.params.ismu4,
                                                      &processor.params.ismu5, &processor.params.ismu6, &processor.params.ismu7, &processor.params.ismu8 };
            return fields[t]->load();
        }

        float volumeOf (int t) const
        {
            const std::atomic<float>* const fields[] { &processor.params.vol1, &processor.params.vol2, &processor.params.vol3, &processor.params.vol4,
                                                       &processor.params.vol5, &processor.params.vol6, &processor.params.vol7, &processor.params.vol8 };
            return fields[t]->load();
        }

        float panOf (int t) const
        {
            const std::atomic<float>* const fields[] { &processor.params.pann1, &processor.params.pann2, &processor.params.pann3, &processor.params.pann4,
                                                       &processor.params.pann5, &processor.params.pann6, &processor.params.pann7, &processor.params.pann8 };
            return fields[t]->load();
        }

        MultiOutSynth& processor;
        juce::AudioFormatManager formats;
        Track tracks[MultiOutSynth::numTracks];
    };
}

//==============================================================================
using ProcessorModelTest = ProcessorFixture;

TEST_F (ProcessorModelTest, TheProcessorPlaysEverySampleAsTheModel)
{
    auto& p = *processor;
    constexpr int prepared = 512;
    double rate = 44100.0;
    // The processor is prepared before the model exists; the model reads the processor's defaults
    // in its constructor and then gets the same rate.
    p.prepareToPlay (rate, prepared);

    Model model (p);
    model.prepare (rate);

    // Bytes no registered format recognises; with the size counting the terminator, both sides see
    // the identical 59-character-plus-zero array.
    const char garbage[] = "no recording, only text long enough to be read and refused";
    // A fixed seed repeats the same sequence every run, so a reported block number always points
    // at the same edits.
    juce::Random random (20);
    juce::AudioBuffer<float> actual (2, prepared), expected (2, prepared);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    int blocks = 0, noteOns = 0, loudBlocks = 0;

    // The sanitizers slow every sample a hundredfold: a shorter run there.
   #if ZEVO4_SANITIZER_BUILD
    constexpr int numBlocks = 4000;
   #else
    constexpr int numBlocks = 20000;
   #endif

    // A state saved on the way, with its tracks' recordings and notes as
    // the model knows them.
    juce::MemoryBlock savedState;
    // Keys stay null until a save; a key outside the table also gives null, and recall then keeps
    // that track's bytes, as the model's rule for null keys says.
    const Recording* savedKeys[MultiOutSynth::numTracks] {};
    int savedNotes[MultiOutSynth::numTracks] {};

    // Linear search over the twelve keys; returns null for any name not among them, such as the
    // "Broken" name given to unreadable loads.
    auto findRecording = [] (const juce::String& key) -> const Recording*
    {
        for (const auto& recording : recordings)
            if (key == recording.key)
                return &recording;

        return nullptr;
    };

    for (; blocks < numBlocks; ++blocks)
    {
        // Mostly one edit or none between two blocks, as a hand makes them;
        // now and then a burst while no block runs, most of its edits on one
        // track: a pitch move, a rebuild and a load of that track in a row
        // leave the audio thread only the last of them to take.
        const int numEdits = random.nextInt (3) == 0 ? 2 + random.nextInt (5) : random.nextInt (2);
        // A third of the gaps get a burst of 2 to 6 edits and the rest get 0 or 1.
        const int focus = random.nextInt (MultiOutSynth::numTracks);

        for (int edit = 0; edit < numEdits; ++edit)
        {
            // Three edits in four go to the focus track, so a burst mostly hits one track in a
            // row.
            const int track = random.nextInt (4) != 0 ? focus : random.nextInt (MultiOutSynth::numTracks);
            // Parameter IDs and the processor's track fields are one-based, while the model's
            // indices are zero-based.
            const auto number = juce::String (track + 1);

            // Of 64 outcomes, 10 move a pitch, 4 change a note, 6 load a recording and one each
            // goes to mute, volume, pan, recall, rate, save and restore. The other 37 make no
            // edit.
            switch (random.nextInt (64))
            {
                case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
                    // Whole semitones from -6 to 6.
                    setParameter ("pitch" + number, (float) (random.nextInt (13) - 6));
                    break;

                case 10:
                    // One mute edit in four turns the mute on; the rest turn it off.
                    setParameter ("ismu" + number, random.nextInt (4) == 0 ? 1.0f : 0.0f);
                    break;

                case 11:
                    setParameter ("vol" + number, random.nextFloat());
                    break;

                case 12:
                    setParameter ("pan" + number, random.nextFloat());
                    break;

                case 13: case 14: case 15: case 16:
                {
                    // Notes from 30 to 59, the same range the MIDI generator below draws its stray
                    // notes from.
                    const int note = 30 + random.nextInt (30);
                    p.noteTrack = track + 1;
                    p.noteChoice = note;
                    p.changenote();
                    model.changenote (track, note);
                    break;
                }

                case 17: case 18: case 19: case 20: case 21: case 22:
                {
                    // Half the loads are unreadable bytes. Both sides must then keep the previous
                    // sound.
                    const bool broken = random.nextBool();
                    const auto& recording = recordings[random.nextInt ((int) std::size (recordings))];
                    const void* data = broken ? (const void*) garbage : (const void*) recording.data;
                    const int size = broken ? (int) sizeof (garbage) : recording.size;
                    p.waveTrack = track + 1;
                    p.customWaveName = broken ? "Broken" : recording.key;
                    p.customWaveData = data;
                    p.customWaveSize = size;
                    p.loadwave();
                    model.loadwave (track, data, size);
                    break;
                }

                case 23:
                {
                    // Every track gets a key from the table, so the model's recall never keeps old
                    // bytes here. A third of the notes are defaults and the rest random.
                    const Recording* keys[MultiOutSynth::numTracks];
                    int notes[MultiOutSynth::numTracks];

                    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                    {
                        keys[t] = &recordings[random.nextInt ((int) std::size (recordings))];
                        notes[t] = random.nextInt (3) == 0 ? p.defaultNotes[t] : 30 + random.nextInt (30);
                        p.trackInst[t] = keys[t]->key;
                        p.setTrackNote (t, notes[t]);
                    }

                    // The tables are filled first and reloaded in one call, matching a model
                    // recall that rebuilds all tracks at once.
                    p.trackPlay();
                    model.recall (keys, notes);
                    break;
                }

                case 24:
                {
                    // The block size stays at 512 through every rate change, so no later block
                    // exceeds it.
                    const double rates[] { 22050.0, 44100.0, 48000.0, 96000.0 };
                    rate = rates[random.nextInt (4)];
                    p.prepareToPlay (rate, prepared);
                    model.prepare (rate);
                    break;
                }

                case 25:
                    // The keys and notes saved with the block are what the model needs to restore
                    // in step with the processor.
                    p.getStateInformation (savedState);

                    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                    {
                        savedKeys[t] = findRecording (p.trackInst[t]);
                        savedNotes[t] = p.trackNotes[t];
                    }

                    break;

                case 26:
                    // The parameters come back too; the model reads them from
                    // the processor.
                    if (! savedState.isEmpty())
                    {
                        p.setStateInformation (savedState.getData(), (int) savedState.getSize());
                        model.recall (savedKeys, savedNotes);
                    }

                    break;

                default:
                    break;
            }
        }

        // Lengths run from 1 to 512, so a block never exceeds the prepared size.
        const int length = 1 + random.nextInt (prepared);
        midi.clear();

        for (int i = random.nextInt (4); --i >= 0;)
        {
            // Mostly the tracks' own notes, some that no track answers.
            const int note = random.nextInt (5) == 0 ? 30 + random.nextInt (30) : p.playNoteOf (random.nextInt (MultiOutSynth::numTracks));
            const int at = random.nextInt (length);

            // One event in six is a note-off. noteOns counts these too.
            if (random.nextInt (6) == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), at);
            else
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) random.nextInt (128)), at);

            ++noteOns;
        }

        // With avoidReallocating the buffers shrink and grow within their first allocation, and
        // nothing old is kept.
        actual.setSize (2, length, false, false, true);
        expected.setSize (2, length, false, false, true);

        // The model gets its own copy, because processBlock may change the buffer it is given.
        juce::MidiBuffer forModel (midi);
        p.processBlock (actual, midi);
        model.process (expected, forModel);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                if (actual.getSample (ch, i) != expected.getSample (ch, i))
                    FAIL() << "first difference at sample " << position + i << " (block " << blocks << ", channel " << ch
                           << "): " << actual.getSample (ch, i) << " against " << expected.getSample (ch, i);

        // The magnitude spans both channels. Counting loud blocks rules out a run that agrees only
        // because both sides are silent.
        if (actual.getMagnitude (0, length) > 0.01f)
            ++loudBlocks;

        position += length;
    }

    // At 1.5 events per block on average, a full run should produce about 30000.
    EXPECT_GT (noteOns, numBlocks);
    EXPECT_GT (loudBlocks, numBlocks / 2);
}
