/*
 * Drives the editor's track controls as a user would, through ActionFixture's clicks and its
 * scripted menu answers, and then checks the processor's track state. Instrument buttons queue
 * note-ons in processor->keyboardState, and takeQueuedEvents drains them. Note buttons show
 * noteMenu and set trackNotes, playNotes and the track's sound. Load buttons show instMenu, where
 * only one item brings in an embedded recording. The processor's noteTrack and waveTrack count
 * tracks from one, while the arrays are indexed from zero.
 */
#include "KitStoreHelpers.h"
#include "Images.h"

namespace
{
    /** The note-ons queued in the keyboard state since the last block, taken out. */
    std::vector<juce::MidiMessage> takeQueuedEvents (MultiOutSynth& p)
    {
        juce::MidiBuffer buffer;
        // Passing true injects the events queued by the clicks into this buffer and removes them
        // from the keyboard state, so each call returns only what arrived since the previous call.
        p.keyboardState.processNextMidiBuffer (buffer, 0, 512, true);

        std::vector<juce::MidiMessage> events;

        for (const auto metadata : buffer)
            events.push_back (metadata.getMessage());

        return events;
    }
}

//==============================================================================
using TrackActionsTest = ActionFixture;

TEST_F (TrackActionsTest, AnInstrumentButtonQueuesOneNoteOnAndTheNextBlockSounds)
{
    openActionEditor();
    click (processor->trackButtons[2]);

    auto events = takeQueuedEvents (*processor);
    ASSERT_EQ (events.size(), (size_t) 1);
    EXPECT_TRUE (events[0].isNoteOn());
    // Track button 2 is the third track; its click sends note 40 with velocity 25 on channel 1.
    EXPECT_EQ (events[0].getChannel(), 1);
    EXPECT_EQ (events[0].getNoteNumber(), 40);
    EXPECT_EQ (events[0].getVelocity(), 25);

    // Two clicks, two note-ons, and never a note-off.
    click (processor->trackButtons[2]);
    click (processor->trackButtons[2]);
    events = takeQueuedEvents (*processor);
    ASSERT_EQ (events.size(), (size_t) 2);
    EXPECT_TRUE (events[0].isNoteOn() && events[1].isNoteOn());

    click (processor->trackButtons[2]);
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    // The block receives an empty MidiBuffer, so the sound on both channels within one 512-sample
    // block can only come from the note queued by the click.
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.01f);
    EXPECT_GT (block.getMagnitude (1, 0, 512), 0.01f);
}

TEST_F (TrackActionsTest, ANoteChosenForATrackIsWhatItsAuditionPlays)
{
    openActionEditor();
    // The item ids come from noteMenu; the table below shows that id 2 gives note 36.
    answerMenus ({ 2 });                       // "C1"
    click (editor->noteButtons[2]);

    ASSERT_EQ (shownMenus.size(), (size_t) 1);
    EXPECT_EQ (shownMenus[0], &processor->noteMenu);
    EXPECT_EQ (processor->trackNotes[2], 36);
    EXPECT_EQ (processor->playNotes[2], 36);

    click (processor->trackButtons[2]);
    const auto events = takeQueuedEvents (*processor);
    ASSERT_EQ (events.size(), (size_t) 1);
    EXPECT_EQ (events[0].getNoteNumber(), 36);
}

TEST_F (TrackActionsTest, NoteMenuChoices)
{
    struct Case { int track; int choice; int expectedNote; };

    // From these cases, every item from 2 upwards gives note id + 34, for example 49 + 34 = 83,
    // while item 1 restores the track's default note: 48 for track 8 and 41 for track 4.
    const Case cases[] =
    {
        { 8, 49, 83 },     // "B5"
        { 8, 11, 45 },     // "A2"
        { 8, 1, 48 },      // "Default"
        { 4, 30, 64 },
        { 4, 1, 41 },      // "Default" brings the default back
        { 1, 2, 36 },
    };

    openActionEditor();

    for (const auto& c : cases)
    {
        answerMenus ({ c.choice });
        click (editor->noteButtons[c.track - 1]);

        // The track is one-based here, so noteButtons[7] sets noteTrack to 8.
        EXPECT_EQ (processor->noteTrack, c.track);
        EXPECT_EQ (processor->trackNotes[c.track - 1], c.expectedNote) << "track " << c.track << " item " << c.choice;
        EXPECT_EQ (processor->playNotes[c.track - 1], c.expectedNote);
        EXPECT_TRUE (processor->synths[c.track - 1].getSound (0)->appliesToNote (c.expectedNote));
    }
}

TEST_F (TrackActionsTest, ADismissedNoteMenuChangesNoNote)
{
    openActionEditor();
    std::vector<int> before (std::begin (processor->trackNotes), std::end (processor->trackNotes));
    const auto* soundBefore = processor->sounds[5].get();

    answerMenus ({ 0 });
    click (editor->noteButtons[5]);

    EXPECT_EQ (std::vector<int> (std::begin (processor->trackNotes), std::end (processor->trackNotes)), before);
    EXPECT_EQ (processor->sounds[5].get(), soundBefore);
    // An answer of 0 is a dismissed menu; the notes and the sound stay as they were, but the
    // clicked track is still recorded.
    EXPECT_EQ (processor->noteTrack, 6);
}

TEST_F (TrackActionsTest, OnlyTheSurdoItemLoadsARecording)
{
    openActionEditor();

    answerMenus ({ 12 });
    click (editor->loadButtons[4]);

    ASSERT_EQ (shownMenus.size(), (size_t) 1);
    EXPECT_EQ (shownMenus[0], &processor->instMenu);
    EXPECT_EQ (processor->trackInst[4], "Surdo");
    EXPECT_EQ (processor->trackButtons[4].getButtonText(), "Surdo");
    EXPECT_EQ (processor->waveData[4], (const void*) Images::surdo_wav);
    EXPECT_EQ (processor->waveSize[4], Images::surdo_wavSize);
    EXPECT_EQ (processor->trackNotes[4], 43);
    EXPECT_EQ (processor->waveTrack, 5);

    // Each of these answers, including the dismissal 0, must leave track 2 as it is, so only
    // waveTrack changes.
    for (int ignoredItem : { 11, 13, 81, 0, 791 })
    {
        const auto* soundBefore = processor->sounds[1].get();
        const auto* dataBefore = processor->waveData[1];
        // The name is reset on every pass so that a write by any single item shows up.
        processor->customWaveName = "Untouched";

        answerMenus ({ ignoredItem });
        click (editor->loadButtons[1]);

        EXPECT_EQ (processor->waveTrack, 2);
        EXPECT_EQ (processor->trackInst[1], "Bdrum") << ignoredItem;
        EXPECT_EQ (processor->waveData[1], dataBefore);
        EXPECT_EQ (processor->sounds[1].get(), soundBefore);
        EXPECT_EQ (processor->customWaveName, "Untouched");
    }
}
