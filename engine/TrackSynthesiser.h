#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    One track's synthesiser. It lends out its render lock, so a new sound can
    replace the old one in a single step that no block ever sees half done.
*/
class TrackSynthesiser final : public juce::Synthesiser
{
public:
    TrackSynthesiser()
    {
        sounds.ensureStorageAllocated (1);
    }

    const juce::CriticalSection& getLock() const noexcept  { return lock; }

    /** Puts a new sound in the place of the first one (or adds it to an empty
        synthesiser). Only pointers change hands under the lock: nothing is
        allocated or freed while a block may be waiting for it.
    */
    void replaceSound (const juce::SynthesiserSound::Ptr& newSound)
    {
        const juce::ScopedLock sl (lock);

        if (sounds.isEmpty())
            sounds.add (newSound);
        else
            sounds.set (0, newSound);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackSynthesiser)
};
