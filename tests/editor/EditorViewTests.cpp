// The editor's view: what it builds, where it puts it and what it paints.
// Everything here runs without a display.

#include "EditorFixture.h"
#include "Images.h"

#include <cstdlib>

namespace
{
    // Set before JUCE starts, so nothing in this process can reach a display,
    // however the executable is started. Unsetting DISPLAY is not enough: JUCE
    // then tries ":0.0", where some other process may have a server running.
    // This names a local display number that nobody serves.
    const bool displayRemoved = [] { setenv ("DISPLAY", "unix:4077", 1); return true; }();

    // Where one child of the editor is expected to stand.
    struct ChildPlace
    {
        // Used only in trace messages; several entries share a name, and the index in the trace
        // tells them apart.
        const char* name;
        // Compared by address with the editor's child at the same index, so the entry names the
        // exact object and not just a similar one.
        juce::Component* component;
        // Expected bounds in the editor's own coordinates, as getBounds reports them for a direct
        // child.
        juce::Rectangle<int> bounds;
    };

    /** Every child of the editor in the order it is added, which is also the
        order in which overlapping children stack.
    */
    std::vector<ChildPlace> expectedChildren (NewProject2AudioProcessorEditor& e, MultiOutSynth& p)
    {
        // Captions and labels come first, so anything added later stacks above them.
        // trackNameLabel and kitLabel come from the processor, not the editor, yet the editor adds
        // them as its own children.
        std::vector<ChildPlace> places {
            { "trackNameCaption", &e.trackNameCaption, { 375, 50, 100, 20 } },
            { "drumKitCaption",   &e.drumKitCaption,   { 368, 20, 100, 20 } },
            { "hpfLabel",         &e.hpfLabel,         { 584, 388, 70, 20 } },
            { "lpfLabel",         &e.lpfLabel,         { 634, 388, 70, 20 } },
            { "revLabel",         &e.revLabel,         { 610, 436, 70, 20 } },
            { "pitchLabel",       &e.pitchLabel,       { 217, 346, 70, 20 } },
            { "trackFxLabel",     &e.trackFxLabel,     { 472, 346, 70, 20 } },
            { "instLabel",        &e.instLabel,        { 460, 320, 70, 20 } },
            { "keyLabel",         &e.keyLabel,         { 460, 95, 70, 20 } },
            { "loadLabel",        &e.loadLabel,        { 460, 117, 70, 20 } },
            { "panLabel",         &e.panLabel,         { 217, 400, 70, 20 } },
            { "volumeLabel",      &e.volumeLabel,      { 460, 193, 70, 20 } },
            { "muteLabel",        &e.muteLabel,        { 460, 282, 70, 20 } },
            { "masterLabel",      &e.masterLabel,      { 596, 42, 65, 65 } },
            { "drumKitsLabel",    &e.drumKitsLabel,    { 593, 195, 70, 20 } },
            { "fxLabel",          &e.fxLabel,          { 596, 300, 65, 65 } },
            { "trackNameLabel",   &p.trackNameLabel,   { 447, 50, 100, 20 } },
            { "kitLabel",         &p.kitLabel,         { 447, 20, 100, 20 } },
        };

        // One x position per track, indexed 0 to 7. Each control type has its own column offsets,
        // so the columns are listed as they are and not worked out from a stride.
        const int trackX[] { 52, 103, 154, 205, 256, 307, 358, 409 };
        const int knobX[]  { 50, 102, 152, 202, 253, 304, 354, 404 };
        const int volX[]   { 68, 118, 168, 220, 271, 322, 373, 423 };
        const int loadX[]  { 61, 111, 161, 213, 264, 314, 365, 416 };
        const int muteX[]  { 64, 114, 166, 217, 268, 318, 369, 418 };
        const int noteX[]  { 73, 123, 173, 225, 276, 327, 378, 428 };

        // trackButtons, like the two labels above, belong to the processor.
        for (int t = 0; t < 8; ++t)  places.push_back ({ "trackButtons", &p.trackButtons[t], { trackX[t], 320, 45, 20 } });
        for (int t = 0; t < 8; ++t)  places.push_back ({ "pitSliders", &e.pitSliders[t], { knobX[t], 354, 50, 50 } });
        for (int t = 0; t < 8; ++t)  places.push_back ({ "pannSliders", &e.pannSliders[t], { knobX[t], 404, 50, 50 } });

        // The four master knobs sit between the per-track knobs and the faders in the child order.
        places.push_back ({ "highSlider",  &e.highSlider,  { 578, 354, 50, 50 } });
        places.push_back ({ "notchSlider", &e.notchSlider, { 628, 354, 50, 50 } });
        places.push_back ({ "revSlider",   &e.revSlider,   { 603, 404, 50, 50 } });
        places.push_back ({ "levelSlider", &e.levelSlider, { 596, 10, 65, 65 } });

        // At the editor's starting size the faders are 120 high. The resize test below shows this
        // height is the editor height minus 360.
        for (int t = 0; t < 8; ++t)  places.push_back ({ "volSliders", &e.volSliders[t], { volX[t], 150, 15, 120 } });
        for (int t = 0; t < 8; ++t)  places.push_back ({ "loadButtons", &e.loadButtons[t], { loadX[t], 117, 30, 20 } });
        for (int t = 0; t < 8; ++t)  places.push_back ({ "muteButtons", &e.muteButtons[t], { muteX[t], 282, 24, 20 } });

        // effButtons[0] to [3] belong to tracks 3 to 6. The names carry the track number, not the
        // array index, matching the button texts checked later.
        places.push_back ({ "effButtons 3", &e.effButtons[0], { 478, 377, 24, 20 } });
        places.push_back ({ "effButtons 4", &e.effButtons[1], { 514, 377, 24, 20 } });
        places.push_back ({ "effButtons 5", &e.effButtons[2], { 478, 416, 24, 20 } });
        places.push_back ({ "effButtons 6", &e.effButtons[3], { 514, 416, 24, 20 } });
        // The three 8 by 8 buttons lie inside the knob areas of highSlider, notchSlider and
        // revSlider, so they stack above those knobs.
        places.push_back ({ "isHiButton",   &e.isHiButton,    { 614, 360, 8, 8 } });
        places.push_back ({ "isNoButton",   &e.isNoButton,    { 664, 360, 8, 8 } });
        places.push_back ({ "isRevButton",  &e.isRevButton,   { 639, 410, 8, 8 } });

        // Small buttons above the faders, one per track, also 8 by 8.
        for (int t = 0; t < 8; ++t)  places.push_back ({ "noteButtons", &e.noteButtons[t], { noteX[t], 100, 8, 8 } });

        // saveKitButton, saveButton and confirmDeleteButton share one rectangle, and cancelButton
        // and deleteKitButton share another. Which of them shows is decided by the panel's look,
        // tested further down.
        places.push_back ({ "saveKitButton",       &e.saveKitButton,       { 593, 230, 70, 20 } });
        places.push_back ({ "cancelButton",        &e.cancelButton,        { 593, 270, 70, 20 } });
        places.push_back ({ "saveButton",          &e.saveButton,          { 593, 230, 70, 20 } });
        places.push_back ({ "factoryKitButton",    &e.factoryKitButton,    { 593, 120, 70, 20 } });
        places.push_back ({ "userKitButton",       &e.userKitButton,       { 593, 160, 70, 20 } });
        places.push_back ({ "kitNameEditor",       &p.kitNameEditor,       { 578, 195, 100, 20 } });
        places.push_back ({ "deleteKitButton",     &e.deleteKitButton,     { 593, 270, 70, 20 } });
        places.push_back ({ "confirmDeleteButton", &e.confirmDeleteButton, { 593, 230, 70, 20 } });

        return places;
    }

