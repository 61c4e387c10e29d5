#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    One track's recording and note made into a sound for every pitch a track
    can take, so that a pitch change on the audio thread is a matter of
    picking one: nothing is decoded or allocated there.

    Each is an ordinary sampler sound named "Voice" that answers the note
    only, rooted at the note less its pitch. The set owns one reference to
    each; whoever keeps the set alive keeps its sounds alive.
*/
class PitchedSounds final
{
public:
    static constexpr int lowestPitch = -6;
    static constexpr int highestPitch = 6;
    static constexpr int numPitches = highestPitch - lowestPitch + 1;

    /** Reads the whole recording once per pitch from the reader. */
    PitchedSounds (juce::AudioFormatReader& reader, int note);

    /** The sound for a pitch in semitones. A pitch beyond the range (the
        parameter cannot hold one) takes the nearest end of it.
    */
    juce::SynthesiserSound* forPitch (int pitch) const noexcept;

    /** True when no voice, synthesiser or track holds any of the sounds any
        more, only this set: then it may go.
    */
    bool isUnused() const noexcept;

private:
    juce::SynthesiserSound::Ptr sounds[numPitches];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchedSounds)
};
