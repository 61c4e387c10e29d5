// The application object of the standalone program: JUCE's own standalone
// application, except for where the wrapper keeps its settings (see
// WrapperSettings.h).

#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "WrapperSettings.h"

//==============================================================================
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication()
    {
        const auto name = getApplicationName();

       #if JUCE_WINDOWS
        // Versions that kept these settings inside the user-kit store leave
        // them there: they move once, before anything opens either file.
        WrapperSettings::takeOver (WrapperSettings::formerOptions (name).getDefaultFile(),
                                   WrapperSettings::options (name).getDefaultFile());
       #endif

        appProperties.setStorageParameters (WrapperSettings::options (name));
    }

    const juce::String getApplicationName() override              { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override           { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                    { return true; }
    void anotherInstanceStarted (const juce::String&) override    {}

    //==============================================================================
    void initialise (const juce::String&) override
    {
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
        appProperties.saveIfNeeded();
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
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApplication)
};

START_JUCE_APPLICATION (StandaloneApplication)
