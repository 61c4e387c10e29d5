#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    One track's recording and note, decoded once. The pitch is not part of
    the sound: each voice takes its track's pitch when it starts, so a pitch
    change on the audio thread stores one number and swaps nothing.

    It is an ordinary sampler sound named "Voice" that answers the note only;
    its own voice (TrackVoice) plays it, reading the figures kept here.
*/
class TrackSound final : public juce::SamplerSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TrackSound>;

    /** Reads the whole recording once from the reader. */
    TrackSound (juce::AudioFormatReader& reader, int note);

    /** The note the sound answers; it may lie outside MIDI's range. */
    int getNote() const noexcept                        { return note; }
    double getSourceSampleRate() const noexcept         { return sourceSampleRate; }
    /** Samples that play: the decoded buffer holds a few more for the interpolation. */
    int getLength() const noexcept                      { return length; }
    const juce::ADSR::Parameters& getEnvelope() const noexcept { return envelope; }

    /** The sound's number among all those built in this process, from 1 up
        and never given twice: a sound built after another was freed may take
        its address, never its serial.
    */
    juce::uint64 getSerial() const noexcept             { return serial; }

    /** Bytes of decoded samples the sound holds. */
    size_t getSampleBytes() const noexcept;

    /** The root note that plays the recording at a pitch in semitones: the
        note less the pitch, a pitch beyond the parameter's range taking the
        nearest end of it.
    */
    int rootNoteFor (int pitch) const noexcept;

    static constexpr int lowestPitch = -6;
    static constexpr int highestPitch = 6;

private:
    int note = 0;
    double sourceSampleRate = 0.0;
    int length = 0;
    juce::ADSR::Parameters envelope;
    juce::uint64 serial = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackSound)
};