    // Returns a null image if decoding fails; every caller checks isValid before comparing pixels.
    juce::Image bareBackground()
    {
        // Decoded here on its own, not through the editor's cache.
        return juce::ImageFileFormat::loadFrom (Images::sambabackpan_png, (size_t) Images::sambabackpan_pngSize);
    }

    // Bounds are in parent coordinates, so x and y are editor pixels. The scan is linear over the
    // children and runs once per pixel in the snapshot tests.
    bool insideAnyVisibleChild (const juce::Component& parent, int x, int y)
    {
        // Hidden children do not count, so pixels under a hidden kit button are treated as open
        // background.
        for (auto* child : parent.getChildren())
            if (child->isVisible() && child->getBounds().contains (x, y))
                return true;

        return false;
    }
}

//==============================================================================
using EditorViewTest = EditorFixture;

// Guards every other test here: if a display connection exists, the snapshots could depend on the
// machine they run on.
TEST_F (EditorViewTest, TheseTestsReachNoDisplay)
{
    // Reading the flag proves its initialiser ran before the fixture started JUCE.
    ASSERT_TRUE (displayRemoved);
    openEditor();

    // JUCE lists the screens only when it holds a connection to a display.
    EXPECT_TRUE (juce::Desktop::getInstance().getDisplays().displays.isEmpty());
}

// Checks the full child list by index, so an extra, missing or reordered child fails. Stacking
// order follows this index.
TEST_F (EditorViewTest, ChildrenStandInTheirPlacesInTheOrderTheyWereAdded)
{
    auto& e = openEditor();
    const auto places = expectedChildren (e, *processor);

    // Checked first so the loop below cannot index past either list.
    ASSERT_EQ (e.getNumChildComponents(), (int) places.size());

    for (size_t i = 0; i < places.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "child " << i << ": " << places[i].name);
        // Comparing addresses, so a component with the right bounds in the wrong slot still fails.
        EXPECT_EQ (e.getChildComponent ((int) i), places[i].component);
        EXPECT_EQ (places[i].component->getBounds(), places[i].bounds);
    }
}

