#include "MultiOutSynth.h"

#include <climits>
#include <cstdint>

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
void MultiOutSynth::openUserKitStore()
{
    juce::PropertiesFile::Options options;
    options.applicationName = ZEVO4_APP_NAME;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";

    // An absolute folder wins over the macOS sub-folder, so the store lies
    // directly in the application-data folder on every platform.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (options.applicationName)
                             .getFullPathName();

    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    storeFile.open (settings, options);

    if (auto* store = settings.getUserSettings())
    {
        // Something other than a file at the path (a folder, say) is left
        // alone: the kits then live in memory only.
        const auto file = store->getFile();

        if (file != juce::File() && ! file.existsAsFile())
            file.create();
    }
}

void MultiOutSynth::retrievePop()
{
    auto* store = settings.getUserSettings();
    const int count = store != nullptr ? readInt (*store, "popnum") : 0;

    kitMenu.clear();

    // A count above the ten slots comes from a file edited or damaged
    // outside the program: the first ten kits are still good.
    for (int slot = 0; slot < juce::jmin (count, (int) numKitSlots); ++slot)
    {
        kitNames[slot] = store->getValue (kitNameKey (slot));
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
