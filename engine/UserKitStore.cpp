#include "MultiOutSynth.h"
#include "SafeFile.h"

#include <climits>
#include <cstdint>
#include <limits>

namespace
{
    /** Reads an int of the store as juce::PropertySet::getIntValue reads it
        (leading white space, an optional minus, the digits up to the first
        other character), except that a number beyond the int range clamps:
        JUCE's own reading wraps it round, and negating the smallest int on
        the way is undefined.
    */
    int readInt (const juce::PropertiesFile& store, const juce::String& key)
    {
        auto p = store.getValue (key).getCharPointer().findEndOfWhitespace();
        const bool negative = (*p == '-');

        if (negative)
            ++p;

        constexpr std::int64_t limit = (std::int64_t) INT_MAX + 1;
        std::int64_t magnitude = 0;

        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            magnitude = juce::jmin (limit, magnitude * 10 + (c - '0'));

        const auto value = negative ? -magnitude : magnitude;
        return (int) juce::jlimit ((std::int64_t) INT_MIN, (std::int64_t) INT_MAX, value);
    }
}

//==============================================================================
juce::String MultiOutSynth::kitNameKey (int slot)             { return "kitname" + juce::String (slot); }
juce::String MultiOutSynth::kitInstKey (int slot, int track)  { return juce::String (slot) + "tr" + juce::String (track); }
juce::String MultiOutSynth::kitNoteKey (int slot, int track)  { return juce::String (slot) + "note" + juce::String (track); }

//==============================================================================
namespace
{
    /** The slot of a key "kitname<k>" or "<k>tr<t>", or -1 for any other key.
        A slot number of more digits than any real one reads as a large slot.
    */
    int slotOfKitKey (const juce::String& key)
    {
        auto digitsValue = [] (const juce::String& digits)
        {
            if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
                return -1;

            return digits.length() > 6 ? 1000000 : digits.getIntValue();
        };

        if (key.startsWith ("kitname"))
            return digitsValue (key.substring (7));

        const auto tr = key.indexOf ("tr");

        if (tr > 0 && digitsValue (key.substring (tr + 2)) >= 0)
            return digitsValue (key.substring (0, tr));

        return -1;
    }

    bool isKitKey (const juce::String& key)
    {
        if (key == "popnum" || slotOfKitKey (key) >= 0)
            return true;

        const auto note = key.indexOf ("note");
        return note > 0 && key.substring (0, note).containsOnly ("0123456789")
                 && key.substring (note + 4).isNotEmpty() && key.substring (note + 4).containsOnly ("0123456789");
    }
}

const SettingsFileFormat::Allowance& MultiOutSynth::userKitStoreAllowance()
{
    static const auto allowance = []
    {
        SettingsFileFormat::Allowance a { {}, 400, 256 * 1024, 16, 2000 };

        // Any character of a name may be one that the writer escapes at
        // the greatest length; an int is written as at most eleven digits
        // and a minus, none of them escaped.
        const auto longestText = (size_t) maxKitNameLength * SettingsFileFormat::maxXmlBytesPerCharacter;
        const auto longestInt = (size_t) juce::String (std::numeric_limits<int>::min()).length();

        a.ownKeys["popnum"] = longestInt;

        for (int slot = 0; slot < numKitSlots; ++slot)
        {
            a.ownKeys[kitNameKey (slot)] = longestText;

            for (int t = 0; t < numTracks; ++t)
            {
                a.ownKeys[kitInstKey (slot, t)] = longestText;
                a.ownKeys[kitNoteKey (slot, t)] = longestInt;
            }
        }

        return a;
    }();

    return allowance;
}

bool MultiOutSynth::checkUserKitStore (SettingsFileFormat::Contents& contents)
{
    auto& values = contents.values;
    bool anyKitKey = false;

    for (auto& [key, value] : values)
    {
        anyKitKey = anyKitKey || isKitKey (key);

        // Names, and instrument keys (which a recall shows on the buttons),
        // longer than anyone types would stall whatever shows them.
        if (slotOfKitKey (key) >= 0 && value.length() > maxKitNameLength)
            value = value.substring (0, maxKitNameLength);
    }

    if (! anyKitKey)
        return true;

    const auto popnum = values.find ("popnum");

    if (popnum == values.end() || popnum->second.isEmpty() || popnum->second.length() > 2
         || ! popnum->second.containsOnly ("0123456789"))
        return false;

    const int count = popnum->second.getIntValue();

    if (count > numKitSlots)
        return false;

    for (const auto& [key, value] : values)
        if (value.isNotEmpty() && slotOfKitKey (key) >= count)
            return false;

    return true;
}

juce::File MultiOutSynth::userKitStoreFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (ZEVO4_APP_NAME);
}

void MultiOutSynth::openUserKitStore()
{
    juce::PropertiesFile::Options options;
    options.applicationName = ZEVO4_APP_NAME;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";

    // An absolute folder wins over the macOS sub-folder, so the store lies
    // directly in the application-data folder on every platform.
    options.folderName = userKitStoreFolder().getFullPathName();

    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    storeFile.open (settings, options);

    // Kits that neither "Save" nor the last try at quit could write are
    // lost: that is said where a terminal sees it.
    storeFile.reportFailedLastSave (ZEVO4_APP_NAME, "the kits");

    // Changes reach the file a few seconds after the last one, and at the
    // latest when the processor goes; "Save" and "Delete" write at once.
    storeFile.setSavesOnChange (true, options.millisecondsBeforeSaving);

    // The first start leaves an empty store; anything else at the path (a
    // folder, say) is left alone, and the kits then live in memory only.
    if (storeFile.getCondition() == SettingsFile::Condition::absent)
        SafeFile::replace (storeFile.getFile(), nullptr, 0);
}

bool MultiOutSynth::saveUserKits()
{
    // Names come in from the editor uncut; the store holds them cut, as it
    // reads them.
    if (auto* store = settings.getUserSettings())
    {
        for (int slot = 0; slot < numKitSlots; ++slot)
        {
            const auto key = kitNameKey (slot);

            if (store->getValue (key).length() > maxKitNameLength)
                store->setValue (key, store->getValue (key).substring (0, maxKitNameLength));
        }
    }

    return storeFile.save();
}

void MultiOutSynth::retrievePop()
{
    auto* store = settings.getUserSettings();
    const int count = store != nullptr ? readInt (*store, "popnum") : 0;

    kitMenu.clear();

    // A store whose count is beyond the ten slots is refused when it is
    // read; one set so in memory still shows only the ten.
    for (int slot = 0; slot < juce::jmin (count, (int) numKitSlots); ++slot)
    {
        kitNames[slot] = store->getValue (kitNameKey (slot)).substring (0, maxKitNameLength);
        kitMenu.addItem (slot + 1, kitNames[slot]);
    }
}

void MultiOutSynth::retrieveKit()
{
    auto* store = settings.getUserSettings();

    for (int slot = 0; slot < numKitSlots; ++slot)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            kitInst[slot][t] = store != nullptr ? store->getValue (kitInstKey (slot, t)) : juce::String();
            kitNote[slot][t] = store != nullptr ? readInt (*store, kitNoteKey (slot, t)) : 0;
        }
    }
}

int MultiOutSynth::readStoredInt (const juce::String& key, int fallback)
{
    auto* store = settings.getUserSettings();

    if (store == nullptr || ! store->containsKey (key))
        return fallback;

    return readInt (*store, key);
}
