/*
 * Builds the processor and describes it to the host. The constructor runs in a fixed order:
 * parameters, the state tree's root type, audio formats, reverb settings, menus, default
 * instrument keys, the user kit store, default notes when the store supplied none, the tracks'
 * sounds, and last the voices. The other overrides report one empty program, no MIDI in or out, no
 * tail, and output buses that can be added up to sixteen.
 */
#include "MultiOutSynth.h"
#include "PluginEditor.h"
#include "TrackVoice.h"

//==============================================================================
MultiOutSynth::MultiOutSynth()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output #1", juce::AudioChannelSet::stereo(), true)),
      kitLabel ({}, {}),
      trackNameLabel ({}, {}),
      kitNameEditor ({}, 0),
      parameters (*this, &undoManager),
      params (parameters)
{
    // The parameters are created before the state tree is replaced below.
    params.createAllParameters();

    // The tree's type is the root tag of every saved state.
    parameters.state = juce::ValueTree (juce::Identifier ("Zevo4"));

    formatManager.registerBasicFormats();

    reverbParams.dryLevel = 0.7f;
    reverbParams.roomSize = 0.8f;
    reverbParams.damping = 1.0f;

    buildMenus();

    for (int t = 0; t < numTracks; ++t)
        trackInst[t] = defaultKitKeys[t];

    kitLabel.setText ("Samba Lento", juce::sendNotification);
    kitNameEditor.setInputRestrictions (maxKitNameLength);

    openUserKitStore();

    // A zero first-track note after opening the store counts as no saved notes, so the defaults go
    // into the tracks and into all ten kit slots.
    if (trackNotes[0] == 0)
    {
        std::copy (std::begin (defaultNotes), std::end (defaultNotes), std::begin (trackNotes));

        for (auto& row : kitNote)
            std::copy (std::begin (defaultNotes), std::end (defaultNotes), std::begin (row));
    }

    trackPlay();

    // The voices come after the sounds, as they always have.
    for (auto& synth : synths)
        for (int v = 0; v < 3; ++v)
            synth.addVoice (new TrackVoice (synth));
}

MultiOutSynth::~MultiOutSynth() = default;

//==============================================================================
const juce::String MultiOutSynth::getName() const
{
    return "Multi Out Synth PlugIn";
}

void MultiOutSynth::releaseResources() {}

bool MultiOutSynth::canAddBus (bool isInput) const
{
    // Only output buses can be added, up to sixteen in all.
    return ! isInput && getBusCount (false) < 16;
}

bool MultiOutSynth::canRemoveBus (bool isInput) const
{
    // An output bus can be removed only while at least two exist, so one always remains.
    return ! isInput && getBusCount (false) >= 2;
}

double MultiOutSynth::getTailLengthSeconds() const  { return 0.0; }

// The instrument buttons play through the keyboard state, which processBlock
// merges itself, so the wrapper need not route MIDI devices here.
bool MultiOutSynth::acceptsMidi() const             { return false; }
bool MultiOutSynth::producesMidi() const            { return false; }

juce::AudioProcessorEditor* MultiOutSynth::createEditor()
{
    return new NewProject2AudioProcessorEditor (*this);
}

bool MultiOutSynth::hasEditor() const               { return true; }

//==============================================================================
int MultiOutSynth::getNumPrograms()                 { return 1; }
int MultiOutSynth::getCurrentProgram()              { return 0; }
void MultiOutSynth::setCurrentProgram (int)         {}
const juce::String MultiOutSynth::getProgramName (int) { return {}; }
void MultiOutSynth::changeProgramName (int, const juce::String&) {}

void MultiOutSynth::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    // Shows the host's name for the track in the processor's label.
    trackNameLabel.setText (properties.name, juce::sendNotification);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MultiOutSynth();
}
