#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

    /** Where the wrapper's settings file lies, for an application of this name. */
    juce::PropertiesFile::Options options (const juce::String& applicationName);

    /** Where JUCE's wrapper kept its settings before, on Windows inside the store. */
    juce::PropertiesFile::Options formerOptions (const juce::String& applicationName);

    /** Moves the wrapper's keys out of a file that it shared with other keys
        into a file of its own, so an update loses no audio setup, window
        position or last state.

        Nothing happens if ownFile exists already (it was taken over before,
        or the wrapper has written it), or if sharedFile holds none of the
        keys. The keys leave sharedFile only once ownFile has been written;
        every other key of sharedFile stays as it was.

        Returns true if it moved the keys.
    */
    bool takeOver (const juce::File& sharedFile, const juce::File& ownFile);
}
