#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TrackSound.h"
#include "PluginParameters.h"
#include "TrackHandOff.h"
#include "TrackSynthesiser.h"
#include "SettingsFile.h"

#include <memory>
#include <vector>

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
    static constexpr int numTracks = 8;
    static constexpr int numKitSlots = 10;
    /** Kit names longer than anyone types are cut to this many characters
        wherever they come in, so that no label or menu stalls on them.
    */
    static constexpr int maxKitNameLength = 1000;

    /** The factory kit's instrument keys, tracks 1 to 8. */
    static constexpr const char* defaultKitKeys[numTracks] { "Surdo", "Bdrum", "Tamb", "PanL", "PanHi", "Shaker", "Cuica1", "Cuica2" };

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
    /** Gives every track the recording of its instrument key and rebuilds the
        eight sounds.
    */
    void trackPlay();
    /** Rebuilds the eight sounds and shows the keys on the instrument buttons. */
    void loadKitArray();

    /** Rebuild one track's sound from its recording, note and pitch. */
    void updateReader1();
    void updateReader2();
    void updateReader3();
    void updateReader4();
    void updateReader5();
    void updateReader6();
    void updateReader7();
    void updateReader8();

    /** Gives track noteTrack the note noteChoice. */
    void changenote();
    /** Gives track waveTrack the key customWaveName and its bytes. */
    void loadwave();

    //==============================================================================
    /** Reads the number and names of the saved kits and refills kitMenu. */
    void retrievePop();
    /** Reads the instrument keys and notes of all ten kit slots. */
    void retrieveKit();

    /** An int of the user-kit store, or the fallback when the key is absent.
        A number beyond the int range clamps rather than wrapping round.
    */
    int readStoredInt (const juce::String& key, int fallback);

    /** The user-kit store's folder: the application's own folder in the
        user's application-data folder, on every platform. The standalone
        application keeps its one-copy lock there too.
    */
    static juce::File userKitStoreFolder();

    /** Points settings at the user-kit store and creates its file if missing.
        The constructor calls it; calling it again reads the file afresh.
    */
    void openUserKitStore();

    /** Writes the user-kit store's keys to its file now. Returns true once
        the file holds them; on false the file is as it was and the kits stay
        in memory for a later try.
    */
    bool saveUserKits();

    /** What the user-kit store's file may hold. The program's own keys are
        the 171 of ten kits: "popnum", and per slot a name, eight instrument
        keys and eight notes; names and instrument keys are kept to
        maxKitNameLength characters wherever they come in, and the count and
        notes are ints. Besides them, up to 400 other keys of up to 256 KB
        written (a Windows store of an older version holds the standalone
        wrapper's six keys, a state of a few KB among them; a later version
        may add its own). A file far beyond that was not written by the
        program, and reading it would only make the start wait; one within
        it always takes ten kits with the longest names on top.
    */
    static const SettingsFileFormat::Allowance& userKitStoreAllowance();

    /** Cuts every kit name to maxKitNameLength and refuses (returns false) a
        store whose count disagrees with its kits: once any kit key is there,
        "popnum" must be a plain number from 0 to 10, and no slot from popnum
        on may hold a name or an instrument (the program leaves them empty).
    */
    static bool checkUserKitStore (SettingsFileFormat::Contents& contents);

    /** The user-kit store's keys: a slot's name, and a slot's instrument key
        and note of one track (slot 0 to 9, track index 0 to 7).
    */
    static juce::String kitNameKey (int slot);
    static juce::String kitInstKey (int slot, int track);
    static juce::String kitNoteKey (int slot, int track);

    //==============================================================================
    /** Stores a track's note; the editor's kit actions and the state restore
        write notes through this. The next rebuild of the track takes it up.
    */
    void setTrackNote (int trackIndex, int note);

    /** The note a track's sound answers, or -1 for a track that does not exist. */
    int playNoteOf (int trackIndex);

    //==============================================================================
    int playNotes[numTracks] {};
    int noteChoice = 0;
    int defaultNotes[numTracks] { 36, 38, 40, 41, 43, 45, 47, 48 };
    int pitchCache[numTracks] {};

    juce::Label kitLabel;
    juce::Label trackNameLabel;

    const void* customWaveData = nullptr;
    int customWaveSize = 0;
    int waveTrack = 0;
    int noteTrack = 0;

    const void* waveData[numTracks] {};
    int waveSize[numTracks] {};
    juce::String trackInst[numTracks];
    int trackNotes[numTracks] {};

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

    juce::AudioBuffer<float> workBuffer;
    juce::IIRFilter leftFilters[numTracks];
    juce::IIRFilter rightFilters[numTracks];
    juce::Reverb reverbs[4];
    juce::Reverb::Parameters reverbParams;

    juce::ApplicationProperties settings;
    /** Reads and writes the store's file for settings; declared after them,
        so that its last save runs while they are still there.
    */
    SettingsFile storeFile { userKitStoreAllowance(), checkUserKitStore };
    juce::AudioFormatManager formatManager;
    TrackSynthesiser synths[numTracks];
    juce::ReferenceCountedObjectPtr<juce::SynthesiserSound> sounds[numTracks];

    //==============================================================================
    /** What the message thread has handed the audio thread, track by track. */
    TrackHandOff handOff;
    static_assert (TrackHandOff::numTracks == numTracks);

    /** The audio thread's own view of a track, taken from its snapshot. */
    struct AudioTrack
    {
        int note = -1;
        bool repitchable = false;
        juce::uint32 generation = 0;

        /** The serial of the sound in the snapshot last taken; 0 for none. */
        juce::uint64 soundSerial = 0;
    };

    /** Only processBlock touches these. */
    AudioTrack audioTracks[numTracks];

    /** Every sound of each track that may still be in use: the message
        thread builds them, and lets them go once nothing else holds them, so
        no sound is ever freed on the audio thread.
    */
    std::vector<TrackSound::Ptr> heldSounds[numTracks];

    /** Bytes of decoded samples in heldSounds, all tracks together. */
    size_t heldSampleBytes() const;

    /** Frees the replaced snapshots the audio thread can no longer hold and
        lets go of every sound that nothing uses any more; a timer on the
        message thread calls it while any is still waiting. Returns true when
        only the tracks' current snapshots and sounds are left. Message thread.
    */
    bool releaseUnusedSounds();

    /** The rewritten MIDI of one block, and of one piece of a block longer
        than prepared; their storage is reserved in prepareToPlay so an
        ordinary block allocates nothing.
    */
    juce::MidiBuffer rewrittenMidi, pieceMidi;

