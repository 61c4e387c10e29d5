#include "MultiOutSynth.h"
#include "Images.h"

#include <algorithm>

namespace
{
    struct Instrument
    {
        const char* key;
        const char* const* data;
        const int* size;
    };

   #define ZEVO4_INSTRUMENT(key, name) Instrument { key, &Images::name, &Images::name##Size }

    // Keys are compared whole and case-sensitively, first match wins. Saved
    // kits and states hold these keys, so they never change.
    const Instrument instruments[] =
    {
        ZEVO4_INSTRUMENT ("Surdo", surdo_wav),       ZEVO4_INSTRUMENT ("Bdrum", bdrum_wav),
        ZEVO4_INSTRUMENT ("Tamb", tamborim_wav),     ZEVO4_INSTRUMENT ("Pand1", pandeiro1_wav),
        ZEVO4_INSTRUMENT ("Pand2", pandeiro2_wav),   ZEVO4_INSTRUMENT ("PanHi", panhi_wav),
        ZEVO4_INSTRUMENT ("PanL", panlow_wav),       ZEVO4_INSTRUMENT ("Shaker", shaker_wav),
        ZEVO4_INSTRUMENT ("Cuica1", cuica1_wav),     ZEVO4_INSTRUMENT ("Cuica2", cuica2_wav),
        ZEVO4_INSTRUMENT ("HiHat", hh_wav),          ZEVO4_INSTRUMENT ("Cajon", cajon2_wav),
        ZEVO4_INSTRUMENT ("Claps", claps_wav),       ZEVO4_INSTRUMENT ("Reco", reco_wav),
        ZEVO4_INSTRUMENT ("Repiq", repique_wav),     ZEVO4_INSTRUMENT ("Trilp", triloop_wav),
        ZEVO4_INSTRUMENT ("Surdo2", surdob_wav),     ZEVO4_INSTRUMENT ("Caixa", caixa_wav),
        ZEVO4_INSTRUMENT ("Agogo1", agogo1_wav),     ZEVO4_INSTRUMENT ("Agogo2", agogo2_wav),
        ZEVO4_INSTRUMENT ("Atabaq", atabaq_wav),     ZEVO4_INSTRUMENT ("Timbal", timbal_wav),
        ZEVO4_INSTRUMENT ("PanL2", panlow2_wav),     ZEVO4_INSTRUMENT ("OpenH", openh_wav),
        ZEVO4_INSTRUMENT ("Conga1", congao_wav),     ZEVO4_INSTRUMENT ("Conga2", congac_wav),
        ZEVO4_INSTRUMENT ("Bongo1", bongol_wav),     ZEVO4_INSTRUMENT ("Bongo2", bongoh_wav),
        ZEVO4_INSTRUMENT ("Castan", castan_wav),     ZEVO4_INSTRUMENT ("Snare", snare_wav),
        ZEVO4_INSTRUMENT ("Casc", casc_wav),         ZEVO4_INSTRUMENT ("Clave", clave_wav),
        ZEVO4_INSTRUMENT ("Cowgui", cowguiro_wav),   ZEVO4_INSTRUMENT ("Guiro", guiro_wav),
        ZEVO4_INSTRUMENT ("Alfaia", alfaia_wav),     ZEVO4_INSTRUMENT ("BDIxexa", bdixexa_wav),
        ZEVO4_INSTRUMENT ("Crash", crash_wav),       ZEVO4_INSTRUMENT ("HHh", hhhigh_wav),
        ZEVO4_INSTRUMENT ("HHixe", hhixexa_wav),     ZEVO4_INSTRUMENT ("HHb", hhbaiao_wav),
        ZEVO4_INSTRUMENT ("Cmar", cmar_wav),         ZEVO4_INSTRUMENT ("Cloop", caloop_wav),
        ZEVO4_INSTRUMENT ("Madei", madeira_wav),     ZEVO4_INSTRUMENT ("Ago3", agocapo_wav),
        ZEVO4_INSTRUMENT ("Ago4", agofun_wav),       ZEVO4_INSTRUMENT ("AgoIxe", agoixe_wav),
        ZEVO4_INSTRUMENT ("AgoLow", agomar_wav),     ZEVO4_INSTRUMENT ("Agui1", aguidavi1_wav),
        ZEVO4_INSTRUMENT ("Agui2", aguidavi2_wav),   ZEVO4_INSTRUMENT ("Apito1", apito_wav),
        ZEVO4_INSTRUMENT ("Apito2", apito2_wav),     ZEVO4_INSTRUMENT ("BongoHi", bongohi_wav),
        ZEVO4_INSTRUMENT ("Cajon2", cajon2_wav),     ZEVO4_INSTRUMENT ("Cajon3", cajon3_wav),
        ZEVO4_INSTRUMENT ("Zab1", zab1_wav),         ZEVO4_INSTRUMENT ("Zab2", zab2_wav),
        ZEVO4_INSTRUMENT ("Hat", prato_wav),         ZEVO4_INSTRUMENT ("PanCap", pancap_wav),
        ZEVO4_INSTRUMENT ("Choc", choc_wav),         ZEVO4_INSTRUMENT ("Clap2", clap2_wav),
        ZEVO4_INSTRUMENT ("SDSam", sdsamba_wav),
    };

