#pragma once

#include "MultiOutSynth.h"

//==============================================================================
/**
    The sampler's window content: the background picture with every knob,
    fader and switch of the eight tracks, the effects, the master volume and
    the kit panel.
*/
class NewProject2AudioProcessorEditor final : public juce::AudioProcessorEditor,
                                              public juce::Button::Listener,
                                              public juce::Slider::Listener
{
public:
    explicit NewProject2AudioProcessorEditor (MultiOutSynth& p);
    ~NewProject2AudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    // The buttons' click actions. The kit panel's click functions capture
    // only the editor; those of the instrument, load and note buttons capture
    // the editor and their button's track, which they pass on here.

    /** Plays the track's note (1 to 8) once through the processor's keyboard state. */
    void auditionTrack (int track);
    void pickInstrument (int track);
    void pickNote (int track);

    void applyFactoryKit();
    void applyUserKit();
    void beginKitSave();
    void saveKit();
    void cancelKitEdit();
    void deleteKit();
    void closeDeletePrompt();

    /** Shows a menu and waits for the chosen item's id, 0 when dismissed.
        Every menu of the editor opens here, so a test can answer for the user.
    */
    int showMenu (juce::PopupMenu& menu);

    //==============================================================================
    PluginParameters& params;
    juce::Image backgroundImage;

    juce::Slider highSlider;
    juce::Slider notchSlider;
    juce::Slider revSlider;

    MultiOutSynth& processorRef;

    juce::Label panLabel { {}, {} }, keyLabel { {}, {} }, volumeLabel { {}, {} }, muteLabel { {}, {} },
                masterLabel { {}, {} }, drumKitsLabel { {}, {} }, loadLabel { {}, {} }, instLabel { {}, {} },
                pitchLabel { {}, {} }, hpfLabel { {}, {} }, lpfLabel { {}, {} }, revLabel { {}, {} },
                trackNameCaption { {}, {} }, drumKitCaption { {}, {} }, fxLabel { {}, {} }, trackFxLabel { {}, {} };

    juce::Slider levelSlider;
    juce::Slider volSliders[MultiOutSynth::numTracks];
    juce::Slider pitSliders[MultiOutSynth::numTracks];
    juce::Slider pannSliders[MultiOutSynth::numTracks];

    juce::TextButton loadButtons[MultiOutSynth::numTracks];
    juce::TextButton muteButtons[MultiOutSynth::numTracks];
    juce::TextButton effButtons[4];
    juce::TextButton isNoButton;
    juce::TextButton isHiButton;
    juce::TextButton isRevButton;

    juce::TextButton saveKitButton;
    juce::TextButton factoryKitButton;
    juce::TextButton userKitButton;
    juce::TextButton deleteKitButton;
    juce::TextButton cancelButton;
    juce::TextButton saveButton;
    juce::TextButton confirmDeleteButton;

    juce::TextButton noteButtons[MultiOutSynth::numTracks];

    /** How showMenu() asks: synchronously, as the user picks. Tests replace it. */
    std::function<int (juce::PopupMenu&)> menuChooser = [] (juce::PopupMenu& menu) { return menu.show(); };

private:
    //==============================================================================
    /** Writes the instrument keys and notes of all ten kit slots to the store. */
    void writeKitSlots();
    /** Writes the store to its file; the panel returns to its normal look
        only once the file holds the kit.
    */
    void finishKitSave();
    /** The name in the kit-name field, at most as long as a kit name may be. */
    juce::String typedKitName() const;

    /** The slot of a kit saved in memory whose write to the file failed, or -1. */
    int unsavedKitSlot = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProject2AudioProcessorEditor)
};
