/*
 * Checks the multi-output synth processor's fixed answers to the host: its name, MIDI flags, tail
 * and editor, its bus layout and the limits on adding and removing output buses, and its single
 * program that never changes. It also checks how track properties set a label, and the value that
 * each member holds right after construction.
 */
#include "helpers/ProcessorFixture.h"

//==============================================================================
using MultiOutSynthTest = ProcessorFixture;

// Fixed answers: no MIDI in or out, no tail, and an editor.
TEST_F (MultiOutSynthTest, PlainAnswers)
{
    EXPECT_EQ (processor->getName(), "Multi Out Synth PlugIn");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->hasEditor());
}

// The processor starts with no input bus and one enabled stereo output named "Output #1".
TEST_F (MultiOutSynthTest, OneStereoOutputAndNoInput)
{
    EXPECT_EQ (processor->getBusCount (true), 0);
    ASSERT_EQ (processor->getBusCount (false), 1);

    auto* bus = processor->getBus (false, 0);
    EXPECT_EQ (bus->getName(), "Output #1");
    EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (bus->isEnabled());
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
}

// Input buses can never be added or removed, and output buses stay between 1 and 16.
TEST_F (MultiOutSynthTest, BusRules)
{
    EXPECT_FALSE (processor->canAddBus (true));
    EXPECT_FALSE (processor->canRemoveBus (true));
    EXPECT_FALSE (processor->addBus (true));

    // One bus: more may come, none may go.
    EXPECT_TRUE (processor->canAddBus (false));
    EXPECT_FALSE (processor->canRemoveBus (false));
    EXPECT_FALSE (processor->removeBus (false));

    // Growing to 15 lets the next checks see both adding and removing allowed inside the range
    // before the limit is reached.
    while (processor->getBusCount (false) < 15)
        ASSERT_TRUE (processor->addBus (false));

    EXPECT_TRUE (processor->canAddBus (false));
    EXPECT_TRUE (processor->canRemoveBus (false));
    ASSERT_TRUE (processor->addBus (false));

    // At 16 adding is refused, while removing is still allowed.
    EXPECT_EQ (processor->getBusCount (false), 16);
    EXPECT_FALSE (processor->canAddBus (false));
    EXPECT_FALSE (processor->addBus (false));
    EXPECT_TRUE (processor->canRemoveBus (false));

    // Shrinking back to one checks the lower limit again, this time coming from above.
    while (processor->getBusCount (false) > 1)
        ASSERT_TRUE (processor->removeBus (false));

    EXPECT_FALSE (processor->removeBus (false));
}

// There is a single program whose index stays 0 and whose name is empty for any index, even 7.
// Setting or renaming a program changes nothing.
TEST_F (MultiOutSynthTest, Programs)
{
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    processor->setCurrentProgram (3);
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_EQ (processor->getProgramName (7), "");

    processor->changeProgramName (0, "Renamed");
    EXPECT_EQ (processor->getProgramName (0), "");
}

// updateTrackProperties copies the host's track name into trackNameLabel, and an empty name clears
// the label instead of keeping the last one.
TEST_F (MultiOutSynthTest, TrackPropertiesNameTheTrackLabel)
{
    EXPECT_EQ (processor->trackNameLabel.getText(), "");

    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Percussion Bus";
    processor->updateTrackProperties (properties);
    EXPECT_EQ (processor->trackNameLabel.getText(), "Percussion Bus");

    properties.name = juce::String();
    processor->updateTrackProperties (properties);
    EXPECT_EQ (processor->trackNameLabel.getText(), "");
}

TEST_F (MultiOutSynthTest, StateAfterConstruction)
{
    // keys and notes hold eight entries each, so this test needs numTracks to be at most 8.
    const char* const keys[] { "Surdo", "Bdrum", "Tamb", "PanL", "PanHi", "Shaker", "Cuica1", "Cuica2" };
    const int notes[] { 36, 38, 40, 41, 43, 45, 47, 48 };

    // Each track starts with its instrument key, the same note as both current and default, a zero
    // pitch cache and three voices.
    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
    {
        EXPECT_EQ (processor->trackInst[t], juce::String (keys[t]));
        EXPECT_EQ (processor->trackNotes[t], notes[t]);
        EXPECT_EQ (processor->defaultNotes[t], notes[t]);
        EXPECT_EQ (processor->pitchCache[t], 0);
        EXPECT_EQ (processor->synths[t].getNumVoices(), 3);
    }

    // Every kit slot starts with no name and no instruments, and each track's note in it is that
    // track's default.
    for (int k = 0; k < MultiOutSynth::numKitSlots; ++k)
    {
        EXPECT_EQ (processor->kitNames[k], "");

        for (int t = 0; t < MultiOutSynth::numTracks; ++t)
        {
            EXPECT_EQ (processor->kitInst[k][t], "");
            EXPECT_EQ (processor->kitNote[k][t], notes[t]);
        }
    }

    // The kit label starts with the name of the first style, and the kit menu starts with no
    // items.
    EXPECT_EQ (processor->kitLabel.getText(), "Samba Lento");
    EXPECT_EQ (processor->kitMenu.getNumItems(), 0);
    EXPECT_EQ (processor->parameters.state.getType().toString(), "Zevo4");
    EXPECT_EQ (processor->params.getNumAttachments(), 0);

    // The reverb settings the processor holds after construction.
    EXPECT_FLOAT_EQ (processor->reverbParams.roomSize, 0.8f);
    EXPECT_FLOAT_EQ (processor->reverbParams.damping, 1.0f);
    EXPECT_FLOAT_EQ (processor->reverbParams.dryLevel, 0.7f);
    EXPECT_FLOAT_EQ (processor->reverbParams.wetLevel, 0.33f);
    EXPECT_FLOAT_EQ (processor->reverbParams.width, 1.0f);
    EXPECT_FLOAT_EQ (processor->reverbParams.freezeMode, 0.0f);

    // The format manager must know the "wav" extension and use WAV as its default format.
    EXPECT_NE (processor->formatManager.findFormatForFileExtension ("wav"), nullptr);
    EXPECT_EQ (processor->formatManager.getDefaultFormat()->getFormatName(), "WAV file");
}
