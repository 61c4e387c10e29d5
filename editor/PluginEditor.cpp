/*
 * Builds the plugin's window and keeps its controls and the shared atomic fields in
 * PluginParameters in step. The constructor attaches the controls to their parameters first, then
 * seeds each control from its field. Afterwards sliderValueChanged and buttonClicked write control
 * changes back into the fields, finding the moved control by comparing addresses. The track
 * buttons, both engine labels and the kit-name editor belong to the processor and are only styled
 * and shown here. The kit panel's buttons share screen positions and trade visibility between its
 * normal look, name entry and the delete prompt.
 */
#include "PluginEditor.h"
#include "Images.h"

#include <array>

//==============================================================================
namespace
{
    // The field helpers below list eight members each, and std::array refuses more initialisers
    // than numTracks.
    constexpr int numTracks = MultiOutSynth::numTracks;

    // The per-track value fields, indexed by track - 1, so the editor can walk
    // them in step with its per-track controls.
    std::array<std::atomic<float>*, numTracks> volFields (PluginParameters& p)
    {
        // Slot t holds the field for track t + 1, so vols[0] is vol1 and vols[7] is vol8.
        return { &p.vol1, &p.vol2, &p.vol3, &p.vol4, &p.vol5, &p.vol6, &p.vol7, &p.vol8 };
    }

    // Pitch fields are integers because the pitch knobs run from -6 to 6 in steps of 1;
    // sliderValueChanged casts the knob value to int before storing it.
    std::array<std::atomic<int>*, numTracks> pitFields (PluginParameters& p)
    {
        return { &p.pit1, &p.pit2, &p.pit3, &p.pit4, &p.pit5, &p.pit6, &p.pit7, &p.pit8 };
    }

    std::array<std::atomic<float>*, numTracks> pannFields (PluginParameters& p)
    {
        return { &p.pann1, &p.pann2, &p.pann3, &p.pann4, &p.pann5, &p.pann6, &p.pann7, &p.pann8 };
    }

    // Mute states, read when a mute button is seeded and stored again when it is clicked.
    std::array<std::atomic<bool>*, numTracks> ismuFields (PluginParameters& p)
    {
        return { &p.ismu1, &p.ismu2, &p.ismu3, &p.ismu4, &p.ismu5, &p.ismu6, &p.ismu7, &p.ismu8 };
    }

    /** The effects switches belong to tracks 3 to 6, in that order. */
    std::array<std::atomic<bool>*, 4> effFields (PluginParameters& p)
    {
        // Index i pairs with effButtons[i], whose text is i + 3: effButtons[0] shows "3" and
        // drives eff3.
        return { &p.eff3, &p.eff4, &p.eff5, &p.eff6 };
    }

    juce::Font plainFont (float height)
    {
        return juce::Font (height, juce::Font::plain);
    }

    // dontSendNotification keeps the text change from reaching any listener of the label.
    void styleCaption (juce::Label& caption, const juce::String& text, float fontHeight, juce::Colour colour)
    {
        caption.setFont (plainFont (fontHeight));
        caption.setText (text, juce::dontSendNotification);
        caption.setColour (juce::Label::textColourId, colour);
        caption.setJustificationType (juce::Justification::centred);
    }

    // An interval of 0 leaves the slider continuous, as the filter and reverb knobs use it.
    void styleSlider (juce::Slider& slider, juce::Slider::SliderStyle style,
                      double minimum, double maximum, double interval, juce::Colour thumb)
    {
        slider.setSliderStyle (style);
        slider.setRange (minimum, maximum, interval);
        // No box is shown, but the size is kept so that a box brought back later has room.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 90, 30);
        slider.setColour (juce::Slider::thumbColourId, thumb);
    }

    void styleSwitch (juce::TextButton& button, bool state)
    {
        // Because clicks toggle the state, buttonClicked reads the new state with getToggleState
        // rather than flipping a stored value.
        button.setClickingTogglesState (true);
        // Sent at once, so the attachment hands a field that differs to its parameter.
        button.setToggleState (state, juce::sendNotification);
    }
}

