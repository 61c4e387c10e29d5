#include "Main.h"

//==============================================================================
void MultiOutSynth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto& synth : synths)
        synth.setCurrentPlaybackSampleRate (sampleRate);

    reverbs[0].setSampleRate (sampleRate);
    workBuffer.setSize (2, samplesPerBlock);
}

void MultiOutSynth::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    buffer.clear();
    midiMessages.clear();
}
