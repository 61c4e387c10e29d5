#include "TrackSound.h"

#include <atomic>
#include <limits>

namespace
{
    constexpr double attackSeconds = 0.0;
    constexpr double releaseSeconds = 2.0;
    constexpr double longestSeconds = 10.0;

    // Each sound built takes the next number; sixty-four bits never wrap
    // round in a process's life.
    std::atomic<juce::uint64> soundsBuilt { 0 };

    // A note from a damaged kit or state may lie outside MIDI's range: such a
    // sound answers no note, rather than sizing its note set to the number.
    juce::BigInteger noteSetFor (int note)
    {
        juce::BigInteger noteSet;

        if (juce::isPositiveAndBelow (note, 128))
            noteSet.setBit (note);

        return noteSet;
    }
}

TrackSound::TrackSound (juce::AudioFormatReader& reader, int noteToAnswer)
    : juce::SamplerSound ("Voice", reader, noteSetFor (noteToAnswer), noteToAnswer,
                          attackSeconds, releaseSeconds, longestSeconds),
      note (noteToAnswer),
      sourceSampleRate (reader.sampleRate),
      serial (soundsBuilt.fetch_add (1) + 1)
{
    // The same figures the sampler sound reads and keeps to itself.
    if (sourceSampleRate > 0 && reader.lengthInSamples > 0)
    {
        length = juce::jmin ((int) reader.lengthInSamples, (int) (longestSeconds * sourceSampleRate));
        envelope.attack = static_cast<float> (attackSeconds);
        envelope.release = static_cast<float> (releaseSeconds);
    }
}

size_t TrackSound::getSampleBytes() const noexcept
{
    if (auto* samples = getAudioData())
        return (size_t) samples->getNumChannels() * (size_t) samples->getNumSamples() * sizeof (float);

    return 0;
}

int TrackSound::rootNoteFor (int pitch) const noexcept
{
    const auto root = (juce::int64) note - (juce::int64) juce::jlimit (lowestPitch, highestPitch, pitch);
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), root);
}