// Resizes the editor from 480 to 520 high and checks that resized changes only the faders' height.
TEST_F (EditorViewTest, FadersTakeTheirHeightFromTheEditorAndNothingElseMoves)
{
    auto& e = openEditor();
    std::vector<juce::Rectangle<int>> before;

    for (auto* child : e.getChildren())
        before.push_back (child->getBounds());

    // Only the height changes; the width stays at the starting 720.
    e.setSize (720, 520);

    for (int i = 0; i < e.getNumChildComponents(); ++i)
    {
        auto* child = e.getChildComponent (i);
        // The before list was taken in child order, so index i pairs each child with its own
        // earlier bounds.
        auto expected = before[(size_t) i];

        // Faders keep their x, y and width. Their height becomes editor height minus 360: 520 −
        // 360 = 160, where at 480 it was 120.
        for (auto& fader : e.volSliders)
            if (child == &fader)
                expected = expected.withHeight (520 - 360);

        EXPECT_EQ (child->getBounds(), expected) << "child " << i;
    }
}

// Each caption owned by the editor, checked for text, font height, style, typeface, text colour
// and justification.
TEST_F (EditorViewTest, CaptionsShowTheirTextsInTheirFontsAndColours)
{
    auto& e = openEditor();

    // Holds a reference, so each row reads the live label inside the editor.
    struct Row { juce::Label& label; const char* text; float height; juce::Colour colour; };

    const Row rows[] {
        { e.trackNameCaption, "Track Name:", 14.0f, juce::Colour (0xff00ff00) },
        { e.drumKitCaption,   "Drum Kit:",   14.0f, juce::Colour (0xff00ff00) },
        { e.hpfLabel,         "hpf",         10.0f, juce::Colour (0xff808080) },
        { e.lpfLabel,         "lpf",         10.0f, juce::Colour (0xff808080) },
        { e.revLabel,         "rev",         10.0f, juce::Colour (0xff808080) },
        { e.pitchLabel,       "Pitch",       10.0f, juce::Colour (0xffffffff) },
        { e.trackFxLabel,     "Track Fx",    10.0f, juce::Colour (0xffffffff) },
        { e.instLabel,        "Inst",        12.0f, juce::Colour (0xffd3d3d3) },
        { e.keyLabel,         "Key",          9.0f, juce::Colour (0xffff0000) },
        { e.loadLabel,        "Load",        12.0f, juce::Colour (0xffffffff) },
        { e.panLabel,         "Pan",         10.0f, juce::Colour (0xffffffff) },
        { e.volumeLabel,      "Volume",      12.0f, juce::Colour (0xffffffff) },
        { e.muteLabel,        "Mute",        12.0f, juce::Colour (0xffffffff) },
        { e.masterLabel,      "Master",      12.0f, juce::Colour (0xffd3d3d3) },
        { e.drumKitsLabel,    "Drum Kits",   12.0f, juce::Colour (0xffd3d3d3) },
        { e.fxLabel,          "Fx",          12.0f, juce::Colour (0xffd3d3d3) },
    };

    // A 12-point font built with no name gives JUCE's default typeface name. The captions must use
    // that typeface at their own heights.
    const auto defaultTypeface = juce::Font (12.0f).getTypefaceName();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (row.label.getText(), juce::String (row.text));
        EXPECT_FLOAT_EQ (row.label.getFont().getHeight(), row.height);
        EXPECT_EQ (row.label.getFont().getStyleFlags(), (int) juce::Font::plain);
        EXPECT_EQ (row.label.getFont().getTypefaceName(), defaultTypeface);
        // Reads the colour through findColour, so a colour inherited from the look-and-feel also
        // passes.
        EXPECT_EQ (row.label.findColour (juce::Label::textColourId), row.colour);
        EXPECT_EQ (row.label.getJustificationType(), juce::Justification (juce::Justification::centred));
    }
}

// The processor owns these two labels. Opening the editor restyles them but must not overwrite
// text that was set before it opened.
TEST_F (EditorViewTest, EngineLabelsAreStyledButKeepTheirTexts)
{
    // dontSendNotification keeps any listeners on the labels quiet while the test primes them.
    processor->kitLabel.setText ("Roda de Samba", juce::dontSendNotification);
    processor->trackNameLabel.setText ("Bus 3", juce::dontSendNotification);

    openEditor();

    // Both labels must end up with a fully transparent background, the same text colour and a
    // 14-point plain font.
    for (auto* label : { &processor->kitLabel, &processor->trackNameLabel })
    {
        EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), juce::Colour (0x00000000));
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xfff5deb3));
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);
        EXPECT_EQ (label->getFont().getStyleFlags(), (int) juce::Font::plain);
    }

    // The texts set before openEditor are still there after it.
    EXPECT_EQ (processor->kitLabel.getText(), "Roda de Samba");
    EXPECT_EQ (processor->trackNameLabel.getText(), "Bus 3");
}

