// The editor's controls and the parameter value fields: opening, moving,
// clicking, and closing and opening again.

#include "EditorFixture.h"

#include <functional>
#include <map>
#include <set>

namespace
{
    /** Counts every parameter change that reaches the host side. */
    struct ParameterChanges final : public juce::AudioProcessorListener
    {
        // Keeps each changed index in arrival order, repeats included; the new value is ignored,
        // so only which parameters were touched is checked.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override  { changed.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<int> changed;
    };

    struct HeardNotes final : public juce::MidiKeyboardState::Listener
    {
        // Records channel and note number of every note-on; velocity and note-offs are ignored.
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override  { notes.push_back ({ channel, note }); }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}

        std::vector<std::pair<int, int>> notes;
    };

    std::vector<juce::Slider*> allSliders (NewProject2AudioProcessorEditor& e)
    {
        // The three effect knobs and the master knob come first, then volume, pitch and pan for
        // each of the 8 tracks, 28 sliders in all.
        std::vector<juce::Slider*> sliders { &e.highSlider, &e.notchSlider, &e.revSlider, &e.levelSlider };

        for (int t = 0; t < 8; ++t)
            for (auto* s : { &e.volSliders[t], &e.pitSliders[t], &e.pannSliders[t] })
                sliders.push_back (s);

        return sliders;
    }

    /** Each switch with the identifier of the field it writes. */
    std::vector<std::pair<juce::Button*, std::string>> allSwitches (NewProject2AudioProcessorEditor& e)
    {
        // Mute buttons map to ismu1 to ismu8, and effect button i maps to ef(i+3), so
        // effButtons[0] writes ef3 and effButtons[3] writes ef6; the three filter and reverb
        // switches follow, 15 in all.
        std::vector<std::pair<juce::Button*, std::string>> switches;

        for (int t = 0; t < 8; ++t)
            switches.push_back ({ &e.muteButtons[t], "ismu" + std::to_string (t + 1) });

        for (int i = 0; i < 4; ++i)
            switches.push_back ({ &e.effButtons[i], "ef" + std::to_string (i + 3) });

        switches.push_back ({ &e.isHiButton, "hpf" });
        switches.push_back ({ &e.isNoButton, "lpf" });
        switches.push_back ({ &e.isRevButton, "rev" });
        return switches;
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        // A left-button event at the given position, with the component as both target and
        // originator, press time equal to event time and a click count of 1.
        return { juce::Desktop::getInstance().getMainMouseSource(), position,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, 1, false };
    }
}

//==============================================================================
using EditorSyncTest = EditorFixture;

TEST_F (EditorSyncTest, OpeningWithFieldsEqualToTheParametersSendsNothing)
{
    // Listening starts before the editor exists and stops only after it is closed and the queue
    // drained, so notifications sent while building, during the asynchronous slider pass or while
    // destroying all count.
    ParameterChanges changes;
    processor->addListener (&changes);

    openEditor();
    pumpMessages();
    closeEditor();
    pumpMessages();

    processor->removeListener (&changes);
    // The streamed message, and so front(), is only evaluated when the expectation fails, that is
    // when the vector holds at least one index.
    EXPECT_TRUE (changes.changed.empty()) << changes.changed.size() << " changes, the first of parameter " << changes.changed.front();
}

