/*
 * Checks that the editor binds its controls to the processor's parameters through attachments
 * counted by processor->params. There are exactly PluginParameters::numParameters of them while an
 * editor exists, and none once it is destroyed. The first test opens and closes an editor twice so
 * that attachments cannot pile up across editors. The second sets parameters before any editor
 * exists, attaches the same controls again, and checks the count, the values the controls show and
 * the values stored afterwards.
 */
#include "helpers/ProcessorFixture.h"
#include "PluginEditor.h"

//==============================================================================
using EditorAttachmentTest = ProcessorFixture;

TEST_F (EditorAttachmentTest, OneSetOfAttachmentsWhileAnEditorLives)
{
    EXPECT_EQ (processor->params.getNumAttachments(), 0);

    // Two rounds show that the count returns to zero after each editor, so a second editor starts
    // from the same state as the first.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        ASSERT_NE (dynamic_cast<NewProject2AudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_EQ (editor->getWidth(), 720);
        EXPECT_EQ (editor->getHeight(), 480);
        EXPECT_EQ (processor->params.getNumAttachments(), PluginParameters::numParameters);

        editor.reset();
        EXPECT_EQ (processor->params.getNumAttachments(), 0);
    }
}

TEST_F (EditorAttachmentTest, AttachingTwiceKeepsOneSetAndTheValues)
{
    setParameter ("vol3", 0.25f);
    setParameter ("ismu2", 1.0f);
    setParameter ("pitch5", -4.0f);

    auto editor = std::make_unique<NewProject2AudioProcessorEditor> (*processor);
    auto& e = *editor;

    // The controls of an editor that already exists are attached a second time; the count below
    // must still equal one set, not two.
    processor->params.attachControls (e.levelSlider,
                                      e.pitSliders[0], e.pitSliders[1], e.pitSliders[2], e.pitSliders[3],
                                      e.pitSliders[4], e.pitSliders[5], e.pitSliders[6], e.pitSliders[7],
                                      e.pannSliders[0], e.pannSliders[1], e.pannSliders[2], e.pannSliders[3],
                                      e.pannSliders[4], e.pannSliders[5], e.pannSliders[6], e.pannSliders[7],
                                      e.highSlider, e.notchSlider, e.revSlider,
                                      e.effButtons[0], e.effButtons[1], e.effButtons[2], e.effButtons[3],
                                      e.isHiButton, e.isNoButton, e.isRevButton,
                                      e.volSliders[0], e.volSliders[1], e.volSliders[2], e.volSliders[3],
                                      e.volSliders[4], e.volSliders[5], e.volSliders[6], e.volSliders[7],
                                      e.muteButtons[0], e.muteButtons[1], e.muteButtons[2], e.muteButtons[3],
                                      e.muteButtons[4], e.muteButtons[5], e.muteButtons[6], e.muteButtons[7]);

    EXPECT_EQ (processor->params.getNumAttachments(), PluginParameters::numParameters);

    // The attachments bind each control to its own parameter.
    EXPECT_NEAR (e.volSliders[2].getValue(), 0.25, 1.0e-6);
    EXPECT_TRUE (e.muteButtons[1].getToggleState());
    EXPECT_NEAR (e.pitSliders[4].getValue(), -4.0, 1.0e-6);

    editor.reset();
    EXPECT_EQ (processor->params.getNumAttachments(), 0);

    // Destroying the editor must not write its controls' state back over the parameters, and the
    // atomic copies in params must match, with the pitch held as the integer -4.
    EXPECT_NEAR (parameterValue ("vol3"), 0.25f, 1.0e-6f);
    EXPECT_NEAR (parameterValue ("ismu2"), 1.0f, 1.0e-6f);
    EXPECT_NEAR (parameterValue ("pitch5"), -4.0f, 1.0e-6f);
    EXPECT_NEAR (processor->params.vol3.load(), 0.25f, 1.0e-6f);
    EXPECT_TRUE (processor->params.ismu2.load());
    EXPECT_EQ (processor->params.pit5.load(), -4);
}
