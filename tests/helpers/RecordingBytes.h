#pragma once

#include "MultiOutSynth.h"

#include <memory>

//==============================================================================
/**
    What the eight tracks' current recordings come to, decoded once each (as
    the tracks' sounds keep them: at most two channels of floats, with the
    sampler's few samples of margin): the figure the sample memory is held to.
*/
inline size_t decodedRecordingBytes (MultiOutSynth& processor)
{
    size_t bytes = 0;

    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (processor.formatManager.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (processor.waveData[t], (size_t) processor.waveSize[t], false)));

        if (reader != nullptr)
            bytes += (size_t) juce::jmin (2, (int) reader->numChannels) * (size_t) (reader->lengthInSamples + 4) * sizeof (float);
    }

    return bytes;
}