// Each slider's style, range, step, thumb colour, text-box setup, suffix and starting value, with
// skew checked separately for the two filter knobs.
TEST_F (EditorViewTest, SlidersHaveTheirStylesRangesStepsColoursAndFieldValues)
{
    // Values the parameters do not hold, so that each control shows its field.
    auto& f = processor->params;
    // Each field is set for one track only (pit3 is track 3, index 2). This way the expected
    // values below can tell that track apart from the default the others keep.
    f.pit3 = -2;
    f.pann6 = 0.35f;
    f.high = 3000.0f;
    f.notch = 700.0f;
    f.rev = 0.05f;
    f.level = 1.25f;
    f.vol7 = 0.42f;

    auto& e = openEditor();

    // One expected configuration per slider; name is only for the trace and for building fader
    // suffixes.
    struct Row
    {
        std::string name;
        juce::Slider& slider;
        juce::Slider::SliderStyle style;
        double minimum, maximum, interval;
        juce::Colour thumb;
        const char* suffix;
        double value;
    };

    // Every knob drags vertically; only the eight faders are LinearVertical.
    const auto rotary = juce::Slider::RotaryVerticalDrag;
    const juce::Colour green (0xff008000), grey (0xff808080), yellowgreen (0xff9acd32), blueviolet (0xff8a2be2);

    // 8 tracks × 3 sliders plus the 4 master knobs gives 28 rows.
    std::vector<Row> rows;

    for (int t = 0; t < 8; ++t)
    {
        const auto n = std::to_string (t + 1);
        // Track 3 (t == 2) shows the −2 written to pit3; the other tracks show 0.
        rows.push_back ({ "pitch " + n, e.pitSliders[t], rotary, -6.0, 6.0, 1.0, green, "", t == 2 ? -2.0 : 0.0 });
        rows.push_back ({ "pan " + n, e.pannSliders[t], rotary, 0.0, 1.0, 0.05, grey, "", t == 5 ? 0.35 : 0.5 });
        // A null suffix means "work it out from the name" in the loop below. Only track 1 has the
        // fixed suffix " Volume".
        rows.push_back ({ "vol " + n, e.volSliders[t], juce::Slider::LinearVertical, 0.0, 1.0, 0.01, blueviolet,
                          t == 0 ? " Volume" : nullptr, t == 6 ? 0.42 : 0.8 });
    }

    // An interval of 0.0 means these knobs move continuously, with no step.
    rows.push_back ({ "high",  e.highSlider,  rotary, 50.0, 22000.0, 0.0, yellowgreen, "", 3000.0 });
    rows.push_back ({ "notch", e.notchSlider, rotary, 10.0, 10000.0, 0.0, yellowgreen, "", 700.0 });
    rows.push_back ({ "rev",   e.revSlider,   rotary, 0.0, 0.3, 0.0, yellowgreen, "", 0.05 });
    // The master suffix has a trailing space that the faders' suffixes do not have.
    rows.push_back ({ "level", e.levelSlider, rotary, 0.0, 1.5, 0.01, blueviolet, " Volume ", 1.25 });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& s = row.slider;

        EXPECT_EQ (s.getSliderStyle(), row.style);
        EXPECT_DOUBLE_EQ (s.getMinimum(), row.minimum);
        EXPECT_DOUBLE_EQ (s.getMaximum(), row.maximum);
        EXPECT_DOUBLE_EQ (s.getInterval(), row.interval);
        EXPECT_EQ (s.findColour (juce::Slider::thumbColourId), row.thumb);
        // The text box is hidden but still set as editable at 90 by 30. The text these settings
        // format is what the popup test below reads.
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_EQ (s.getTextBoxWidth(), 90);
        EXPECT_EQ (s.getTextBoxHeight(), 30);
        // A tolerance, because the float fields hold 0.35 and 0.42 only approximately once widened
        // to double.
        EXPECT_NEAR (s.getValue(), row.value, 1.0e-6);

        // The faders of tracks 2 to 8 carry their track number in the suffix.
        const auto suffix = row.suffix != nullptr ? juce::String (row.suffix)
                                                  : " Volume" + juce::String (row.name.substr (4));
        // For "vol 2", name.substr(4) is "2", so the expected suffix is " Volume2". Track 1 uses
        // its fixed row suffix.
        EXPECT_EQ (s.getTextValueSuffix(), suffix);

        // The two filter knobs are skewed so that 1000 sits at the middle of their travel:
        // proportion 0.5 maps to 1000 and back.
        if (&s == &e.highSlider || &s == &e.notchSlider)
        {
            EXPECT_NEAR (s.valueToProportionOfLength (1000.0), 0.5, 1.0e-6);
            // The looser tolerance allows for the rounding of the skew curve over a range that
            // spans thousands.
            EXPECT_NEAR (s.proportionOfLengthToValue (0.5), 1000.0, 1.0e-3);
        }
        else
        {
            // Every other slider is linear.
            EXPECT_DOUBLE_EQ (s.getSkewFactor(), 1.0);
        }
    }
}

