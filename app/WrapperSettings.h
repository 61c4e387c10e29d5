#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "SettingsFileFormat.h"

//==============================================================================
/**
    The settings file of JUCE's standalone wrapper: the audio setup, the
    window position and the last processor state.

    JUCE puts it, on Windows, at %APPDATA%\<name>\<name>.settings, which is
    exactly where the user-kit store lies; the wrapper then writes its own copy
    of that file last, at quit, and takes back every kit saved meanwhile. So on
    Windows the wrapper's file lies beside the store's folder instead, as it
    does on Linux; elsewhere it stays where JUCE puts it.
*/
namespace WrapperSettings
{
    /** The keys that the wrapper reads and writes. */
    const juce::StringArray& keys();

    /** What the wrapper's file may hold. Its own six keys: a state of a few
        KB (base64; nine names of 1,000 characters take it to some 75 KB), an
        audio setup of a few elements, a window position and a path, each
        allowed far more than that. Besides them, 64 other keys of up to a
        MiB written leave room for what later JUCE versions add. Whatever
        reads within it saves again with the wrapper's own keys at their
        largest.
    */
    const SettingsFileFormat::Allowance& allowance();

    /** Where the wrapper's settings file lies, for an application of this name. */
    juce::PropertiesFile::Options options (const juce::String& applicationName);

    /** Where JUCE's wrapper kept its settings before, on Windows inside the store. */
    juce::PropertiesFile::Options formerOptions (const juce::String& applicationName);

    /** Moves the wrapper's keys out of a file that it shared with other keys
        into a file of its own, so an update loses no audio setup, window
        position or last state.

        Nothing happens if anything is at ownFile already (it was taken over
        before, or the wrapper has written it), if sharedFile holds none of
        the keys, or if sharedFile does not read whole as a store: a damaged
        store stays untouched, for the processor to keep. The keys leave
        sharedFile only once ownFile has been written; every other key of
        sharedFile stays as it was.

        Returns true if it moved the keys.
    */
    bool takeOver (const juce::File& sharedFile, const juce::File& ownFile);
}
