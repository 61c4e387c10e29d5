#include "PitchedSounds.h"

#include <limits>

PitchedSounds::PitchedSounds (juce::AudioFormatReader& reader, int note)
{
    // A note from a damaged kit or state may lie outside MIDI's range: such a
    // sound answers no note, rather than sizing its note set to the number.
    juce::BigInteger noteSet;

    if (juce::isPositiveAndBelow (note, 128))
        noteSet.setBit (note);

    for (int i = 0; i < numPitches; ++i)
    {
        const auto root = (juce::int64) note - (juce::int64) (lowestPitch + i);
        const int rootNote = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                 (juce::int64) std::numeric_limits<int>::max(), root);

        sounds[i] = new juce::SamplerSound ("Voice", reader, noteSet, rootNote, 0.0, 2.0, 10.0);
    }
}

juce::SynthesiserSound* PitchedSounds::forPitch (int pitch) const noexcept
{
    return sounds[juce::jlimit (lowestPitch, highestPitch, pitch) - lowestPitch].get();
}

bool PitchedSounds::isUnused() const noexcept
{
    for (const auto& sound : sounds)
        if (sound->getReferenceCount() > 1)
            return false;

    return true;
}
