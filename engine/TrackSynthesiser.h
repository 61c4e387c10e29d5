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
    TrackSynthesiser() = default;

    const juce::CriticalSection& getLock() const noexcept  { return lock; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackSynthesiser)
};
