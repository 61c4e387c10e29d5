#pragma once

#include <juce_core/juce_core.h>

class PitchedSounds;

//==============================================================================
/**
    What the message thread has handed the audio thread for one track: the
    note the track answers and the set of sounds its current sound belongs
    to. The message thread, which builds and owns the sets, publishes here;
    the audio thread takes it over at the start of each block and when it
    changes the track's pitch.

    The latch guards these fields, and the track's `sounds` entry and
    synthesiser sound list beside them. It is held only for a few loads and
    stores, never while anything is built, allocated or freed. The message
    thread waits for it; the audio thread only tries it, and when it finds it
    held, the track keeps the note and sound it had until the next try.
*/
struct TrackHandOff final
{
    juce::SpinLock latch;

    int note = 0;

    /** The set the track's current sound comes from, or null before the
        track ever had readable bytes.
    */
    const PitchedSounds* owner = nullptr;

    /** False while the track's bytes are unreadable: its old sound stays,
        and a pitch change leaves it alone as well.
    */
    bool repitchable = false;

    /** Counts publications, so the audio thread takes each one once. */
    juce::uint32 generation = 0;

    /** The set the audio thread took last; the message thread keeps it. */
    const PitchedSounds* heldByAudio = nullptr;
};
