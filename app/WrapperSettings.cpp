#include "WrapperSettings.h"
#include "UserKitStoreFile.h"

namespace WrapperSettings
{
    namespace
    {
        juce::PropertiesFile::Options withName (const juce::String& applicationName)
        {
            juce::PropertiesFile::Options o;
            o.applicationName     = applicationName;
            o.filenameSuffix      = ".settings";
            o.osxLibrarySubFolder = "Application Support";
            return o;
        }

        /** Read and written as the wrapper and the store both do, saved only when asked. */
        juce::PropertiesFile::Options forMoving()
        {
            juce::PropertiesFile::Options o;
            o.storageFormat = juce::PropertiesFile::storeAsXML;
            o.millisecondsBeforeSaving = -1;
            return o;
        }
    }

    const juce::StringArray& keys()
    {
        static const juce::StringArray k { "audioSetup", "shouldMuteInput", "filterState",
                                           "windowX", "windowY", "lastStateFile" };
        return k;
    }

    juce::PropertiesFile::Options formerOptions (const juce::String& applicationName)
    {
        auto o = withName (applicationName);

       #if JUCE_LINUX || JUCE_BSD
        o.folderName = "~/.config";
       #else
        o.folderName = "";
       #endif

        return o;
    }

    juce::PropertiesFile::Options options (const juce::String& applicationName)
    {
       #if JUCE_WINDOWS
        auto o = withName (applicationName);
        o.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
        return o;
       #else
        return formerOptions (applicationName);
       #endif
    }

    bool takeOver (const juce::File& sharedFile, const juce::File& ownFile)
    {
        if (ownFile.exists() || ! sharedFile.existsAsFile())
            return false;

        // JUCE's own reading, below, is safe only on a file read cleanly
        // first; a damaged store stays as it is for the processor to keep.
        if (UserKitStoreFile::read (sharedFile).condition != UserKitStoreFile::Condition::readable)
            return false;

        juce::PropertiesFile shared (sharedFile, forMoving());
        juce::PropertiesFile own (ownFile, forMoving());
        bool found = false;

        for (const auto& key : keys())
        {
            if (shared.containsKey (key))
            {
                own.setValue (key, shared.getValue (key));
                found = true;
            }
        }

        if (! found || ! own.save())
            return false;

        for (const auto& key : keys())
            shared.removeValue (key);

        shared.save();
        return true;
    }
}
