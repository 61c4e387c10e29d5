#include "PluginEditor.h"

//==============================================================================
NewProject2AudioProcessorEditor::NewProject2AudioProcessorEditor (MultiOutSynth& p)
    : juce::AudioProcessorEditor (p),
      params (p.params),
      processorRef (p)
{
    setSize (720, 480);

    params.attachControls (levelSlider,
                           pitSliders[0], pitSliders[1], pitSliders[2], pitSliders[3],
                           pitSliders[4], pitSliders[5], pitSliders[6], pitSliders[7],
                           pannSliders[0], pannSliders[1], pannSliders[2], pannSliders[3],
                           pannSliders[4], pannSliders[5], pannSliders[6], pannSliders[7],
                           highSlider, notchSlider, revSlider,
                           effButtons[0], effButtons[1], effButtons[2], effButtons[3],
                           isHiButton, isNoButton, isRevButton,
                           volSliders[0], volSliders[1], volSliders[2], volSliders[3],
                           volSliders[4], volSliders[5], volSliders[6], volSliders[7],
                           muteButtons[0], muteButtons[1], muteButtons[2], muteButtons[3],
                           muteButtons[4], muteButtons[5], muteButtons[6], muteButtons[7]);
}

NewProject2AudioProcessorEditor::~NewProject2AudioProcessorEditor()
{
    // The attachments talk to the controls, so they go while the controls exist.
    params.detachControls();
}

//==============================================================================
void NewProject2AudioProcessorEditor::paint (juce::Graphics&) {}
void NewProject2AudioProcessorEditor::resized() {}
void NewProject2AudioProcessorEditor::sliderValueChanged (juce::Slider*) {}
void NewProject2AudioProcessorEditor::buttonClicked (juce::Button*) {}
