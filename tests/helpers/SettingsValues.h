#pragma once

#include "SettingsFileFormat.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/** Keys that no program of ours writes ("later0", "later1", ...), which
    SettingsFileFormat::toXml() writes in exactly the given number of bytes
    when alone: the size goes into the first key's value.
*/
inline SettingsFileFormat::Values otherKeysWrittenIn (int count, size_t writtenSize)
{
    SettingsFileFormat::Values values;

    for (int i = 0; i < count; ++i)
        values["later" + juce::String (i)] = "";

    const auto bare = SettingsFileFormat::toXml (values).getSize();
    EXPECT_LE (bare, writtenSize);
    values["later0"] = juce::String::repeatedString ("v", (int) (writtenSize - juce::jmin (bare, writtenSize)));
    return values;
}

/** Every key the settings hold in memory, with its value. */
inline SettingsFileFormat::Values allProperties (juce::PropertiesFile& settings)
{
    SettingsFileFormat::Values values;
    const auto& all = settings.getAllProperties();

    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];

    return values;
}