// setValue snaps to the slider's interval, so each call checks that the step is in force and not
// just stored.
TEST_F (EditorViewTest, PitchKnobsMoveInWholeStepsAndPanKnobsInTwentieths)
{
    auto& e = openEditor();

    e.pitSliders[0].setValue (2.4, juce::dontSendNotification);
    // Interval 1: 2.4 rounds to 2.
    EXPECT_DOUBLE_EQ (e.pitSliders[0].getValue(), 2.0);

    e.pannSliders[0].setValue (0.33, juce::dontSendNotification);
    // Interval 0.05: 0.33 rounds to 0.35, the nearest twentieth.
    EXPECT_NEAR (e.pannSliders[0].getValue(), 0.35, 1.0e-9);

    e.levelSlider.setValue (1.234, juce::dontSendNotification);
    // Interval 0.01 on the master knob: 1.234 rounds to 1.23.
    EXPECT_NEAR (e.levelSlider.getValue(), 1.23, 1.0e-9);
}

// getTextFromValue is expected to give the parameter's own text followed by the slider's suffix.
TEST_F (EditorViewTest, PopupTextsAreTheParameterTextFollowedByTheSuffix)
{
    auto& e = openEditor();

    const auto faderText = e.volSliders[1].getTextFromValue (e.volSliders[1].getValue());
    EXPECT_TRUE (faderText.endsWith (" Volume2")) << faderText;
    // Fader 2 is index 1, so its suffix carries "2".
    EXPECT_EQ (faderText, parameter ("vol2").getCurrentValueAsText() + " Volume2");

    const auto masterText = e.levelSlider.getTextFromValue (e.levelSlider.getValue());
    EXPECT_TRUE (masterText.endsWith (" Volume ")) << masterText;
    EXPECT_EQ (masterText, parameter ("level").getCurrentValueAsText() + " Volume ");
}

// The three fields set below are each on for just one button, so every loop can pin that button by
// index.
TEST_F (EditorViewTest, TrackButtonsHaveTheirTextsColoursAndStates)
{
    auto& f = processor->params;
    // ismu2 maps to muteButtons[1], eff4 to effButtons[1] (the button labelled 4), and isNo to
    // isNoButton.
    f.ismu2 = true;
    f.eff4 = true;
    f.isNo = true;

    auto& e = openEditor();

    const juce::Colour white (0xffffffff), red (0xffff0000), orange (0xffffa500);

    for (int t = 0; t < 8; ++t)
    {
        SCOPED_TRACE (testing::Message() << "track " << t + 1);

        EXPECT_EQ (e.loadButtons[t].getButtonText(), juce::String (t + 1));
        EXPECT_EQ (e.loadButtons[t].findColour (juce::TextButton::textColourOffId), orange);
        EXPECT_FALSE (e.loadButtons[t].getClickingTogglesState());
        EXPECT_TRUE (e.loadButtons[t].onClick != nullptr);

        EXPECT_EQ (e.muteButtons[t].getButtonText(), "m");
        EXPECT_EQ (e.muteButtons[t].findColour (juce::TextButton::textColourOffId), white);
        EXPECT_EQ (e.muteButtons[t].findColour (juce::TextButton::textColourOnId), red);
        EXPECT_TRUE (e.muteButtons[t].getClickingTogglesState());
        // Toggle state comes from the fields: only track 2's mute is on.
        EXPECT_EQ (e.muteButtons[t].getToggleState(), t == 1);

        EXPECT_EQ (e.noteButtons[t].getButtonText(), "");
        EXPECT_FALSE (e.noteButtons[t].getClickingTogglesState());
        // The note buttons set no colours of their own, so they draw with the look-and-feel's
        // defaults.
        EXPECT_FALSE (e.noteButtons[t].isColourSpecified (juce::TextButton::textColourOffId));
        EXPECT_FALSE (e.noteButtons[t].isColourSpecified (juce::TextButton::buttonColourId));
        EXPECT_TRUE (e.noteButtons[t].onClick != nullptr);
    }

    // Only four effect buttons exist, for tracks 3 to 6, so index i carries the text i + 3.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (testing::Message() << "effects of track " << i + 3);
        EXPECT_EQ (e.effButtons[i].getButtonText(), juce::String (i + 3));
        EXPECT_EQ (e.effButtons[i].findColour (juce::TextButton::textColourOffId), white);
        EXPECT_EQ (e.effButtons[i].findColour (juce::TextButton::textColourOnId), red);
        EXPECT_TRUE (e.effButtons[i].getClickingTogglesState());
        // eff4 set above makes index 1 (text "4") the only one on.
        EXPECT_EQ (e.effButtons[i].getToggleState(), i == 1);
    }

    // The three filter-stage switches have no text; their on-state colour is what shows them as
    // on.
    const std::pair<juce::TextButton*, bool> stages[] { { &e.isHiButton, false }, { &e.isNoButton, true }, { &e.isRevButton, false } };

    for (const auto& [button, state] : stages)
    {
        EXPECT_EQ (button->getButtonText(), "");
        EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), red);
        EXPECT_TRUE (button->getClickingTogglesState());
        EXPECT_EQ (button->getToggleState(), state);
    }
}