   #undef ZEVO4_INSTRUMENT

    const Instrument* findInstrument (const juce::String& key)
    {
        for (const auto& instrument : instruments)
            if (key == instrument.key)
                return &instrument;

        return nullptr;
    }
}

//==============================================================================
void MultiOutSynth::trackPlay()
{
    for (int t = 0; t < numTracks; ++t)
    {
        if (const auto* instrument = findInstrument (trackInst[t]))
        {
            waveData[t] = *instrument->data;
            waveSize[t] = *instrument->size;
        }
    }

    loadKitArray();
}

void MultiOutSynth::loadKitArray()
{
    updateReader1();
    updateReader2();
    updateReader3();
    updateReader4();
    updateReader5();
    updateReader6();
    updateReader7();
    updateReader8();

    for (int t = 0; t < numTracks; ++t)
        trackButtons[t].setButtonText (trackInst[t]);
}

void MultiOutSynth::updateReader1()  { rebuildTrack (0); }
void MultiOutSynth::updateReader2()  { rebuildTrack (1); }
void MultiOutSynth::updateReader3()  { rebuildTrack (2); }
void MultiOutSynth::updateReader4()  { rebuildTrack (3); }
void MultiOutSynth::updateReader5()  { rebuildTrack (4); }
void MultiOutSynth::updateReader6()  { rebuildTrack (5); }
void MultiOutSynth::updateReader7()  { rebuildTrack (6); }
void MultiOutSynth::updateReader8()  { rebuildTrack (7); }

void MultiOutSynth::changenote()
{
    if (noteTrack < 1 || noteTrack > numTracks)
        return;

    const int t = noteTrack - 1;

    // The rebuild hands the note to playNotes along with the new sound.
    trackNotes[t] = noteChoice;
    rebuildTrack (t);
}

void MultiOutSynth::loadwave()
{
    if (waveTrack < 1 || waveTrack > numTracks)
        return;

    const int t = waveTrack - 1;
    trackButtons[t].setButtonText (customWaveName);
    trackInst[t] = customWaveName;

    waveData[t] = customWaveData;
    waveSize[t] = customWaveSize;

    rebuildTrack (t);
}

void MultiOutSynth::setTrackNote (int trackIndex, int note)
{
    if (juce::isPositiveAndBelow (trackIndex, numTracks))
        trackNotes[trackIndex] = note;
}

int MultiOutSynth::playNoteOf (int trackIndex)
{
    if (! juce::isPositiveAndBelow (trackIndex, numTracks))
        return -1;

    return playNotes[trackIndex];
}

//==============================================================================
int MultiOutSynth::pitchOfTrack (int t) const noexcept
{
    const std::atomic<int>* const pitches[numTracks] { &params.pit1, &params.pit2, &params.pit3, &params.pit4,
                                                       &params.pit5, &params.pit6, &params.pit7, &params.pit8 };
    return pitches[t]->load();
}

