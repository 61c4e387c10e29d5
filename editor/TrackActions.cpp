#include "PluginEditor.h"
#include "Images.h"

namespace
{
    // Menu ids the track actions act on.
    constexpr int surdoItemId = 12;
    constexpr int defaultNoteItemId = 1;
    constexpr int firstNoteItemId = 2;
    constexpr int lastNoteItemId = 49;
    constexpr int noteItemOffset = 34;    // item 2 is note 36 ("C1")
}

//==============================================================================
void NewProject2AudioProcessorEditor::pickInstrument (int track)
{
    auto& p = processorRef;
    p.waveTrack = track;

    // Only the surdo has ever been loadable from this menu; every other item
    // is there to be seen and leaves the track as it is.
    if (showMenu (p.instMenu) != surdoItemId)
        return;

    p.customWaveName = "Surdo";
    p.customWaveData = Images::surdo_wav;
    p.customWaveSize = Images::surdo_wavSize;
    p.loadwave();
}

void NewProject2AudioProcessorEditor::pickNote (int track)
{
    auto& p = processorRef;
    p.noteTrack = track;

    const int chosen = showMenu (p.noteMenu);

    if (chosen == defaultNoteItemId)
    {
        if (! juce::isPositiveAndBelow (p.noteTrack - 1, MultiOutSynth::numTracks))
            return;

        p.noteChoice = p.defaultNotes[p.noteTrack - 1];
        p.changenote();
    }
    else if (chosen >= firstNoteItemId && chosen <= lastNoteItemId)
    {
        p.noteChoice = chosen + noteItemOffset;
        p.changenote();
    }
}

//==============================================================================
int NewProject2AudioProcessorEditor::showMenu (juce::PopupMenu& menu)
{
    return menuChooser != nullptr ? menuChooser (menu) : 0;
}