// The editor reads trackInst when it opens and copies each key onto the processor's track buttons.
TEST_F (EditorViewTest, InstrumentButtonsShowTheKeysAsTheyStandWhenTheEditorOpens)
{
    // Written straight into the table, so the buttons still show the old keys.
    processor->trackInst[4] = "Conga1";
    processor->trackInst[7] = "Agogo2";
    // Confirms the button text still holds the old key before the editor opens, so the later check
    // proves the editor changed it.
    ASSERT_EQ (processor->trackButtons[4].getButtonText(), "PanHi");

    openEditor();

    for (int t = 0; t < 8; ++t)
    {
        SCOPED_TRACE (t + 1);
        // Every button text must match its trackInst entry, not only the two entries written
        // above.
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), processor->trackInst[t]);
        EXPECT_EQ (processor->trackButtons[t].findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff5deb3));
        EXPECT_TRUE (processor->trackButtons[t].onClick != nullptr);
    }

    EXPECT_EQ (processor->trackButtons[4].getButtonText(), "Conga1");
}

// Listens to the processor's keyboard state to catch the notes the track buttons send.
TEST_F (EditorViewTest, AnInstrumentButtonAuditionsItsTrackAtTheNoteItPlaysNow)
{
    // Records every note-on and counts note-offs, so the test can see both what was played and
    // that nothing was released.
    struct Heard final : public juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
        {
            notes.push_back ({ channel, note, velocity });
        }

        // Expected to stay at zero: a click plays a note but sends no note-off here.
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override  { ++noteOffs; }

        struct Note { int channel, note; float velocity; };
        std::vector<Note> notes;
        int noteOffs = 0;
    } heard;

    // Added before the editor opens, so any note it sends while opening is also recorded.
    processor->keyboardState.addListener (&heard);
    openEditor();

    // Track 3 at its starting note; the expectations below show that note is 40 on channel 1 at
    // velocity 0.2.
    processor->trackButtons[2].onClick();

    // Sets the note for track 7 through changenote. The next click must then play 60, the note the
    // track holds now, and not its starting note.
    processor->noteTrack = 7;
    processor->noteChoice = 60;
    processor->changenote();
    processor->trackButtons[6].onClick();

    // Removed before asserting: an assertion failure returns from the test and must not leave a
    // stack object registered.
    processor->keyboardState.removeListener (&heard);

    // Exactly two note-ons, so opening the editor sent none.
    ASSERT_EQ (heard.notes.size(), 2u);
    EXPECT_EQ (heard.notes[0].channel, 1);
    EXPECT_EQ (heard.notes[0].note, 40);
    EXPECT_FLOAT_EQ (heard.notes[0].velocity, 0.2f);
    EXPECT_EQ (heard.notes[1].note, 60);
    EXPECT_EQ (heard.noteOffs, 0);
}

//==============================================================================
namespace
{
    // Which of the kit panel's six changeable controls should be visible.
    struct Look
    {
        bool saveKit, deleteKit, kitName, save, cancel, confirmDelete;
    };

    // Factory Kit and User Kit are checked in every look, since no look hides them.
    void expectLook (NewProject2AudioProcessorEditor& e, MultiOutSynth& p, Look look)
    {
        EXPECT_EQ (e.saveKitButton.isVisible(), look.saveKit);
        EXPECT_EQ (e.deleteKitButton.isVisible(), look.deleteKit);
        EXPECT_EQ (p.kitNameEditor.isVisible(), look.kitName);
        EXPECT_EQ (e.saveButton.isVisible(), look.save);
        EXPECT_EQ (e.cancelButton.isVisible(), look.cancel);
        EXPECT_EQ (e.confirmDeleteButton.isVisible(), look.confirmDelete);
        EXPECT_TRUE (e.factoryKitButton.isVisible());
        EXPECT_TRUE (e.userKitButton.isVisible());
    }

    // Normal: Save Kit and Delete show.
    constexpr Look normalLook      { true,  true,  false, false, false, false };
    // Naming: the name editor with Save and Cancel, which cover the normal buttons' rectangles.
    constexpr Look namingLook      { false, false, true,  true,  true,  false };
    // After a delete: the Delete? button with Cancel, and no name editor.
    constexpr Look afterDeleteLook { false, false, false, false, true,  true };
}