//==============================================================================
NewProject2AudioProcessorEditor::NewProject2AudioProcessorEditor (MultiOutSynth& p)
    : juce::AudioProcessorEditor (p),
      params (p.params),
      processorRef (p)
{
    // If the embedded data fails to decode, the image is invalid and paint draws nothing.
    backgroundImage = juce::ImageCache::getFromMemory (Images::sambabackpan_png, Images::sambabackpan_pngSize);

    // The layout in resized assumes this size: faderHeight there becomes 480 - 360 = 120.
    setSize (720, 480);

    // The attachments come before any range or value below: they give each
    // control its parameter's value, and the values set afterwards from the
    // fields reach the parameters through them.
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

    //==============================================================================
    struct Caption
    {
        juce::Label& label;
        const char* text;
        float height;
        juce::Colour colour;
    };

    // Each entry binds a reference to a member label, so styling goes straight to the editor's own
    // components.
    const Caption captions[] {
        { trackNameCaption, "Track Name:", 14.0f, juce::Colours::lime },
        { drumKitCaption,   "Drum Kit:",   14.0f, juce::Colours::lime },
        { hpfLabel,         "hpf",         10.0f, juce::Colours::grey },
        { lpfLabel,         "lpf",         10.0f, juce::Colours::grey },
        { revLabel,         "rev",         10.0f, juce::Colours::grey },
        { pitchLabel,       "Pitch",       10.0f, juce::Colours::white },
        { trackFxLabel,     "Track Fx",    10.0f, juce::Colours::white },
        { instLabel,        "Inst",        12.0f, juce::Colours::lightgrey },
        { keyLabel,         "Key",          9.0f, juce::Colours::red },
        { loadLabel,        "Load",        12.0f, juce::Colours::white },
        { panLabel,         "Pan",         10.0f, juce::Colours::white },
        { volumeLabel,      "Volume",      12.0f, juce::Colours::white },
        { muteLabel,        "Mute",        12.0f, juce::Colours::white },
        { masterLabel,      "Master",      12.0f, juce::Colours::lightgrey },
        { drumKitsLabel,    "Drum Kits",   12.0f, juce::Colours::lightgrey },
        { fxLabel,          "Fx",          12.0f, juce::Colours::lightgrey },
    };

    // Labels are added and made visible before styling; the order does not matter to a label's
    // look.
    for (const auto& c : captions)
    {
        addAndMakeVisible (c.label);
        styleCaption (c.label, c.text, c.height, c.colour);
    }

    //==============================================================================
    // The engine's labels keep their texts; only their look is the editor's.
    for (auto* label : { &processorRef.trackNameLabel, &processorRef.kitLabel })
    {
        // A transparent background lets the background picture show behind the engine's labels.
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::textColourId, juce::Colours::wheat);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (plainFont (14.0f));
        addAndMakeVisible (*label);
    }

    for (int t = 0; t < numTracks; ++t)
    {
        // The button's text comes from trackInst, so it shows whatever instrument the processor
        // already holds.
        auto& button = processorRef.trackButtons[t];
        button.setButtonText (processorRef.trackInst[t]);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::wheat);
        // The lambda captures this; the destructor clears it because these buttons outlive the
        // editor. The track number is one-based, and auditionTrack subtracts one.
        button.onClick = [this, track = t + 1] { auditionTrack (track); };
        addAndMakeVisible (button);
    }

    //==============================================================================
    const auto pits = pitFields (params);
    const auto panns = pannFields (params);
    const auto vols = volFields (params);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& slider = pitSliders[t];
        addAndMakeVisible (slider);
        styleSlider (slider, juce::Slider::RotaryVerticalDrag, -6.0, 6.0, 1.0, juce::Colours::green);
        // Setting the value here goes through the attachment to the parameter. The listener is
        // added after it, so sliderValueChanged does not run during construction.
        slider.setValue ((double) pits[(size_t) t]->load());
        slider.addListener (this);
    }

    for (int t = 0; t < numTracks; ++t)
    {
        auto& slider = pannSliders[t];
        addAndMakeVisible (slider);
        // Pan runs from 0 to 1 in steps of 0.05, so each knob has 21 positions.
        styleSlider (slider, juce::Slider::RotaryVerticalDrag, 0.0, 1.0, 0.05, juce::Colours::grey);
        slider.setValue ((double) panns[(size_t) t]->load());
        slider.addListener (this);
    }

    // The cutoffs are heard logarithmically, so 1000 Hz sits at the middle of
    // each knob's travel rather than the middle of its range.
    addAndMakeVisible (highSlider);
    // With the midpoint at 1000 over 50 to 22000, JUCE's skew is log(0.5) / log(950 / 21950),
    // about 0.22.
    styleSlider (highSlider, juce::Slider::RotaryVerticalDrag, 50.0, 22000.0, 0.0, juce::Colours::yellowgreen);
    highSlider.setSkewFactorFromMidPoint (1000.0);
    highSlider.setValue ((double) params.high.load());
    highSlider.addListener (this);

    addAndMakeVisible (notchSlider);
    styleSlider (notchSlider, juce::Slider::RotaryVerticalDrag, 10.0, 10000.0, 0.0, juce::Colours::yellowgreen);
    // Over 10 to 10000, the same midpoint gives log(0.5) / log(990 / 9990), about 0.30.
    notchSlider.setSkewFactorFromMidPoint (1000.0);
    notchSlider.setValue ((double) params.notch.load());
    notchSlider.addListener (this);

    addAndMakeVisible (revSlider);
    // The reverb amount is capped at 0.3 and stays linear.
    styleSlider (revSlider, juce::Slider::RotaryVerticalDrag, 0.0, 0.3, 0.0, juce::Colours::yellowgreen);
    revSlider.setValue ((double) params.rev.load());
    revSlider.addListener (this);

    addAndMakeVisible (levelSlider);
    styleSlider (levelSlider, juce::Slider::RotaryVerticalDrag, 0.0, 1.5, 0.01, juce::Colours::blueviolet);
    // The value pops up while the knob is dragged but not on hover; it is drawn inside this
    // editor, and 2000 is the hover timeout.
    levelSlider.setPopupDisplayEnabled (true, false, this, 2000);
    levelSlider.setTextValueSuffix (" Volume ");
    levelSlider.setValue ((double) params.level.load());
    levelSlider.addListener (this);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& slider = volSliders[t];
        addAndMakeVisible (slider);
        styleSlider (slider, juce::Slider::LinearVertical, 0.0, 1.0, 0.01, juce::Colours::blueviolet);
        slider.setPopupDisplayEnabled (true, false, this, 2000);
        // Track 1 reads " Volume" and the others add their number, as in " Volume2" to " Volume8".
        slider.setTextValueSuffix (t == 0 ? juce::String (" Volume") : " Volume" + juce::String (t + 1));
        slider.setValue ((double) vols[(size_t) t]->load());
        slider.addListener (this);
    }

    //==============================================================================
    for (int t = 0; t < numTracks; ++t)
    {
        auto& button = loadButtons[t];
        addAndMakeVisible (button);
        button.setButtonText (juce::String (t + 1));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::orange);
        // pickInstrument receives the one-based track number, like the other per-track click
        // functions.
        button.onClick = [this, track = t + 1] { pickInstrument (track); };
    }

    const auto mutes = ismuFields (params);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& button = muteButtons[t];
        addAndMakeVisible (button);
        button.setButtonText ("m");
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
        // styleSwitch runs before addListener, so buttonClicked does not fire during setup; only
        // the attachment sees the notification.
        styleSwitch (button, mutes[(size_t) t]->load());
        button.addListener (this);
    }

    const auto effs = effFields (params);

    // Only four effect buttons exist; the loop bound matches effFields and effButtons.
    for (int i = 0; i < 4; ++i)
    {
        auto& button = effButtons[i];
        addAndMakeVisible (button);
        button.setButtonText (juce::String (i + 3));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
        styleSwitch (button, effs[(size_t) i]->load());
        button.addListener (this);
    }

    // Each stage switch is paired with its stored state, so one loop can style all three.
    const std::pair<juce::TextButton*, bool> stageSwitches[] { { &isHiButton,  params.isHi.load() },
                                                               { &isNoButton,  params.isNo.load() },
                                                               { &isRevButton, params.isRev.load() } };

    for (const auto& [button, state] : stageSwitches)
    {
        addAndMakeVisible (*button);
        // Stage switches show their on state by button colour, while mute and effect buttons
        // change text colour.
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
        styleSwitch (*button, state);
        button->addListener (this);
    }

    for (int t = 0; t < numTracks; ++t)
    {
        auto& button = noteButtons[t];
        addAndMakeVisible (button);
        // The note buttons are 8 by 8 pixels in resized; each asks for a note for its one-based
        // track.
        button.onClick = [this, track = t + 1] { pickNote (track); };
    }

    //==============================================================================
    // The kit panel opens in its normal look; the kit-name editor belongs to
    // the processor and may still be showing from an earlier editor.
    const auto addKitButton = [this] (juce::TextButton& button, const char* text, juce::Colour colour,
                                      bool visible, std::function<void()> action)
    {
        // The action is moved into onClick, so each button keeps its own copy of the function.
        button.setButtonText (text);
        button.setColour (juce::TextButton::textColourOffId, colour);
        button.onClick = std::move (action);
        addAndMakeVisible (button);

        // Hidden buttons are still added as children, so showing them later needs only setVisible.
        if (! visible)
            button.setVisible (false);
    };

    addKitButton (saveKitButton,    "Save Kit",    juce::Colours::orange,     true,  [this] { beginKitSave(); });
    // Cancel and Save start hidden; beginKitSave reveals them and hides Save Kit and Delete.
    addKitButton (cancelButton,     "Cancel",      juce::Colours::white,      false, [this] { cancelKitEdit(); });
    addKitButton (saveButton,       "Save",        juce::Colours::orange,     false, [this] { saveKit(); });
    addKitButton (factoryKitButton, "Factory Kit", juce::Colours::lightgreen, true,  [this] { applyFactoryKit(); });
    addKitButton (userKitButton,    "User Kit",    juce::Colours::lightgreen, true,  [this] { applyUserKit(); });

    processorRef.kitNameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::grey);
    // The editor is added as a child here but starts hidden until "Save Kit" is pressed.
    addAndMakeVisible (processorRef.kitNameEditor);
    processorRef.kitNameEditor.setVisible (false);

    addKitButton (deleteKitButton,     "Delete",  juce::Colours::red, true,  [this] { deleteKit(); });
    // "Delete?" starts hidden. It sits where Save Kit and Save sit, so the three rely on
    // visibility to avoid overlapping.
    addKitButton (confirmDeleteButton, "Delete?", juce::Colours::red, false, [this] { closeDeletePrompt(); });
}