TEST_F (EditorSyncTest, AFieldThatDiffersFromItsParameterAtOpeningWins)
{
    struct Row { const char* id; float value; bool isSwitch; };

    const Row rows[] {
        { "ismu4", 1.0f, true }, { "ef5", 1.0f, true }, { "rev", 1.0f, true }, { "hpf", 1.0f, true },
        { "vol3", 0.3f, false }, { "pitch2", 3.0f, false }, { "pan5", 0.25f, false }, { "level", 0.5f, false },
        { "high", 2000.0f, false }, { "notch", 500.0f, false }, { "reverb", 0.1f, false },
    };

    // Each field gets a value the test expects to differ from its parameter, before any editor
    // exists, so opening must push every one of them out.
    auto& f = processor->params;
    f.ismu4 = true;
    f.eff5 = true;
    f.isRev = true;
    f.isHi = true;
    f.vol3 = 0.3f;
    f.pit2 = 3;
    f.pann5 = 0.25f;
    f.level = 0.5f;
    f.high = 2000.0f;
    f.notch = 500.0f;
    f.rev = 0.1f;

    // Parameter values before opening; slider-backed rows are expected to still hold these right
    // after the editor is built.
    std::map<std::string, float> before;

    for (const auto& row : rows)
        before[row.id] = parameterValue (row.id);

    ParameterChanges changes;
    processor->addListener (&changes);

    openEditor();

    // Switches hand their state on at once, sliders with their asynchronous
    // notification.
    // The parameters keep their values normalised, so large ones come back
    // with a little rounding.
    const auto tolerance = [] (float v) { return 1.0e-5f * juce::jmax (1.0f, std::abs (v)); };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // For sliders the expected value is the pre-opening parameter value; the tolerance scales
        // with size, so 2000 allows 0.02 and 0.3 allows 1e-5.
        const auto expected = row.isSwitch ? row.value : before[row.id];
        EXPECT_NEAR (parameterValue (row.id), expected, tolerance (expected));
    }

    // Delivers the sliders' queued notifications, after which the parameters are expected to carry
    // the field values.
    pumpMessages();
    processor->removeListener (&changes);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        EXPECT_NEAR (parameterValue (row.id), row.value, tolerance (row.value));
        EXPECT_NEAR (field (row.id), row.value, tolerance (row.value));
    }

    // Only the parameters whose fields differed were changed.
    std::set<int> changedIndices (changes.changed.begin(), changes.changed.end());
    std::set<int> expectedIndices;

    // Sets compare distinct indices only, so a parameter notified several times still counts once,
    // but any parameter outside the rows makes the sets differ.
    for (const auto& row : rows)
        expectedIndices.insert (parameter (row.id).getParameterIndex());

    EXPECT_EQ (changedIndices, expectedIndices);
}