// Checks the look a fresh editor opens in, then each kit button's text, colour and click handler.
TEST_F (EditorViewTest, KitPanelOpensInItsNormalLookWithItsTextsAndColours)
{
    // Left showing by an earlier editor: a new one still opens normal.
    processor->kitNameEditor.setVisible (true);

    auto& e = openEditor();
    // The name editor was forced visible before opening, yet a fresh editor hides it.
    expectLook (e, *processor, normalLook);

    struct Row { juce::TextButton& button; const char* text; juce::Colour colour; };

    const Row rows[] {
        { e.saveKitButton,       "Save Kit",    juce::Colour (0xffffa500) },
        { e.cancelButton,        "Cancel",      juce::Colour (0xffffffff) },
        { e.saveButton,          "Save",        juce::Colour (0xffffa500) },
        { e.factoryKitButton,    "Factory Kit", juce::Colour (0xff90ee90) },
        { e.userKitButton,       "User Kit",    juce::Colour (0xff90ee90) },
        { e.deleteKitButton,     "Delete",      juce::Colour (0xffff0000) },
        { e.confirmDeleteButton, "Delete?",     juce::Colour (0xffff0000) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (row.button.getButtonText(), row.text);
        EXPECT_EQ (row.button.findColour (juce::TextButton::textColourOffId), row.colour);
        EXPECT_TRUE (row.button.onClick != nullptr);
    }

    // The name editor's text colour, checked by itself because it is not a TextButton.
    EXPECT_EQ (processor->kitNameEditor.findColour (juce::TextEditor::textColourId), juce::Colour (0xff808080));
}

// Sets each text that each shared-rectangle button may show, and checks that its width fits the
// room JUCE's text-button painting leaves.
TEST_F (EditorViewTest, EveryWordTheKitButtonsMaySayFitsOnOneLine)
{
    auto& e = openEditor();

    struct Row { juce::TextButton& button; const char* text; };

    const Row rows[] {
        { e.saveButton, "Save" }, { e.saveButton, "Kits full" }, { e.saveButton, "Not saved" },
        { e.confirmDeleteButton, "Delete?" }, { e.confirmDeleteButton, "Not saved" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        row.button.setButtonText (row.text);

        // The room the look-and-feel gives a button's text between its ends.
        auto& lf = row.button.getLookAndFeel();
        // The font the look-and-feel itself would use at this button's height.
        const auto font = lf.getTextButtonFont (row.button, row.button.getHeight());
        // These two lines reproduce how text buttons are inset: the indent is the smaller of 0.6 ×
        // font height and 2 plus a quarter of the button's shorter side.
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        // For a 70 by 20 button: min(20, 70) / 4 = 5, plus 2 gives 7. The indent is at most 7, so
        // the room is at least 70 − 14 = 56.
        const int indent = juce::jmin (fontHeight, 2 + juce::jmin (row.button.getHeight(), row.button.getWidth()) / 4);
        // A width over the room would make the painter squash or cut the text, so passing means it
        // sits on one line at full size.
        EXPECT_LE (font.getStringWidthFloat (row.text), (float) (row.button.getWidth() - 2 * indent));
    }
}

// Drives the look changes through onClick directly and checks what each click does to the typed
// name.
TEST_F (EditorViewTest, SaveKitCancelAndTheDeletePromptSwitchThePanelsLook)
{
    processor->kitNameEditor.setText ("Old name");
    auto& e = openEditor();

    e.saveKitButton.onClick();
    expectLook (e, *processor, namingLook);
    // Save Kit clears any leftover name before naming starts.
    EXPECT_EQ (processor->kitNameEditor.getText(), "");

    processor->kitNameEditor.setText ("Roda");
    e.cancelButton.onClick();
    expectLook (e, *processor, normalLook);
    // Cancel hides the name editor but keeps what was typed in it.
    EXPECT_EQ (processor->kitNameEditor.getText(), "Roda");

    // The look a deletion leaves behind; both of its buttons lead back.
    for (auto* leave : { &e.confirmDeleteButton, &e.cancelButton })
    {
        // Reproduces the after-delete look by hand; no deletion is run here, since only the exit
        // from that look is under test.
        e.saveKitButton.setVisible (false);
        e.deleteKitButton.setVisible (false);
        e.confirmDeleteButton.setVisible (true);
        e.cancelButton.setVisible (true);
        expectLook (e, *processor, afterDeleteLook);

        // Either button must lead back to the normal look.
        leave->onClick();
        expectLook (e, *processor, normalLook);
    }
}

//==============================================================================
TEST_F (EditorViewTest, SnapshotShowsThePictureWithEveryControlDrawnInItsPlace)
{
    // Renders the whole editor with its children and compares it with the background image decoded
    // alone.
    auto& e = openEditor();
    // Scale 1.0, so every snapshot pixel is one editor pixel and matches the 720 by 480 picture
    // pixel for pixel.
    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    ASSERT_TRUE (snapshot.isValid());
    ASSERT_EQ (snapshot.getWidth(), 720);
    ASSERT_EQ (snapshot.getHeight(), 480);

    // Kept for a person to look at.
    const juce::File folder (ZEVO4_TEST_ARTEFACT_DIR);
    // createDirectory also returns true when the folder already exists.
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("editor.png");
    // Removed first, so the reread below cannot pass on a file left by an earlier run.
    file.deleteFile();

    {
        // The inner scope closes the stream, which flushes the PNG before it is read back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, out));
    }

    // Round-trips the PNG, so a file that writes but cannot be decoded fails here.
    const auto reread = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reread.isValid());
    EXPECT_EQ (reread.getBounds(), snapshot.getBounds());

    const auto picture = bareBackground();
    ASSERT_TRUE (picture.isValid());
    // Pixels are compared by position, so the picture must be exactly the editor's size.
    ASSERT_EQ (picture.getBounds(), snapshot.getBounds());

    // Where no control lies, the editor shows the picture and nothing else.
    int checked = 0, mismatches = 0;

    for (int y = 0; y < 480; ++y)
    {
        for (int x = 0; x < 720; ++x)
        {
            if (insideAnyVisibleChild (e, x, y))
                continue;

            ++checked;

            // mismatches++ == 0 reports only the first bad pixel, keeping the output short while
            // still counting all of them.
            if (snapshot.getPixelAt (x, y) != picture.getPixelAt (x, y) && mismatches++ == 0)
                ADD_FAILURE() << "first differing pixel at " << x << ", " << y;
        }
    }

    // At least half the editor must have been checked, so the comparison cannot pass by almost all
    // pixels being skipped.
    EXPECT_GT (checked, 720 * 480 / 2);
    EXPECT_EQ (mismatches, 0);

    // Every visible control leaves its mark inside its own bounds. The
    // track-name label is empty over a transparent background: nothing to see.
    for (auto* child : e.getChildren())
    {
        // Hidden children (the kit buttons outside the normal look) draw nothing and are skipped.
        if (! child->isVisible() || child == &processor->trackNameLabel)
            continue;

        const auto area = child->getBounds();
        int changed = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (snapshot.getPixelAt (x, y) != picture.getPixelAt (x, y))
                    ++changed;

        // The child's index in the message matches the order in expectedChildren.
        EXPECT_GT (changed, 0) << "nothing drawn for child " << e.getIndexOfChildComponent (child)
                               << " at " << area.toString();
    }
}

// Snapshots with and without each control show that the control paints only inside its own bounds,
// and that hiding it repaints the background there.
TEST_F (EditorViewTest, HidingAControlLeavesThePictureWhereItStood)
{
    auto& e = openEditor();
    const auto picture = bareBackground();

    // Four controls of different kinds: the master knob, a fader, a load button and one of the
    // processor's track buttons.
    for (juce::Component* control : { (juce::Component*) &e.levelSlider, (juce::Component*) &e.volSliders[3],
                                      (juce::Component*) &e.loadButtons[5], (juce::Component*) &processor->trackButtons[0] })
    {
        // Taken fresh on each pass, so one control's pixels never count toward another's.
        const auto withControl = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        control->setVisible (false);
        const auto without = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        // Made visible again before the asserts, so a failure does not leave the control hidden
        // for the next pass.
        control->setVisible (true);

        const auto area = control->getBounds();
        int changedInside = 0, changedOutside = 0;

        for (int y = 0; y < 480; ++y)
        {
            for (int x = 0; x < 720; ++x)
            {
                // Only pixels that differ between the two snapshots count.
                if (withControl.getPixelAt (x, y) == without.getPixelAt (x, y))
                    continue;

                if (area.contains (x, y))
                    ++changedInside;
                else
                    ++changedOutside;
            }
        }

        EXPECT_GT (changedInside, 0) << area.toString();
        // Any change outside the bounds would mean the control paints beyond them, or its hiding
        // repaints elsewhere.
        EXPECT_EQ (changedOutside, 0) << area.toString();

        // levelSlider covers part of the "Master" caption, so only the
        // controls alone in their place show the bare picture once hidden.
        if (control == &e.levelSlider)
            continue;

        // Inside the bounds of a lone control, the hidden snapshot must equal the bare picture
        // exactly. ASSERT stops at the first differing pixel.
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                ASSERT_EQ (without.getPixelAt (x, y), picture.getPixelAt (x, y)) << x << ", " << y;
            }
        }
    }
}

// With the editor's backgroundImage emptied, paint draws nothing: every pixel outside the children
// stays fully transparent.
TEST_F (EditorViewTest, WithoutAPictureNothingIsPaintedBehindTheControls)
{
    auto& e = openEditor();
    // Assigns an empty image; the next snapshot repaints the editor with it.
    e.backgroundImage = {};

    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    for (int y = 0; y < 480; ++y)
    {
        for (int x = 0; x < 720; ++x)
        {
            if (! insideAnyVisibleChild (e, x, y))
            {
                // ASSERT stops at the first painted pixel instead of reporting thousands.
                ASSERT_EQ (snapshot.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
            }
        }
    }
}
