/*
 * Checks the processor's instrument, style, note and kit popup menus item by item against one
 * expected table. collect walks a menu depth first and flattens it into Row values tagged with a
 * slash-joined path, checking on the way that no item is disabled, ticked, given an icon or a
 * separator. The tests then compare the whole list, each sub-menu member on its own, the
 * instrument count, id uniqueness per menu, and how note names map to ids and MIDI notes. Every
 * test reads expectedRows, so a change to a menu means changing that table in the same order.
 */
#include "helpers/ProcessorFixture.h"

#include <map>
#include <set>
#include <vector>

namespace
{
    /** One item as a menu holds it; a sub-menu's title has id 0. */
    struct Row
    {
        // Slash-joined path from the root name given to rowsOf down to the menu that holds the
        // item, such as "inst/Snares" for an item of the Snares sub-menu; a sub-menu's title row
        // keeps its parent's path.
        juce::String menu;
        int id;
        juce::String text;
        // True only when the item's colour equals juce::Colours::orange; collect fails any other
        // colour except the default one.
        bool orange;

        bool operator== (const Row& other) const
        {
            return menu == other.menu && id == other.id && text == other.text && orange == other.orange;
        }
    };

    // Lets gtest print a Row when EXPECT_EQ fails, as in "inst/Snares | 22 | Caixa".
    std::ostream& operator<< (std::ostream& os, const Row& r)
    {
        return os << r.menu << " | " << r.id << " | " << r.text << (r.orange ? " | orange" : "");
    }

