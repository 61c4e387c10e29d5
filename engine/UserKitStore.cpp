#include "Main.h"

//==============================================================================
void MultiOutSynth::openUserKitStore()
{
}

void MultiOutSynth::retrievePop()
{
}

void MultiOutSynth::retrieveKit()
{
}
