#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    One track's synthesiser. New notes start with the sound the audio thread
    last gave it, not with the synthesiser's sound list: the list shows the
    track's sound to the rest of the program and may be rewritten by the
    message thread while a block renders, without either thread waiting.
*/
class TrackSynthesiser final : public juce::Synthesiser
{
public:
    TrackSynthesiser()
    {
        sounds.ensureStorageAllocated (1);
    }

    /** Makes a sound the list's one sound. Only pointers and reference
        counts change: the previous sound is always held elsewhere too, so
        nothing is freed here. Message thread only: the audio thread never
        reads the list.
    */
    void showSound (juce::SynthesiserSound* sound)
    {
        if (sounds.isEmpty())
            sounds.add (sound);
        else
            sounds.set (0, sound);
    }

    /** The sound new notes start with. Audio thread only, set from the
        track's snapshot at each block's start and cleared at its end.
    */
    void setSoundToPlay (juce::SynthesiserSound* sound) noexcept    { soundToPlay = sound; }
    juce::SynthesiserSound* getSoundToPlay() const noexcept         { return soundToPlay; }

    /** The pitch in semitones that new notes start at. Audio thread only. */
    void setPitchToPlay (int pitch) noexcept                        { pitchToPlay = pitch; }
    int getPitchToPlay() const noexcept                             { return pitchToPlay; }

    /** A track has one sound: the same as the framework's note-on, with that sound. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override
    {
        const juce::ScopedLock sl (lock);
        auto* sound = soundToPlay;

        if (sound == nullptr || ! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            return;

        // A note still ringing under a pedal stops before it starts again.
        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                stopVoice (voice, 1.0f, true);

        startVoice (findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled()),
                    sound, midiChannel, midiNoteNumber, velocity);
    }

protected:
    /** The framework's choice of voice to steal, made without the list it
        clears and refills on the heap for every steal: the oldest usable
        voice that fits, sparing the lowest and the highest held notes.
    */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* sound, int, int midiNoteNumber) const override
    {
        juce::SynthesiserVoice* low = nullptr;
        juce::SynthesiserVoice* top = nullptr;

        for (auto* voice : voices)
        {
            if (voice->canPlaySound (sound) && ! voice->isPlayingButReleased())
            {
                const auto note = voice->getCurrentlyPlayingNote();

                if (low == nullptr || note < low->getCurrentlyPlayingNote())
                    low = voice;

                if (top == nullptr || note > top->getCurrentlyPlayingNote())
                    top = voice;
            }
        }

        if (top == low)
            top = nullptr;

        auto oldestWhere = [&] (auto&& fits) -> juce::SynthesiserVoice*
        {
            juce::SynthesiserVoice* oldest = nullptr;

            for (auto* voice : voices)
                if (voice->canPlaySound (sound) && fits (voice) && (oldest == nullptr || voice->wasStartedBefore (*oldest)))
                    oldest = voice;

            return oldest;
        };

        if (auto* samePitch = oldestWhere ([&] (auto* v) { return v->getCurrentlyPlayingNote() == midiNoteNumber; }))
            return samePitch;

        if (auto* released = oldestWhere ([&] (auto* v) { return v != low && v != top && v->isPlayingButReleased(); }))
            return released;

        if (auto* keyUp = oldestWhere ([&] (auto* v) { return v != low && v != top && ! v->isKeyDown(); }))
            return keyUp;

        if (auto* unprotected = oldestWhere ([&] (auto* v) { return v != low && v != top; }))
            return unprotected;

        return top != nullptr ? top : low;
    }

private:
    juce::SynthesiserSound* soundToPlay = nullptr;
    int pitchToPlay = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackSynthesiser)
};