    /** Every item of a menu and, depth first, of its sub-menus, checking on
        the way what every item must be: enabled, not ticked, no icon, and
        either orange or the look-and-feel's own colour.
    */
    void collect (const juce::PopupMenu& menu, const juce::String& path, std::vector<Row>& rows)
    {
        // The iterator visits this level only, and the recursion below handles sub-menus, so a
        // title row is pushed before its children and the result comes out depth first.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            EXPECT_TRUE (item.isEnabled) << item.text;
            EXPECT_FALSE (item.isTicked) << item.text;
            EXPECT_EQ (item.image, nullptr) << item.text;
            // A separator would also come out of the iterator as an item, so the menus must have
            // none for the row lists to line up.
            EXPECT_FALSE (item.isSeparator) << item.text;

            const bool orange = item.colour == juce::Colours::orange;
            // An item with no colour of its own carries juce::Colour(), which is what the default
            // case compares against.
            EXPECT_TRUE (orange || item.colour == juce::Colour()) << item.text;

            // Sub-menu titles are pushed too, with the id they hold, which expectedRows lists as
            // 0.
            rows.push_back ({ path, item.itemID, item.text, orange });

            // The child path joins the title with "/", e.g. "inst" and "Hats" give "inst/Hats".
            if (item.subMenu != nullptr)
                collect (*item.subMenu, path + "/" + item.text, rows);
        }
    }

    // Starts from an empty list on each call, so each menu's rows can be compared on their own.
    std::vector<Row> rowsOf (const juce::PopupMenu& menu, const juce::String& name)
    {
        std::vector<Row> rows;
        collect (menu, name, rows);
        return rows;
    }

    // Paths as collect builds them from the root names "inst", "style" and "note", so each must
    // match its sub-menu title exactly.
    const juce::String inst = "inst", bass = "inst/Bass Drums", snares = "inst/Snares", hats = "inst/Hats",
                       shells = "inst/Shells", wood = "inst/Wood", ext = "inst/Extensions",
                       style = "style", note = "note";

    // Rows of the instrument, style and note menus in the order collect yields them. No row has
    // the path "kit", so the kit menu must have no items.
    const std::vector<Row> expectedRows =
    {
        { inst, 0, "Bass Drums", false },
        { bass, 11, "BDrum", false }, { bass, 12, "Surdo", false }, { bass, 13, "Surdo2", false },
        { bass, 14, "Alfaia", false }, { bass, 15, "BDIxexa", false }, { bass, 16, "Zabumba1", false },
        { bass, 17, "Zabumba2", false },
        { inst, 0, "Snares", false },
        { snares, 21, "Snare", false }, { snares, 22, "Caixa", false }, { snares, 23, "CMaracatu", false },
        { snares, 24, "Caixa L", false }, { snares, 25, "SDSamba", false },
        { inst, 0, "Hats", false },
        { hats, 31, "HiHat", false }, { hats, 32, "OpenHiHat", false }, { hats, 33, "Crash", false },
        { hats, 34, "HHBaiao", false }, { hats, 355, "HHHigh", false }, { hats, 36, "HHIxexa", false },
        { hats, 37, "Hat", false },
        { inst, 0, "Shells", false },
        { shells, 51, "Tamborim", false }, { shells, 52, "Pandeiro1", false }, { shells, 53, "Pandeiro2", false },
        { shells, 54, "Pandeiro Hi", false }, { shells, 55, "PandeiroLow", false }, { shells, 56, "PandeiroLow2", false },
        { shells, 57, "Cuica1", false }, { shells, 58, "Cuica2", false }, { shells, 59, "Bongo1", false },
        { shells, 510, "Bongo2", false }, { shells, 511, "Conga1", false }, { shells, 512, "Conga2", false },
        { shells, 513, "Aguidavi1", false }, { shells, 514, "Aguidavi2", false }, { shells, 515, "BongoHi", false },
        { shells, 516, "PanCapoeira", false },
        { inst, 0, "Wood", false },
        { wood, 41, "Clave", false }, { wood, 42, "Castanheira", false }, { wood, 43, "Cowguiro", false },
        { wood, 44, "Guiro", false }, { wood, 45, "RecoReco", false }, { wood, 46, "Cajon", false },
        { wood, 47, "Cascara", false }, { wood, 48, "Madeira", false }, { wood, 49, "Cajon1", false },
        { wood, 491, "Cajon2", false }, { wood, 492, "Cajon3", false },
        { inst, 0, "Extensions", false },
        { ext, 71, "Shaker", false }, { ext, 72, "Claps", false }, { ext, 73, "Repinique", false },
        { ext, 74, "Triloop", false }, { ext, 75, "Agogo1", false }, { ext, 76, "Agogo2", false },
        { ext, 77, "Timbal", false }, { ext, 78, "Atabaque", false }, { ext, 79, "Agogo3", false },
        { ext, 791, "Agogo4", false }, { ext, 792, "AgogoIxe", false }, { ext, 793, "AgogoLow", false },
        { ext, 794, "Apito1", false }, { ext, 795, "Apito2", false }, { ext, 796, "Chocalho", false },
        { ext, 797, "Clap2", false },
        { inst, 81, "Load Custom", true },

        { style, 1, "Samba Lento", false }, { style, 2, "Samba", false }, { style, 3, "Samba PA", false },
        { style, 4, "Samba Reggae", false }, { style, 5, "Batucada", false }, { style, 6, "Samba de Roda", false },
        { style, 7, "Partido Alto", false }, { style, 8, "Muzenza", false }, { style, 9, "Bossa Nova", false },
        { style, 10, "Afro", false }, { style, 11, "Afro2", false }, { style, 12, "Ixexa", false },
        { style, 13, "Rumba", false }, { style, 14, "Bolero", false }, { style, 15, "Guaguanco", false },
        { style, 16, "Salsa", false },

        { note, 1, "Default", true },
        { note, 2, "C1", false },  { note, 3, "C#1", false }, { note, 4, "D1", false },  { note, 5, "D#1", false },
        { note, 6, "E1", false },  { note, 7, "F1", false },  { note, 8, "F#1", false }, { note, 9, "G1", false },
        { note, 10, "G#1", false }, { note, 11, "A2", false }, { note, 12, "A#2", false }, { note, 13, "B2", false },
        { note, 14, "C2", false },  { note, 15, "C#2", false }, { note, 16, "D2", false }, { note, 17, "D#2", false },
        { note, 18, "E2", false },  { note, 19, "F2", false },  { note, 20, "F#2", false }, { note, 21, "G2", false },
        { note, 22, "G#2", false }, { note, 23, "A3", false }, { note, 24, "A#3", false }, { note, 25, "B3", false },
        { note, 26, "C3", false },  { note, 27, "C#3", false }, { note, 28, "D3", false }, { note, 29, "D#3", false },
        { note, 30, "E3", false },  { note, 31, "F3", false },  { note, 32, "F#3", false }, { note, 33, "G3", false },
        { note, 34, "G#3", false }, { note, 35, "A4", false }, { note, 36, "A#4", false }, { note, 37, "B4", false },
        { note, 38, "C4", false },  { note, 39, "C#4", false }, { note, 40, "D4", false }, { note, 41, "D#4", false },
        { note, 42, "E4", false },  { note, 43, "F4", false },  { note, 44, "F#4", false }, { note, 45, "G4", false },
        { note, 46, "G#4", false }, { note, 47, "A5", false }, { note, 48, "A#5", false }, { note, 49, "B5", false },
    };
}

//==============================================================================
using EngineMenusTest = ProcessorFixture;

