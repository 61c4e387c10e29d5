#include "MultiOutSynth.h"
#include "Images.h"

#include <limits>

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
            const juce::SpinLock::ScopedLockType lock (trackTableLock);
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

void MultiOutSynth::updateReader1()  { rebuildTrack (0, RebuildWait::wait); }
void MultiOutSynth::updateReader2()  { rebuildTrack (1, RebuildWait::wait); }
void MultiOutSynth::updateReader3()  { rebuildTrack (2, RebuildWait::wait); }
void MultiOutSynth::updateReader4()  { rebuildTrack (3, RebuildWait::wait); }
void MultiOutSynth::updateReader5()  { rebuildTrack (4, RebuildWait::wait); }
void MultiOutSynth::updateReader6()  { rebuildTrack (5, RebuildWait::wait); }
void MultiOutSynth::updateReader7()  { rebuildTrack (6, RebuildWait::wait); }
void MultiOutSynth::updateReader8()  { rebuildTrack (7, RebuildWait::wait); }

void MultiOutSynth::changenote()
{
    if (noteTrack < 1 || noteTrack > numTracks)
        return;

    const int t = noteTrack - 1;

    // The rebuild hands the note to playNotes along with the new sound.
    setTrackNote (t, noteChoice);
    rebuildTrack (t, RebuildWait::wait);
}

void MultiOutSynth::loadwave()
{
    if (waveTrack < 1 || waveTrack > numTracks)
        return;

    const int t = waveTrack - 1;
    trackButtons[t].setButtonText (customWaveName);
    trackInst[t] = customWaveName;

    {
        const juce::SpinLock::ScopedLockType lock (trackTableLock);
        waveData[t] = customWaveData;
        waveSize[t] = customWaveSize;
    }

    rebuildTrack (t, RebuildWait::wait);
}

void MultiOutSynth::setTrackNote (int trackIndex, int note)
{
    if (! juce::isPositiveAndBelow (trackIndex, numTracks))
        return;

    const juce::SpinLock::ScopedLockType lock (trackTableLock);
    trackNotes[trackIndex] = note;
}

int MultiOutSynth::playNoteOf (int trackIndex)
{
    if (! juce::isPositiveAndBelow (trackIndex, numTracks))
        return -1;

    const juce::SpinLock::ScopedLockType lock (trackTableLock);
    return playNotes[trackIndex];
}

//==============================================================================
int MultiOutSynth::pitchOfTrack (int t) const noexcept
{
    const std::atomic<int>* const pitches[numTracks] { &params.pit1, &params.pit2, &params.pit3, &params.pit4,
                                                       &params.pit5, &params.pit6, &params.pit7, &params.pit8 };
    return pitches[t]->load();
}

bool MultiOutSynth::rebuildTrack (int t, RebuildWait wait)
{
    if (wait == RebuildWait::skipIfBusy)
    {
        const juce::ScopedTryLock busy (trackRebuildLocks[t]);

        if (! busy.isLocked())
            return false;

        buildAndPublishSound (t, true);
        return true;
    }

    const juce::ScopedLock turn (trackRebuildLocks[t]);
    buildAndPublishSound (t, false);
    return true;
}

void MultiOutSynth::buildAndPublishSound (int t, bool onAudioThread)
{
    int note = 0;
    const void* data = nullptr;
    int size = 0;

    {
        const juce::SpinLock::ScopedLockType lock (trackTableLock);
        note = trackNotes[t];
        data = waveData[t];
        size = waveSize[t];
    }

    // The track's note is published together with its new sound, so the
    // audio thread never pairs a note with a sound that does not answer it.
    // Bytes that nothing can read leave the track with the sound it had, but
    // the note is still taken over.
    auto publishNoteOnly = [&]
    {
        const juce::SpinLock::ScopedLockType lock (trackTableLock);
        playNotes[t] = note;
    };

    if (data == nullptr || size <= 0)
    {
        publishNoteOnly();
        return;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (
        formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false)));

    if (reader == nullptr)
    {
        publishNoteOnly();
        return;
    }

    // A note from a damaged kit or state may lie outside MIDI's range: such a
    // sound answers no note, rather than sizing its note set to the number.
    juce::BigInteger noteSet;

    if (juce::isPositiveAndBelow (note, 128))
        noteSet.setBit (note);

    const auto root = (juce::int64) note - (juce::int64) pitchOfTrack (t);
    const int rootNote = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                             (juce::int64) std::numeric_limits<int>::max(), root);

    juce::ReferenceCountedObjectPtr<juce::SynthesiserSound> sound (
        new juce::SamplerSound ("Voice", *reader, noteSet, rootNote, 0.0, 2.0, 10.0));

    {
        // The note and the sound are published together, under the
        // synthesiser's lock, so no block finds the track without a sound or
        // with a note its sound does not answer. The old sound is still held
        // by sounds until the swap, so nothing is freed under the lock.
        const juce::ScopedLock synthLock (synths[t].getLock());

        {
            const juce::SpinLock::ScopedLockType lock (trackTableLock);
            playNotes[t] = note;
            std::swap (sounds[t], sound);
        }

        synths[t].replaceSound (sounds[t]);
    }

    // A voice may still be playing the old sound; if the message thread let
    // go of it now, the voice would free it on the audio thread.
    if (! onAudioThread)
    {
        for (int i = retiredSounds.size(); --i >= 0;)
            if (retiredSounds.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
                retiredSounds.remove (i);

        if (sound != nullptr)
            retiredSounds.add (sound);
    }
}