NewProject2AudioProcessorEditor::~NewProject2AudioProcessorEditor()
{
    // The attachments talk to the controls, so they go while the controls exist.
    params.detachControls();

    // These four sliders were added as listeners in the constructor, as were every per-track
    // slider and mute button below.
    for (auto* slider : { &highSlider, &notchSlider, &revSlider, &levelSlider })
        slider->removeListener (this);

    for (int t = 0; t < numTracks; ++t)
    {
        volSliders[t].removeListener (this);
        pitSliders[t].removeListener (this);
        pannSliders[t].removeListener (this);
        muteButtons[t].removeListener (this);
    }

    for (auto& button : effButtons)
        button.removeListener (this);

    // The stage switches likewise had this editor as a listener, so each one is removed here.
    for (auto* button : { &isNoButton, &isHiButton, &isRevButton })
        button->removeListener (this);

    // The instrument buttons outlive this editor; a click function left behind
    // would call into an editor that no longer exists.
    for (auto& button : processorRef.trackButtons)
        button.onClick = nullptr;

    // The engine's pieces stay children until the base class lets them go,
    // which removes them without destroying them.
}

//==============================================================================
void NewProject2AudioProcessorEditor::paint (juce::Graphics& g)
{
    // A larger picture is cut to the editor, a smaller one drawn at its own size.
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, 0, 0, 720, 480, 0, 0, 720, 480);
}

