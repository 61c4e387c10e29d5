/*
 * Describes the wrapper's settings file: where it lies, how large each of its keys may be when
 * written, and which keys are its own. On Windows it also moves those keys once out of the file
 * they shared with the user-kit store. withName sets the fields common to both locations, and
 * formerOptions and options choose the folder. takeOver reads the shared file with the store's own
 * limits and checks, splits off the wrapper's keys, and writes the wrapper's file before it
 * rewrites the shared one, each through SafeFile::replace.
 */
#include "WrapperSettings.h"
#include "MultiOutSynth.h"
#include "SafeFile.h"

namespace WrapperSettings
{
    namespace
    {
        // The folder is left for formerOptions and options to set.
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

    const SettingsFileFormat::Allowance& allowance()
    {
        static const auto a = []
        {
            // The 64 and 1 MiB are the count and written size allowed for keys other than the
            // wrapper's own, as the header describes.
            SettingsFileFormat::Allowance l { {}, 64, 1024 * 1024, 16, 2000 };

            // Written sizes, each well above what the wrapper writes: the
            // state's base64 text is never escaped; an audio setup is XML
            // text, its markup escaped; a path may be escaped throughout.
            l.ownKeys["filterState"]     = 256 * 1024;
            l.ownKeys["audioSetup"]      = 64 * 1024;
            // A path of up to 4096 characters, each at its largest once escaped as XML.
            l.ownKeys["lastStateFile"]   = 4096 * SettingsFileFormat::maxXmlBytesPerCharacter;
            l.ownKeys["shouldMuteInput"] = 64;
            l.ownKeys["windowX"]         = 64;
            l.ownKeys["windowY"]         = 64;
            // Keeps this table and keys() in step. A key added to only one of them trips this only
            // in debug builds.
            jassert ((int) l.ownKeys.size() == keys().size());
            return l;
        }();

        return a;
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
        // The Linux and BSD location. On other systems the folder is left empty.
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
        // The application-data folder itself, not a subfolder named after the application, so the
        // file no longer lands on the store's own file.
        o.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
        return o;
       #else
        return formerOptions (applicationName);
       #endif
    }

    bool takeOver (const juce::File& sharedFile, const juce::File& ownFile)
    {
        // A link counts as occupied even when it points nowhere, so a file at ownFile is never
        // overwritten.
        if (ownFile.exists() || ownFile.isSymbolicLink())
            return false;

        const auto& storeAllowance = MultiOutSynth::userKitStoreAllowance();
        auto shared = SettingsFileFormat::read (sharedFile, storeAllowance.readerLimits());

        // Read as the processor reads the store, or not touched.
        if (shared.condition != SettingsFileFormat::Condition::readable
             || ! MultiOutSynth::checkUserKitStore (shared)
             || ! storeAllowance.holds (shared.values))
            return false;

        SettingsFileFormat::Values own;

        // Each wrapper key found moves out of shared and into own. For example, a store holding
        // kits plus audioSetup and windowX gives own those two keys and leaves shared with the
        // kits only.
        for (const auto& key : keys())
        {
            const auto found = shared.values.find (key);

            if (found != shared.values.end())
            {
                own.insert (*found);
                shared.values.erase (found);
            }
        }

        // The wrapper's own file is written first. If that fails, sharedFile has not been touched
        // and still holds every key.
        if (own.empty() || ! write (ownFile, own))
            return false;

        // The return value ignores this write. The keys are already safe in ownFile, and a failed
        // replace leaves sharedFile as it was.
        write (sharedFile, shared.values);
        return true;
    }
}