private:
    //==============================================================================
    /** Fills the instrument, style and note menus. */
    void buildMenus();

    /** Builds the sounds of track index t from its bytes, note and pitch,
        and hands them to the audio thread. Message thread.
    */
    void rebuildTrack (int t);
    /** Lets go of the sounds of track index t that nothing uses any more;
        returns true when none but the current ones are left. Message thread.
    */
    bool releaseUnusedSounds (int t);

    /** Runs releaseUnusedSounds while replaced snapshots wait for the audio
        thread's block to end or replaced sounds for their last voice. A
        juce::Timer, so it runs only while the message loop is dispatched.
    */
    struct SoundReleaseTimer final : public juce::Timer
    {
        explicit SoundReleaseTimer (MultiOutSynth& o) : owner (o) {}

        void timerCallback() override
        {
            if (owner.releaseUnusedSounds())
                stopTimer();
        }

        MultiOutSynth& owner;
    };

    SoundReleaseTimer soundReleaseTimer { *this };

    /** Takes over what the message thread last published for every track.
        Audio thread, inside the block's read scope.
    */
    void takePublishedTracks();
    /** The same for one track. */
    void takePublishedTrack (int t);
    /** Gives track index t a pitch for its next notes, first taking what the
        message thread last published. Audio thread, inside the block's read
        scope.
    */
    void switchPitch (int t, int pitch);

    void rewriteNoteOns (const juce::MidiBuffer& source, juce::MidiBuffer& destination);
    void renderPiece (juce::AudioBuffer<float>& output, int outputStart, const juce::MidiBuffer& midi, int numSamples);
    int pitchOfTrack (int t) const noexcept;

    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiOutSynth)
};