// Moving one track's pan must rewrite every track's volume, pitch and pan field and the master
// level from its control, yet leave the three effect amounts as they were.
TEST_F (EditorSyncTest, MovingTrackOnesPanKnobRewritesTheTrackAndMasterFieldsOnly)
{
    auto& e = openEditor();
    pumpMessages();

    // Fields that no longer match their controls, so the rewrite shows.
    auto& f = processor->params;
    f.vol2 = 0.11f;
    f.vol8 = 0.12f;
    f.level = 0.13f;
    f.pit4 = 5;
    f.pit8 = -3;
    f.pann5 = 0.9f;
    f.pann8 = 0.1f;
    f.high = 5000.0f;
    f.notch = 2000.0f;
    f.rev = 0.2f;

    // Sync notification runs the listeners before setValue returns, so the fields can be checked
    // without pumping.
    e.pannSliders[0].setValue (0.25, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (f.pann1.load(), 0.25f);
    EXPECT_NEAR (parameterValue ("pan1"), 0.25f, 1.0e-6f);

    EXPECT_FLOAT_EQ (f.vol2.load(), (float) e.volSliders[1].getValue());
    EXPECT_FLOAT_EQ (f.vol8.load(), (float) e.volSliders[7].getValue());
    EXPECT_FLOAT_EQ (f.level.load(), (float) e.levelSlider.getValue());
    EXPECT_EQ (f.pit4.load(), (int) e.pitSliders[3].getValue());
    EXPECT_EQ (f.pit8.load(), (int) e.pitSliders[7].getValue());
    EXPECT_FLOAT_EQ (f.pann5.load(), (float) e.pannSliders[4].getValue());
    EXPECT_FLOAT_EQ (f.pann8.load(), (float) e.pannSliders[7].getValue());
    // Since vol2 must equal its fader, this also pins the fader at 0.8 after opening.
    EXPECT_FLOAT_EQ (f.vol2.load(), 0.8f);

    // The effect amounts keep the values written above: a track control does not rewrite them.
    EXPECT_FLOAT_EQ (f.high.load(), 5000.0f);
    EXPECT_FLOAT_EQ (f.notch.load(), 2000.0f);
    EXPECT_FLOAT_EQ (f.rev.load(), 0.2f);
}

TEST_F (EditorSyncTest, EachEffectKnobSetsOnlyItsOwnAmount)
{
    auto& e = openEditor();
    pumpMessages();

    struct Row { juce::Slider& knob; const char* id; double value; };

    const Row rows[] { { e.highSlider, "high", 4000.0 }, { e.notchSlider, "notch", 1500.0 }, { e.revSlider, "reverb", 0.25 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);

        // Reset on each pass so the previous row's knob write cannot leak into this row's
        // comparison; vol6 is set apart from its fader to show the track fields still get
        // rewritten.
        processor->params.high = 123.0f;
        processor->params.notch = 234.0f;
        processor->params.rev = 0.01f;
        processor->params.vol6 = 0.05f;

        row.knob.setValue (row.value, juce::sendNotificationSync);

        // The moved knob's field takes the new value; the other two keep their reset values
        // exactly.
        for (const auto& [id, untouched] : { std::pair<std::string, float> { "high", 123.0f }, { "notch", 234.0f }, { "reverb", 0.01f } })
            EXPECT_FLOAT_EQ (field (id), id == row.id ? (float) row.value : untouched) << id;

        EXPECT_FLOAT_EQ (processor->params.vol6.load(), (float) e.volSliders[5].getValue());
    }
}

TEST_F (EditorSyncTest, TheEditorItselfCopiesEverySliderIntoTheFields)
{
    auto& e = openEditor();
    pumpMessages();

    // Without the attachments only the editor's own callback writes fields.
    processor->params.detachControls();

    for (auto* slider : allSliders (e))
    {
        SCOPED_TRACE (e.getIndexOfChildComponent (slider));

        // A field the moved slider does not own, set apart from its control.
        auto& canary = slider == &e.levelSlider ? processor->params.vol1 : processor->params.level;
        auto& canaryControl = slider == &e.levelSlider ? e.volSliders[0] : e.levelSlider;
        // The canary is 0.07 off its control, so the check below passes only if moving this slider
        // made the editor rewrite the canary from its control; level serves unless the level
        // slider itself moves, when track 1's volume does.
        canary = (float) canaryControl.getValue() + 0.07f;

        // Three quarters of the slider's range, e.g. 0.75 on a 0..1 slider; the slider may round
        // it to its step.
        const auto target = slider->getMinimum() + (slider->getMaximum() - slider->getMinimum()) * 0.75;
        slider->setValue (target, juce::sendNotificationSync);

        EXPECT_FLOAT_EQ (canary.load(), (float) canaryControl.getValue());
    }

    EXPECT_FLOAT_EQ (processor->params.high.load(), (float) e.highSlider.getValue());
    EXPECT_FLOAT_EQ (processor->params.notch.load(), (float) e.notchSlider.getValue());
    EXPECT_FLOAT_EQ (processor->params.rev.load(), (float) e.revSlider.getValue());
    EXPECT_EQ (processor->params.pit6.load(), (int) e.pitSliders[5].getValue());
    // Pitch slider 6's pass left it at 75% of its range, which the test expects to land on 3 after
    // the slider's stepping.
    EXPECT_EQ (processor->params.pit6.load(), 3);
}

TEST_F (EditorSyncTest, TheEditorItselfCopiesEverySwitchIntoItsFieldAlone)
{
    auto& e = openEditor();
    // With the attachments gone, any field change must come from the editor's own button handling,
    // and with no pump it must happen within setToggleState itself.
    processor->params.detachControls();

    for (const auto& [button, id] : allSwitches (e))
    {
        SCOPED_TRACE (id);

        for (const bool state : { true, false })
        {
            auto before = readFields();
            button->setToggleState (state, juce::sendNotification);

            // Only the toggled switch's entry is changed in the expected snapshot, so the
            // whole-vector comparison also proves no other field moved.
            for (auto& [name, value] : before)
                if (name == id)
                    value = state ? 1.0f : 0.0f;

            EXPECT_EQ (readFields(), before);
        }
    }
}

TEST_F (EditorSyncTest, AMuteClickTogglesTheTracksMute)
{
    auto& e = openEditor();

    // triggerClick posts its click, so the pump is needed before the toggle state or the field can
    // change.
    e.muteButtons[2].triggerClick();
    pumpMessages();

    EXPECT_TRUE (e.muteButtons[2].getToggleState());
    EXPECT_TRUE (processor->params.ismu3.load());
    EXPECT_FLOAT_EQ (parameterValue ("ismu3"), 1.0f);
    EXPECT_FALSE (processor->params.ismu2.load());
    EXPECT_FALSE (processor->params.ismu4.load());

    // A second click toggles it back off, clearing both field and parameter.
    e.muteButtons[2].triggerClick();
    pumpMessages();

    EXPECT_FALSE (processor->params.ismu3.load());
    EXPECT_FLOAT_EQ (parameterValue ("ismu3"), 0.0f);
}

TEST_F (EditorSyncTest, OtherButtonsChangeNoField)
{
    auto& e = openEditor();
    pumpMessages();

    // Fields apart from their controls, so a stray copy would show.
    processor->params.ismu1 = true;
    processor->params.isRev = true;
    processor->params.vol4 = 0.2f;

    std::vector<juce::Button*> others { &e.saveKitButton, &e.factoryKitButton, &e.userKitButton, &e.deleteKitButton,
                                        &e.cancelButton, &e.saveButton, &e.confirmDeleteButton };

    for (int t = 0; t < 8; ++t)
        for (auto* b : { (juce::Button*) &e.loadButtons[t], (juce::Button*) &e.noteButtons[t], (juce::Button*) &processor->trackButtons[t] })
            others.push_back (b);

    const auto before = readFields();

    for (auto* button : others)
    {
        // Calls the editor's listener directly and synchronously, without the button's own click
        // handling; each call must leave every field as before.
        e.buttonClicked (button);
        EXPECT_EQ (readFields(), before) << button->getButtonText();
    }
}

TEST_F (EditorSyncTest, AParameterSetThroughTheTreeMovesItsControlAndItsField)
{
    auto& e = openEditor();
    pumpMessages();

    struct Row { const char* id; float value; std::function<double()> control; };

    const Row rows[] {
        { "vol4",   0.3f,   [&] { return e.volSliders[3].getValue(); } },
        { "pitch7", -5.0f,  [&] { return e.pitSliders[6].getValue(); } },
        { "pan2",   0.75f,  [&] { return e.pannSliders[1].getValue(); } },
        { "level",  0.6f,   [&] { return e.levelSlider.getValue(); } },
        { "notch",  800.0f, [&] { return e.notchSlider.getValue(); } },
        { "hpf",    1.0f,   [&] { return e.isHiButton.getToggleState() ? 1.0 : 0.0; } },
        { "ismu8",  1.0f,   [&] { return e.muteButtons[7].getToggleState() ? 1.0 : 0.0; } },
        { "ef6",    1.0f,   [&] { return e.effButtons[3].getToggleState() ? 1.0 : 0.0; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // Both the control and the field are expected to follow at once, with no pump; the
        // tolerance scales with size, so notch 800 allows 0.008.
        setParameter (row.id, row.value);

        const auto tolerance = 1.0e-5f * juce::jmax (1.0f, std::abs (row.value));
        EXPECT_NEAR (row.control(), row.value, tolerance);
        EXPECT_NEAR (field (row.id), row.value, tolerance);
    }

    // The slider moved with notification, so the editor also rewrote the
    // other track fields from their controls.
    processor->params.vol6 = 0.01f;
    // Moving vol4 through its parameter moves its fader with notification, and the editor then
    // rewrites vol6 from its fader, undoing the 0.01 set above.
    setParameter ("vol4", 0.35f);
    EXPECT_FLOAT_EQ (processor->params.vol6.load(), (float) e.volSliders[5].getValue());
}

TEST_F (EditorSyncTest, FadersAndTheMasterKnobShowTheirValueInsideTheEditorWhileDragged)
{
    auto& e = openEditor();

    for (auto* slider : { &e.volSliders[1], &e.levelSlider })
    {
        const auto centre = slider->getLocalBounds().getCentre().toFloat();
        // Events go straight to the slider; the popup is checked while the press is held, and
        // mouseUp releases it before the next slider is pressed.
        slider->mouseDown (mouseAt (*slider, centre));

        auto* popup = slider->getCurrentPopupDisplay();
        ASSERT_NE (popup, nullptr);
        // The value popup must be a child of the editor, not a window of its own.
        EXPECT_EQ (popup->getParentComponent(), &e);

        slider->mouseUp (mouseAt (*slider, centre));
    }

    // The knobs without a suffix show nothing.
    const auto centre = e.pitSliders[0].getLocalBounds().getCentre().toFloat();
    e.pitSliders[0].mouseDown (mouseAt (e.pitSliders[0], centre));
    EXPECT_EQ (e.pitSliders[0].getCurrentPopupDisplay(), nullptr);
    e.pitSliders[0].mouseUp (mouseAt (e.pitSliders[0], centre));

    // Hovering shows nothing either.
    e.volSliders[2].mouseEnter (mouseAt (e.volSliders[2], {}));
    e.volSliders[2].mouseMove (mouseAt (e.volSliders[2], { 5.0f, 5.0f }));
    EXPECT_EQ (e.volSliders[2].getCurrentPopupDisplay(), nullptr);
}

TEST_F (EditorSyncTest, ClosingAndReopeningGivesWorkingControlsAndKeepsTheEnginePieces)
{
    processor->kitLabel.setText ("Roda", juce::sendNotification);
    openEditor();
    // These are changed while the editor is open, so reopening must not reset them.
    processor->kitNameEditor.setText ("Minha roda");
    processor->trackButtons[3].setButtonText ("Conga1");
    processor->trackInst[3] = "Conga1";

    closeEditor();

    // Closing must drop every parameter attachment and take the processor-owned components out of
    // the editor, leaving no click callback on the track buttons.
    EXPECT_EQ (processor->params.getNumAttachments(), 0);
    EXPECT_EQ (processor->kitLabel.getParentComponent(), nullptr);
    EXPECT_EQ (processor->trackNameLabel.getParentComponent(), nullptr);
    EXPECT_EQ (processor->kitNameEditor.getParentComponent(), nullptr);

    for (auto& button : processor->trackButtons)
    {
        EXPECT_EQ (button.getParentComponent(), nullptr);
        EXPECT_TRUE (button.onClick == nullptr);
    }

    auto& e = openEditor();
    pumpMessages();

    EXPECT_EQ (processor->kitLabel.getText(), "Roda");
    EXPECT_EQ (processor->kitNameEditor.getText(), "Minha roda");
    EXPECT_EQ (processor->kitLabel.getParentComponent(), &e);
    EXPECT_EQ (processor->kitNameEditor.getParentComponent(), &e);

    for (int t = 0; t < 8; ++t)
    {
        // The reopened editor labels each track button from the processor's trackInst, so track 4
        // reads Conga1.
        EXPECT_EQ (processor->trackButtons[t].getButtonText(), processor->trackInst[t]);
        EXPECT_EQ (processor->trackButtons[t].getParentComponent(), &e);
    }

    EXPECT_EQ (processor->trackButtons[3].getButtonText(), "Conga1");

    // The new controls are bound again, in both directions.
    e.volSliders[0].setValue (0.4, juce::sendNotificationSync);
    EXPECT_NEAR (parameterValue ("vol1"), 0.4f, 1.0e-6f);
    EXPECT_NEAR (processor->params.vol1.load(), 0.4f, 1.0e-6f);

    setParameter ("pitch3", 4.0f);
    EXPECT_DOUBLE_EQ (e.pitSliders[2].getValue(), 4.0);

    e.muteButtons[5].triggerClick();
    pumpMessages();
    EXPECT_TRUE (processor->params.ismu6.load());

    // And the instrument buttons audition through the new editor.
    HeardNotes heard;
    processor->keyboardState.addListener (&heard);
    processor->trackButtons[0].triggerClick();
    pumpMessages();
    processor->keyboardState.removeListener (&heard);

    ASSERT_EQ (heard.notes.size(), 1u);
    // Exactly one note-on: channel 1, note 36, from the first track's button.
    EXPECT_EQ (heard.notes[0], std::make_pair (1, 36));
}

TEST_F (EditorSyncTest, EveryParameterMovesItsOwnControlAndNoOther)
{
    auto& e = openEditor();
    pumpMessages();

    // Every control of the editor with the parameter it shows.
    std::vector<std::pair<juce::Component*, juce::String>> controls
    {
        { &e.levelSlider, "level" }, { &e.highSlider, "high" }, { &e.notchSlider, "notch" }, { &e.revSlider, "reverb" },
        { &e.isHiButton, "hpf" }, { &e.isNoButton, "lpf" }, { &e.isRevButton, "rev" },
    };

    for (int t = 0; t < 8; ++t)
    {
        const juce::String track (t + 1);
        controls.push_back ({ &e.pitSliders[t], "pitch" + track });
        controls.push_back ({ &e.pannSliders[t], "pan" + track });
        controls.push_back ({ &e.volSliders[t], "vol" + track });
        controls.push_back ({ &e.muteButtons[t], "ismu" + track });
    }

    for (int i = 0; i < 4; ++i)
        controls.push_back ({ &e.effButtons[i], "ef" + juce::String (i + 3) });

    // One control per parameter, so no parameter goes unchecked.
    ASSERT_EQ (controls.size(), (size_t) PluginParameters::numParameters);

    // Sliders report their value; every other control in the list is a button and reports 1 or 0.
    auto readControl = [] (juce::Component* c)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (c))
            return slider->getValue();

        return static_cast<juce::Button*> (c)->getToggleState() ? 1.0 : 0.0;
    };

    for (const auto& [moved, id] : controls)
    {
        SCOPED_TRACE (id);
        auto& p = parameter (id);

        std::vector<double> before;

        for (const auto& control : controls)
            before.push_back (readControl (control.first));

        // Picks a normalized value on the far side of 0.5 from the default, e.g. a default of 0
        // gives 0.75, so the parameter must move.
        p.setValueNotifyingHost (p.getDefaultValue() < 0.5f ? 0.75f : 0.25f);
        const auto value = parameterValue (id);
        ASSERT_NE (value, p.convertFrom0to1 (p.getDefaultValue()));

        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto now = readControl (controls[i].first);

            if (controls[i].first == moved)
            {
                // A slider shows the value on its own step.
                const auto* slider = dynamic_cast<juce::Slider*> (moved);
                const auto step = slider != nullptr ? slider->getInterval() : 0.0;
                // A slider may round to its interval, so the tolerance is that step or 1e-4 of the
                // value, whichever is larger; buttons use a step of 0.
                EXPECT_NEAR (now, value, juce::jmax (step, 1.0e-4 * juce::jmax (1.0, std::abs ((double) value))));
                EXPECT_NE (now, before[i]) << "did not move";
            }
            else
                EXPECT_EQ (now, before[i]) << controls[i].second << " moved too";
        }

        // Back to the default, so the next parameter starts from a state in which only its own
        // move differs.
        p.setValueNotifyingHost (p.getDefaultValue());
    }
}