// Every position is a fixed pixel coordinate on the 720 by 480 picture. Only the fader height
// depends on the editor's size.
void NewProject2AudioProcessorEditor::resized()
{
    // Each table has one x position per track, indexed by t, for volume faders, pitch and pan
    // knobs, load buttons, note buttons, mute buttons and track buttons.
    static constexpr int volX[]    { 68, 118, 168, 220, 271, 322, 373, 423 };
    static constexpr int knobX[]   { 50, 102, 152, 202, 253, 304, 354, 404 };
    static constexpr int loadX[]   { 61, 111, 161, 213, 264, 314, 365, 416 };
    static constexpr int noteX[]   { 73, 123, 173, 225, 276, 327, 378, 428 };
    static constexpr int muteX[]   { 64, 114, 166, 217, 268, 318, 369, 418 };
    static constexpr int trackX[]  { 52, 103, 154, 205, 256, 307, 358, 409 };

    // At the normal height of 480 this gives 120, so the faders run from y = 150 to 270.
    const auto faderHeight = getHeight() - 360;

    for (int t = 0; t < numTracks; ++t)
    {
        volSliders[t].setBounds (volX[t], 150, 15, faderHeight);
        // Pitch and pan knobs share x positions and are stacked 50 pixels apart, at y 354 and 404.
        pitSliders[t].setBounds (knobX[t], 354, 50, 50);
        pannSliders[t].setBounds (knobX[t], 404, 50, 50);
        loadButtons[t].setBounds (loadX[t], 117, 30, 20);
        noteButtons[t].setBounds (noteX[t], 100, 8, 8);
        muteButtons[t].setBounds (muteX[t], 282, 24, 20);
        processorRef.trackButtons[t].setBounds (trackX[t], 320, 45, 20);
    }

    // The four effect buttons form a two-by-two grid: tracks 3 and 4 above, 5 and 6 below.
    effButtons[0].setBounds (478, 377, 24, 20);
    effButtons[1].setBounds (514, 377, 24, 20);
    effButtons[2].setBounds (478, 416, 24, 20);
    effButtons[3].setBounds (514, 416, 24, 20);

    highSlider.setBounds (578, 354, 50, 50);
    notchSlider.setBounds (628, 354, 50, 50);
    revSlider.setBounds (603, 404, 50, 50);
    // Each stage switch sits 36 pixels right of its knob's left edge and 6 pixels down, over the
    // knob.
    isHiButton.setBounds (614, 360, 8, 8);
    isNoButton.setBounds (664, 360, 8, 8);
    isRevButton.setBounds (639, 410, 8, 8);
    levelSlider.setBounds (596, 10, 65, 65);

    factoryKitButton.setBounds (593, 120, 70, 20);
    userKitButton.setBounds (593, 160, 70, 20);
    // Save Kit, "Delete?" and Save share one rectangle; the kit-panel methods keep only one of
    // them visible at a time.
    saveKitButton.setBounds (593, 230, 70, 20);
    confirmDeleteButton.setBounds (593, 230, 70, 20);
    saveButton.setBounds (593, 230, 70, 20);
    // Delete and Cancel also share a rectangle, swapped by beginKitSave, cancelKitEdit and
    // closeDeletePrompt.
    deleteKitButton.setBounds (593, 270, 70, 20);
    cancelButton.setBounds (593, 270, 70, 20);
    processorRef.kitNameEditor.setBounds (578, 195, 100, 20);
    processorRef.kitLabel.setBounds (447, 20, 100, 20);
    processorRef.trackNameLabel.setBounds (447, 50, 100, 20);

    drumKitCaption.setBounds (368, 20, 100, 20);
    trackNameCaption.setBounds (375, 50, 100, 20);
    masterLabel.setBounds (596, 42, 65, 65);
    keyLabel.setBounds (460, 95, 70, 20);
    loadLabel.setBounds (460, 117, 70, 20);
    volumeLabel.setBounds (460, 193, 70, 20);
    drumKitsLabel.setBounds (593, 195, 70, 20);
    muteLabel.setBounds (460, 282, 70, 20);
    fxLabel.setBounds (596, 300, 65, 65);
    instLabel.setBounds (460, 320, 70, 20);
    pitchLabel.setBounds (217, 346, 70, 20);
    trackFxLabel.setBounds (472, 346, 70, 20);
    panLabel.setBounds (217, 400, 70, 20);
    hpfLabel.setBounds (584, 388, 70, 20);
    lpfLabel.setBounds (634, 388, 70, 20);
    revLabel.setBounds (610, 436, 70, 20);
}

