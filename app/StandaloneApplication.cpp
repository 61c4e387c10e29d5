// The application object of the standalone program: JUCE's own standalone
// application, except for where the wrapper keeps its settings (see
// WrapperSettings.h).

#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "SettingsFile.h"
#include "WrapperSettings.h"

#include <cerrno>
#include <cstring>
#include <iostream>

//==============================================================================
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication() = default;

    const juce::String getApplicationName() override              { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override           { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                    { return true; }
    void anotherInstanceStarted (const juce::String&) override    {}

    //==============================================================================
    void initialise (const juce::String&) override
    {
        // (single-instance check goes here)

        const auto name = getApplicationName();

       #if JUCE_WINDOWS
        // Versions that kept these settings inside the user-kit store leave
        // them there: they move once, before anything opens either file.
        WrapperSettings::takeOver (WrapperSettings::formerOptions (name).getDefaultFile(),
                                   WrapperSettings::options (name).getDefaultFile());
       #endif

        settingsFile.open (appProperties, WrapperSettings::options (name));
        settingsFile.setSavesOnChange (true);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;

        // The program has no dialogs of its own: a last write that failed is
        // told where a terminal can see it, with the system's last word on it.
        errno = 0;

        if (! settingsFile.save())
        {
            const auto file = settingsFile.getFile();
            const char* reason = file.isDirectory() ? "a folder is in its place"
                               : errno != 0         ? std::strerror (errno)
                                                    : "it could not be written whole";

            std::cerr << getApplicationName() << ": the audio setup, window position and last state could not be saved to "
                      << file.getFullPathName() << " (" << reason << ")" << std::endl;
        }
    }

    //==============================================================================
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    /** Reads and writes the settings' file; after them, so that its last
        save finds them there.
    */
    SettingsFile settingsFile { WrapperSettings::limits() };
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApplication)
};

START_JUCE_APPLICATION (StandaloneApplication)
