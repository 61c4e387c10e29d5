#include "PluginEditor.h"

namespace
{
    constexpr int numSlots = MultiOutSynth::numKitSlots;
    constexpr int numTracks = MultiOutSynth::numTracks;
}

//==============================================================================
void NewProject2AudioProcessorEditor::applyFactoryKit()
{
    auto& p = processorRef;

    // Every style gives the same kit: the styles name rhythms, not sounds.
    if (showMenu (p.styleMenu) == 0)
        return;

    for (int t = 0; t < numTracks; ++t)
        p.trackInst[t] = MultiOutSynth::defaultKitKeys[t];

    p.trackPlay();
    p.kitLabel.setText ("Samba Lento", juce::sendNotification);
}

void NewProject2AudioProcessorEditor::applyUserKit()
{
    auto& p = processorRef;
    p.retrievePop();
    p.retrieveKit();

    const int chosen = showMenu (p.kitMenu);
    p.kitChoice = chosen;

    if (chosen < 1 || chosen > numSlots)
        return;

    const int k = chosen - 1;
    auto& store = *p.settings.getUserSettings();

    for (int t = 0; t < numTracks; ++t)
    {
        p.trackInst[t] = store.getValue (MultiOutSynth::kitInstKey (k, t), p.kitInst[k][t]);
        p.setTrackNote (t, p.readStoredInt (MultiOutSynth::kitNoteKey (k, t), p.kitNote[k][t]));
    }

    p.trackPlay();
    p.kitLabel.setText (p.kitNames[k], juce::sendNotification);
}

//==============================================================================
void NewProject2AudioProcessorEditor::saveKit()
{
    auto& p = processorRef;
    auto& store = *p.settings.getUserSettings();

    // The kit of a save that did not reach the disk is already in the store:
    // pressing the button again writes it again, under the name now typed,
    // rather than adding a copy of it.
    if (unsavedKitSlot >= 0)
    {
        p.kitNames[unsavedKitSlot] = typedKitName();
        store.setValue (MultiOutSynth::kitNameKey (unsavedKitSlot), p.kitNames[unsavedKitSlot]);
        finishKitSave();
        return;
    }

    p.retrievePop();
    p.retrieveKit();

    // A count below zero means no kits: the new one takes the first slot.
    const int slot = juce::jmax (0, p.readStoredInt ("popnum", 0));

    if (slot >= numSlots)
    {
        // Ten kits already: nothing is overwritten. The button says why in
        // words that fit it, and the typed name stays in its field, so the
        // user can cancel, delete a kit and come back to it.
        saveButton.setButtonText ("Kits full");
        return;
    }

    p.kitNames[slot] = typedKitName();
    store.setValue ("popnum", slot + 1);

    for (int t = 0; t < numTracks; ++t)
    {
        p.kitInst[slot][t] = p.trackInst[t];
        p.kitNote[slot][t] = p.trackNotes[t];
    }

    writeKitSlots();

    for (int k = 0; k < numSlots; ++k)
        store.setValue (MultiOutSynth::kitNameKey (k), p.kitNames[k]);

    unsavedKitSlot = slot;
    finishKitSave();
}

void NewProject2AudioProcessorEditor::finishKitSave()
{
    if (! processorRef.saveUserKits())
    {
        // The kit stays in memory and goes to the disk with the next write
        // that succeeds, or at exit; the typed name stays for another try.
        saveButton.setButtonText ("Not saved");
        return;
    }

    unsavedKitSlot = -1;
    saveButton.setButtonText ("Save");
    processorRef.kitNameEditor.setVisible (false);
    cancelButton.setVisible (false);
    saveButton.setVisible (false);
    saveKitButton.setVisible (true);
    deleteKitButton.setVisible (true);
}

juce::String NewProject2AudioProcessorEditor::typedKitName() const
{
    // Pasted text is not held to the field's own limit.
    return processorRef.kitNameEditor.getText().substring (0, MultiOutSynth::maxKitNameLength);
}

void NewProject2AudioProcessorEditor::deleteKit()
{
    auto& p = processorRef;
    p.retrievePop();

    if (p.kitMenu.getNumItems() == 0)
        return;

    p.retrieveKit();

    const int chosen = showMenu (p.kitMenu);
    p.kitChoice = chosen;

    auto& store = *p.settings.getUserSettings();
    confirmDeleteButton.setButtonText ("Delete?");

    if (chosen >= 1 && chosen <= numSlots && p.readStoredInt ("popnum", 0) > 0)
    {
        const int d = chosen - 1;

        for (int k = d; k < numSlots - 1; ++k)
            p.kitNames[k] = p.kitNames[k + 1];

        p.kitNames[numSlots - 1] = {};

        for (int k = 0; k < numSlots; ++k)
            store.setValue (MultiOutSynth::kitNameKey (k), p.kitNames[k]);

        for (int k = d; k < numSlots - 1; ++k)
        {
            for (int t = 0; t < numTracks; ++t)
            {
                p.kitInst[k][t] = p.kitInst[k + 1][t];
                p.kitNote[k][t] = p.kitNote[k + 1][t];
            }
        }

        for (int t = 0; t < numTracks; ++t)
        {
            p.kitInst[numSlots - 1][t] = {};
            p.kitNote[numSlots - 1][t] = p.defaultNotes[t];
        }

        writeKitSlots();

        const int count = p.readStoredInt ("popnum", 0);

        if (count > 0)
            store.setValue ("popnum", count - 1);

        // The kit is gone from the menus of this run either way; the button
        // says when the file still holds it.
        if (! p.saveUserKits())
            confirmDeleteButton.setButtonText ("Not saved");
    }

    confirmDeleteButton.setVisible (true);
    deleteKitButton.setVisible (false);
    saveKitButton.setVisible (false);
    cancelButton.setVisible (true);
}

void NewProject2AudioProcessorEditor::writeKitSlots()
{
    auto& p = processorRef;
    auto& store = *p.settings.getUserSettings();

    for (int k = 0; k < numSlots; ++k)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            store.setValue (MultiOutSynth::kitInstKey (k, t), p.kitInst[k][t]);
            store.setValue (MultiOutSynth::kitNoteKey (k, t), p.kitNote[k][t]);
        }
    }
}