//==============================================================================
void NewProject2AudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    // Whichever slider moved, the track and master fields are all taken from
    // their controls again; the three effect amounts only from their own knob.
    const auto vols = volFields (params);
    // The fields are looked up again on each call; the arrays hold only pointers, so this costs
    // little.
    const auto pits = pitFields (params);
    const auto panns = pannFields (params);

    // Every fader is copied back, not only the one that moved, so a field always matches its
    // control after any slider change.
    for (int t = 0; t < numTracks; ++t)
        vols[(size_t) t]->store ((float) volSliders[t].getValue());

    params.level = (float) levelSlider.getValue();

    for (int t = 0; t < numTracks; ++t)
        pits[(size_t) t]->store ((int) pitSliders[t].getValue());

    for (int t = 0; t < numTracks; ++t)
        panns[(size_t) t]->store ((float) pannSliders[t].getValue());

    // The filter and reverb fields change only when their own knob is the sender.
    if (slider == &highSlider)
        params.high = (float) highSlider.getValue();

    if (slider == &notchSlider)
        params.notch = (float) notchSlider.getValue();

    if (slider == &revSlider)
        params.rev = (float) revSlider.getValue();
}

// Buttons are told apart by address; a button that matches none of these, such as a kit button,
// changes nothing here.
void NewProject2AudioProcessorEditor::buttonClicked (juce::Button* button)
{
    const auto mutes = ismuFields (params);
    const auto effs = effFields (params);

    // Only the mute button that was clicked is stored, unlike sliderValueChanged, which copies
    // every fader.
    for (int t = 0; t < numTracks; ++t)
        if (button == &muteButtons[t])
            mutes[(size_t) t]->store (button->getToggleState());

    for (int i = 0; i < 4; ++i)
        if (button == &effButtons[i])
            effs[(size_t) i]->store (button->getToggleState());

    // Each stage switch's toggle state goes straight into its own field.
    if (button == &isNoButton)
        params.isNo = button->getToggleState();

    if (button == &isHiButton)
        params.isHi = button->getToggleState();

    if (button == &isRevButton)
        params.isRev = button->getToggleState();
}