TEST_F (EngineMenusTest, EveryItemOfTheFourMenus)
{
    std::vector<Row> actual;

    // The kit menu is walked too, and any item in it makes the sizes differ because expectedRows
    // holds no "kit" rows.
    for (auto& [menu, name] : { std::pair<juce::PopupMenu*, const char*> { &processor->instMenu, "inst" },
                                { &processor->styleMenu, "style" },
                                { &processor->noteMenu, "note" },
                                { &processor->kitMenu, "kit" } })
    {
        const auto rows = rowsOf (*menu, name);
        actual.insert (actual.end(), rows.begin(), rows.end());
    }

    // ASSERT stops the test on a size mismatch, so the indexed loop never reads past either
    // vector.
    ASSERT_EQ (actual.size(), expectedRows.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ (actual[i], expectedRows[i]) << "row " << i;
}

// Each sub-menu member is walked with its own path as the root name, so its rows carry the same
// path strings as in expectedRows. A nested sub-menu inside a member would add rows with a longer
// path and fail the comparison.
TEST_F (EngineMenusTest, SubMenuMembersHoldTheirOwnItems)
{
    const std::pair<juce::PopupMenu*, juce::String> members[]
    {
        { &processor->bassDrumsMenu, bass }, { &processor->snaresMenu, snares }, { &processor->hatsMenu, hats },
        { &processor->woodMenu, wood }, { &processor->shellsMenu, shells }, { &processor->extensionsMenu, ext },
    };

    for (const auto& [menu, path] : members)
    {
        SCOPED_TRACE (path);
        std::vector<Row> expected;

        // Filtering keeps expectedRows' order, so each member must list its items in the same
        // order as inside instMenu.
        for (const auto& r : expectedRows)
            if (r.menu == path)
                expected.push_back (r);

        EXPECT_EQ (rowsOf (*menu, path), expected);
    }
}

// Rows whose path is not "inst" are sub-menu items: 7 Bass Drums, 5 Snares, 7 Hats, 16 Shells, 11
// Wood and 16 Extensions make 62. The only direct item with a non-zero id is Load Custom, id 81.
TEST_F (EngineMenusTest, InstrumentItemsAreSixtyTwoPlusLoadCustom)
{
    int instruments = 0, others = 0;

    for (const auto& r : rowsOf (processor->instMenu, "inst"))
    {
        // Sub-menu title rows sit at "inst" with id 0, so they count as neither.
        if (r.menu != "inst")   ++instruments;
        else if (r.id != 0)     ++others;
    }

    EXPECT_EQ (instruments, 62);
    EXPECT_EQ (others, 1);
}

// Ids need only be unique within one menu, since style and note reuse numbers such as 11 that the
// instrument menu also uses. The kit menu is left out.
TEST_F (EngineMenusTest, IdsAreUniqueWithinEachMenu)
{
    for (const auto& [menu, name] : { std::pair<juce::PopupMenu*, const char*> { &processor->instMenu, "inst" },
                                      { &processor->styleMenu, "style" },
                                      { &processor->noteMenu, "note" } })
    {
        // Each menu gets a new set, and rows with id 0 are titles, so they are skipped.
        std::set<int> ids;

        for (const auto& r : rowsOf (*menu, name))
            if (r.id != 0)
            {
                // The second member of insert's result is false when the id was already in the
                // set.
                EXPECT_TRUE (ids.insert (r.id).second) << name << " id " << r.id;
            }
    }
}

// The id plus 34 gives the MIDI note, and the octave digit goes up at A rather than at C: G#1 is
// id 10 (note 44), and the next, id 11 (note 45), is A2.
TEST_F (EngineMenusTest, NoteNamesStepTheirOctaveAtA)
{
    std::map<juce::String, int> idOf;

    for (const auto& r : rowsOf (processor->noteMenu, "note"))
        idOf[r.text] = r.id;

    struct { const char* name; int id; int midiNote; } cases[]
    {
        { "C1", 2, 36 }, { "G#1", 10, 44 }, { "A2", 11, 45 }, { "B2", 13, 47 }, { "C2", 14, 48 }, { "B5", 49, 83 },
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (idOf.count (c.name), 1u) << c.name;
        EXPECT_EQ (idOf[c.name], c.id) << c.name;
        // For example "C2" is id 14, so its note is 48.
        EXPECT_EQ (idOf[c.name] + 34, c.midiNote) << c.name;
    }

    // Each name's pitch class is that of the note it stands for, id + 34.
    const juce::StringArray classes { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    for (const auto& [name, id] : idOf)
    {
        // Id 1 is "Default", which names no pitch.
        if (id == 1)
            continue;

        // Stripping the trailing digits leaves the pitch class, so "C#3" becomes "C#".
        const auto pitchClass = name.trimCharactersAtEnd ("0123456789");
        // For example "A3" is id 23, note 57, and 57 % 12 = 9, the index of "A".
        EXPECT_EQ (classes.indexOf (pitchClass), (id + 34) % 12) << name;
    }
}
