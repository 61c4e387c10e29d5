#include "WrapperSettings.h"
#include "MultiOutSynth.h"
#include "SafeFile.h"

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

        bool write (const juce::File& file, const SettingsFileFormat::Values& values)
        {
            const auto bytes = SettingsFileFormat::toXml (values);
            return SafeFile::replace (file, bytes.getData(), bytes.getSize());
        }
    }

    const SettingsFileFormat::Limits& limits()
    {
        static const SettingsFileFormat::Limits l { 1024 * 1024, 64, 16, 2000 };
        return l;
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
        if (ownFile.exists() || ownFile.isSymbolicLink())
            return false;

        auto shared = SettingsFileFormat::read (sharedFile, MultiOutSynth::userKitStoreLimits);

        if (shared.condition != SettingsFileFormat::Condition::readable
             || ! MultiOutSynth::checkUserKitStore (shared))
            return false;

        SettingsFileFormat::Values own;

        for (const auto& key : keys())
        {
            const auto found = shared.values.find (key);

            if (found != shared.values.end())
            {
                own.insert (*found);
                shared.values.erase (found);
            }
        }

        if (own.empty() || ! write (ownFile, own))
            return false;

        write (sharedFile, shared.values);
        return true;
    }
}