//==============================================================================
void NewProject2AudioProcessorEditor::auditionTrack (int track)
{
    // Read under the track guard: the audio thread rewrites playNotes when it
    // rebuilds a sound. A note outside MIDI's range plays nothing.
    processorRef.keyboardState.noteOn (1, processorRef.playNoteOf (track - 1), 0.2f);
}

// Opens the name-entry look of the kit panel: an empty name field, with Save and Cancel in place
// of Save Kit and Delete.
void NewProject2AudioProcessorEditor::beginKitSave()
{
    auto& nameEditor = processorRef.kitNameEditor;
    nameEditor.setVisible (true);
    // Passing true sends a change notification to the editor's listeners as the field is emptied.
    nameEditor.setText ({}, true);
    saveKitButton.setVisible (false);
    deleteKitButton.setVisible (false);
    cancelButton.setVisible (true);
    saveButton.setButtonText ("Save");   // it may still say the store was full, or not saved
    unsavedKitSlot = -1;                  // such a kit stays in memory and goes with the next write
    saveButton.setVisible (true);
}

// Returns the kit panel to its normal look from either name entry or the delete prompt, hiding
// every button that either look adds.
void NewProject2AudioProcessorEditor::cancelKitEdit()
{
    // The typed name stays until the next "Save Kit" empties it.
    processorRef.kitNameEditor.setVisible (false);
    cancelButton.setVisible (false);
    saveButton.setVisible (false);
    saveKitButton.setVisible (true);
    deleteKitButton.setVisible (true);
    confirmDeleteButton.setVisible (false);
}

// Closes the delete prompt: any deletion has already happened in deleteKit, so this only swaps the
// panel back to its normal buttons.
void NewProject2AudioProcessorEditor::closeDeletePrompt()
{
    confirmDeleteButton.setVisible (false);
    deleteKitButton.setVisible (true);
    saveKitButton.setVisible (true);
    cancelButton.setVisible (false);
}
