#pragma once

#include <juce_core/juce_core.h>

class TrackSound;

//==============================================================================
/**
    What the message thread has handed the audio thread for one track: the
    note the track answers, the pitch its sound was built at, and whether a
    pitch move may reach the sound. The message thread, which builds and
    owns the sounds, publishes here; the audio thread takes it over at the
    start of each block and when a note-on finds the track's pitch moved.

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

    /** The track's pitch when its sound was last built. */
    int pitch = 0;

    /** False while the track's bytes are unreadable: its old sound stays,
        at the pitch it was built with, and a pitch move leaves it alone.
    */
    bool repitchable = false;

    /** Counts publications, so the audio thread takes each one once. */
    juce::uint32 generation = 0;

    /** The sound the audio thread took last; the message thread keeps it. */
    const TrackSound* heldByAudio = nullptr;
};
