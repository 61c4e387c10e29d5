#include "Main.h"

//==============================================================================
void MultiOutSynth::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void MultiOutSynth::setStateInformation (const void*, int)
{
}