void MultiOutSynth::rebuildTrack (int t)
{
    const int note = trackNotes[t];
    const void* const data = waveData[t];
    const int size = waveSize[t];
    const int pitch = pitchOfTrack (t);

    // The recording is decoded once: the voices take the pitch themselves.
    TrackSound::Ptr built;

    if (data != nullptr && size > 0)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false)));

        if (reader != nullptr)
            built = new TrackSound (*reader, note);
    }

    if (built != nullptr)
        heldSounds[t].push_back (built);

    // Bytes that nothing can read leave the track with the sound it had,
    // but the note is still taken over.
    auto snapshot = std::make_unique<TrackSnapshot>();
    snapshot->note = note;
    playNotes[t] = note;

    if (built != nullptr)
    {
        snapshot->pitch = pitch;
        snapshot->repitchable = true;
        snapshot->sound = built;
        sounds[t] = built.get();
        synths[t].showSound (sounds[t].get());
    }
    else
    {
        const auto& previous = handOff.latest (t);
        snapshot->pitch = previous.pitch;
        snapshot->repitchable = false;
        snapshot->sound = previous.sound;
    }

    handOff.publish (t, std::move (snapshot));

    // Started afresh only when stopped: restarting it at every rebuild would
    // keep putting it off while the kit changes quickly.
    if (! releaseUnusedSounds() && ! soundReleaseTimer.isTimerRunning())
        soundReleaseTimer.startTimer (250);
}

bool MultiOutSynth::releaseUnusedSounds (int t)
{
    // The list, the track's entry, the synthesiser's list and every snapshot
    // the audio thread may still read each count one: a sound counted only by
    // the list can never be reached again, and no voice is left to let go of
    // it on the audio thread.
    auto& held = heldSounds[t];
    held.erase (std::remove_if (held.begin(), held.end(), [] (const TrackSound::Ptr& sound)
                {
                    return sound->getReferenceCount() == 1;
                }),
                held.end());

    return held.size() <= 1;
}

bool MultiOutSynth::releaseUnusedSounds()
{
    bool onlyCurrent = handOff.freeRetired();

    for (int t = 0; t < numTracks; ++t)
        onlyCurrent = releaseUnusedSounds (t) && onlyCurrent;

    return onlyCurrent;
}

size_t MultiOutSynth::heldSampleBytes() const
{
    size_t bytes = 0;

    for (const auto& held : heldSounds)
        for (const auto& sound : held)
            bytes += sound->getSampleBytes();

    return bytes;
}

//==============================================================================
void MultiOutSynth::takePublishedTracks()
{
    for (int t = 0; t < numTracks; ++t)
        takePublishedTrack (t);
}

void MultiOutSynth::takePublishedTrack (int t)
{
    const auto& snapshot = handOff.read (t);
    auto& track = audioTracks[t];

    // The sound is set again in every block: it is only valid while the
    // block's read scope holds the snapshot.
    synths[t].setSoundToPlay (snapshot.sound.get());

    if (track.generation == snapshot.generation)
        return;

    track.generation = snapshot.generation;
    track.note = snapshot.note;

    // A sound new to this thread comes at the pitch it was built for, even
    // when the block skipped the publication that built it and reads one of
    // unreadable bytes that only passes it on. Unreadable bytes leave the
    // sound this thread already plays at the pitch it has. Compared by
    // serial: a new sound may take a freed one's address.
    const auto soundSerial = snapshot.sound != nullptr ? snapshot.sound->getSerial() : 0;

    if (soundSerial != track.soundSerial)
        synths[t].setPitchToPlay (snapshot.pitch);

    track.soundSerial = soundSerial;
    track.repitchable = snapshot.repitchable;
}

void MultiOutSynth::switchPitch (int t, int pitch)
{
    // The latest note and recording first, as a rebuild would read them.
    takePublishedTrack (t);

    // The pitch is the audio thread's own: no sound changes hands for it.
    if (audioTracks[t].repitchable)
        synths[t].setPitchToPlay (juce::jlimit (TrackSound::lowestPitch, TrackSound::highestPitch, pitch));
}
