/*
 * Declares the processor: eight tracks, each with its own Synthesiser and sound, mixed into one
 * stereo output, with filters and a reverb for tracks 3 to 6. Beside the audio state, it holds
 * each track's instrument key and note, ten kit slots of the same, and the menus, labels and text
 * editor that the editor shows. params must stay declared after parameters, because the
 * constructor builds params from parameters.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginParameters.h"

//==============================================================================
/**
    The sampler engine: eight tracks, each playing one embedded percussion
    recording when its note arrives.

    The members are public because the editor works on them directly. Besides
    the audio work, the processor owns the labels, buttons, text editor and
    menus that the editor shows, so that they outlive any one editor.
*/
class MultiOutSynth final : public juce::AudioProcessor
{
public:
    // Sizes every per-track array; the render order and the parameter pointer arrays each list
    // exactly this many entries.
    static constexpr int numTracks = 8;
    // Number of stored kits; kitNames, kitInst and kitNote each have one row per slot.
    static constexpr int numKitSlots = 10;

    //==============================================================================
    MultiOutSynth();
    ~MultiOutSynth() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool canAddBus (bool isInput) const override;
    bool canRemoveBus (bool isInput) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties) override;

    //==============================================================================
    int playNotes[numTracks] {};
    int noteChoice = 0;
    // The note each track starts on. The constructor also copies these into every kit slot when
    // the user kit store leaves the first track's note at zero.
    int defaultNotes[numTracks] { 36, 38, 40, 41, 43, 45, 47, 48 };
    // The pitch each track was last switched to; all entries start at zero, and rewriteNoteOns
    // compares against them.
    int pitchCache[numTracks] {};

    juce::Label kitLabel;
    juce::Label trackNameLabel;

    // The recording that pickInstrument hands over for the track in waveTrack before calling
    // loadwave; it stays null until then.
    const void* customWaveData = nullptr;
    int customWaveSize = 0;
    int waveTrack = 0;
    int noteTrack = 0;

    // Each track's embedded recording and its size in bytes; null and zero until filled.
    const void* waveData[numTracks] {};
    int waveSize[numTracks] {};
    juce::String trackInst[numTracks];
    int trackNotes[numTracks] {};

    // Instrument keys and notes for every kit slot, indexed as [slot][track].
    juce::String kitInst[numKitSlots][numTracks];
    int kitNote[numKitSlots][numTracks] {};

    juce::String customWaveName;
    juce::TextButton trackButtons[numTracks];
    juce::String kitNames[numKitSlots];
    juce::TextEditor kitNameEditor;

    juce::PopupMenu instMenu;
    juce::PopupMenu bassDrumsMenu;
    juce::PopupMenu snaresMenu;
    juce::PopupMenu hatsMenu;
    juce::PopupMenu woodMenu;
    juce::PopupMenu shellsMenu;
    juce::PopupMenu extensionsMenu;
    juce::PopupMenu noteMenu;
    juce::PopupMenu styleMenu;
    juce::PopupMenu kitMenu;
    int kitChoice = 0;

    juce::MidiKeyboardState keyboardState;
    juce::AudioProcessorValueTreeState parameters;
    juce::UndoManager undoManager;
    PluginParameters params;

    // A stereo scratch block: each track renders into it, is filtered and panned there, and is
    // then added to the output.
    juce::AudioBuffer<float> workBuffer;
    // Eight filters per channel, two for each of tracks 3 to 6: index 2 × (track − 3) is the
    // high-pass and the next index the low-pass.
    juce::IIRFilter leftFilters[numTracks];
    juce::IIRFilter rightFilters[numTracks];
    // One reverb for each effect track, 3 to 6, in that order.
    juce::Reverb reverbs[4];
    // Shared by all four reverbs; only the wet level changes during processing.
    juce::Reverb::Parameters reverbParams;

    juce::ApplicationProperties settings;
    juce::AudioFormatManager formatManager;
    // One synthesiser per track, with the matching entry of sounds; the constructor gives each one
    // three voices.
    juce::Synthesiser synths[numTracks];
    juce::ReferenceCountedObjectPtr<juce::SynthesiserSound> sounds[numTracks];

private:
    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiOutSynth)
};
