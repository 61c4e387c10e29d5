/*
 * Fills the processor's popup menus. The instrument menu gets six groups built from id/name tables
 * plus a "Load Custom" item, the style menu gets sixteen numbered styles, and the note menu gets a
 * default item and 48 named notes. buildMenus must run only once, before any menu is shown,
 * because every call adds all the items again.
 */
#include "MultiOutSynth.h"

namespace
{
    struct MenuItem
    {
        int id;
        const char* text;
    };

    // The ids are what the editor compares against, and the first digit
    // names the group, so a group that outgrew nine items went on with
    // longer ids rather than renumbering.
    const MenuItem bassDrumItems[] =
    {
        { 11, "BDrum" }, { 12, "Surdo" }, { 13, "Surdo2" }, { 14, "Alfaia" }, { 15, "BDIxexa" },
        { 16, "Zabumba1" }, { 17, "Zabumba2" }
    };

    const MenuItem snareItems[] =
    {
        { 21, "Snare" }, { 22, "Caixa" }, { 23, "CMaracatu" }, { 24, "Caixa L" }, { 25, "SDSamba" }
    };

    const MenuItem hatItems[] =
    {
        { 31, "HiHat" }, { 32, "OpenHiHat" }, { 33, "Crash" }, { 34, "HHBaiao" }, { 355, "HHHigh" },
        { 36, "HHIxexa" }, { 37, "Hat" }
    };

    const MenuItem woodItems[] =
    {
        { 41, "Clave" }, { 42, "Castanheira" }, { 43, "Cowguiro" }, { 44, "Guiro" }, { 45, "RecoReco" },
        { 46, "Cajon" }, { 47, "Cascara" }, { 48, "Madeira" }, { 49, "Cajon1" }, { 491, "Cajon2" },
        { 492, "Cajon3" }
    };

    const MenuItem shellItems[] =
    {
        { 51, "Tamborim" }, { 52, "Pandeiro1" }, { 53, "Pandeiro2" }, { 54, "Pandeiro Hi" },
        { 55, "PandeiroLow" }, { 56, "PandeiroLow2" }, { 57, "Cuica1" }, { 58, "Cuica2" },
        { 59, "Bongo1" }, { 510, "Bongo2" }, { 511, "Conga1" }, { 512, "Conga2" },
        { 513, "Aguidavi1" }, { 514, "Aguidavi2" }, { 515, "BongoHi" }, { 516, "PanCapoeira" }
    };

    const MenuItem extensionItems[] =
    {
        { 71, "Shaker" }, { 72, "Claps" }, { 73, "Repinique" }, { 74, "Triloop" }, { 75, "Agogo1" },
        { 76, "Agogo2" }, { 77, "Timbal" }, { 78, "Atabaque" }, { 79, "Agogo3" }, { 791, "Agogo4" },
        { 792, "AgogoIxe" }, { 793, "AgogoLow" }, { 794, "Apito1" }, { 795, "Apito2" },
        { 796, "Chocalho" }, { 797, "Clap2" }
    };

    const char* const styleNames[] =
    {
        "Samba Lento", "Samba", "Samba PA", "Samba Reggae", "Batucada", "Samba de Roda",
        "Partido Alto", "Muzenza", "Bossa Nova", "Afro", "Afro2", "Ixexa", "Rumba", "Bolero",
        "Guaguanco", "Salsa"
    };

    // Id 81 places "Load Custom" in a group of its own, after the instrument groups numbered 1 to
    // 7.
    constexpr int loadCustomId = 81;
    constexpr int defaultNoteId = 1;
    constexpr int firstNoteId = 2;
    // 48 items are four octaves of twelve names, using ids 2 to 49.
    constexpr int numNoteItems = 48;

    // Adds the items in table order, each one under its table id.
    template <size_t numItems>
    void addItems (juce::PopupMenu& menu, const MenuItem (&items)[numItems])
    {
        for (const auto& item : items)
            menu.addItem (item.id, item.text);
    }

    /** The note menu's names count octaves from A, so the digit steps up at A
        rather than at C: "G#1" is followed by "A2".
    */
    juce::String noteItemName (int id)
    {
        static const char* const pitchClasses[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        constexpr int firstPitchClassOfNextOctave = 9; // A

        // Example: id 2 gives n 0, "C1"; id 10 gives n 8, "G#1"; id 11 gives n 9, pitch class A,
        // octave 0 + 2, "A2"; the last id, 49, gives n 47, "B5".
        const int n = id - firstNoteId;
        const int pitchClass = n % 12;
        const int octave = n / 12 + (pitchClass >= firstPitchClassOfNextOctave ? 2 : 1);

        return juce::String (pitchClasses[pitchClass]) + juce::String (octave);
    }
}

//==============================================================================
void MultiOutSynth::buildMenus()
{
    // addSubMenu copies, so each sub-menu is complete before it goes in.
    addItems (bassDrumsMenu, bassDrumItems);
    addItems (snaresMenu, snareItems);
    addItems (hatsMenu, hatItems);
    addItems (woodMenu, woodItems);
    addItems (shellsMenu, shellItems);
    addItems (extensionsMenu, extensionItems);

    // Shells goes in before Wood, so the menu shows the groups in a different order from the one
    // they are filled in above.
    instMenu.addSubMenu ("Bass Drums", bassDrumsMenu);
    instMenu.addSubMenu ("Snares", snaresMenu);
    instMenu.addSubMenu ("Hats", hatsMenu);
    instMenu.addSubMenu ("Shells", shellsMenu);
    instMenu.addSubMenu ("Wood", woodMenu);
    instMenu.addSubMenu ("Extensions", extensionsMenu);
    instMenu.addColouredItem (loadCustomId, "Load Custom", juce::Colours::orange);

    // Style ids run from 1 to 16 in the order of styleNames.
    int styleId = 1;

    for (const auto* name : styleNames)
        styleMenu.addItem (styleId++, name);

    noteMenu.addColouredItem (defaultNoteId, "Default", juce::Colours::orange);

    // One item per note name, with ids 2 to 49; id 1 is the default item above.
    for (int id = firstNoteId; id < firstNoteId + numNoteItems; ++id)
        noteMenu.addItem (id, noteItemName (id));
}
