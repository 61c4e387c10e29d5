#include "MultiOutSynth.h"
#include "PluginEditor.h"

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
    /** A pitch change rebuilds a track's sound on the audio thread, and the
        new sound's samples would otherwise arrive in pages the system has
        yet to map, hundreds of page faults in one block. So every thread
        allocates from one heap, large blocks stay in it, and room for the
        sounds of a whole kit is faulted in once, here.
    */
    void prepareHeapForRebuilds()
    {
       #if defined (__GLIBC__)
        static const bool prepared = []
        {
            mallopt (M_ARENA_MAX, 1);
            mallopt (M_MMAP_THRESHOLD, 64 * 1024 * 1024);
            mallopt (M_TRIM_THRESHOLD, 256 * 1024 * 1024);

            constexpr size_t room = 16 * 1024 * 1024;

            if (auto* block = static_cast<volatile char*> (std::malloc (room)))
            {
                for (size_t i = 0; i < room; i += 4096)
                    block[i] = 0;

                std::free (const_cast<char*> (block));
            }

            return true;
        }();

        juce::ignoreUnused (prepared);
       #endif
    }
}

//==============================================================================
MultiOutSynth::MultiOutSynth()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output #1", juce::AudioChannelSet::stereo(), true)),
      kitLabel ({}, {}),
      trackNameLabel ({}, {}),
      kitNameEditor ({}, 0),
      parameters (*this, &undoManager),
      params (parameters)
{
    prepareHeapForRebuilds();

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

    openUserKitStore();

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
            synth.addVoice (new juce::SamplerVoice());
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
    return ! isInput && getBusCount (false) < 16;
}

bool MultiOutSynth::canRemoveBus (bool isInput) const
{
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
    trackNameLabel.setText (properties.name, juce::sendNotification);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MultiOutSynth();
}
