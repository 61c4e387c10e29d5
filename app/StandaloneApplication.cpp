// The application object of the standalone program: JUCE's own standalone
// application, except that one copy runs per user (see SingleInstance.h),
// the state file is saved whole or not at all (see StandaloneWindow.h), and
// for where the wrapper keeps its settings (see WrapperSettings.h).

#include "StandaloneWindow.h"
#include "MultiOutSynth.h"
#include "SingleInstance.h"
#include "SettingsFile.h"
#include "WrapperSettings.h"

#include <cerrno>

//==============================================================================
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    // Nothing here may touch a file: a second copy is only found out at the
    // start of initialise(), and it must leave both settings files as they are.
    StandaloneApplication() = default;

    const juce::String getApplicationName() override              { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override           { return JucePlugin_VersionString; }

    // JUCE's own check (when this says false) takes a lock shared by every
    // user of the machine, so one user's copy would stop another's. The
    // single-instance check in initialise() locks per user instead.
    bool moreThanOneInstanceAllowed() override                    { return true; }
    void anotherInstanceStarted (const juce::String&) override    {}

    //==============================================================================
    void initialise (const juce::String&) override
    {
        const auto name = getApplicationName();

        // First of all: a second copy of this user asks the running one to
        // come to the front and ends before it reads, writes or creates any
        // file. The lock lies in the kits' folder, which the first copy
        // makes.
        singleInstance = std::make_unique<SingleInstance> (name, MultiOutSynth::userKitStoreFolder());

        if (singleInstance->anotherCopyRuns())
        {
            singleInstance->askRunningCopyToShow();
            quit();
            return;
        }

        // Refusing to start for want of a lock would leave the user with no
        // program at all, for a fault that may not be theirs: it runs, and
        // says where a terminal can see it that a second copy would not be
        // stopped.
        if (! singleInstance->isOnlyCopy())
            std::cerr << name << ": " << singleInstance->getProblem()
                      << "; starting anyway, without the check for another running copy" << std::endl;

        singleInstance->onAnotherCopyStarted = [this] { showWindow(); };

       #if JUCE_WINDOWS
        // Versions that kept these settings inside the user-kit store leave
        // them there: they move once, before anything opens either file.
        WrapperSettings::takeOver (WrapperSettings::formerOptions (name).getDefaultFile(),
                                   WrapperSettings::options (name).getDefaultFile());
       #endif

        settingsFile.open (appProperties, WrapperSettings::options (name));
        settingsFile.setSavesOnChange (true);

        mainWindow = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // A copy that found another running has opened nothing to save.
        if (singleInstance == nullptr || singleInstance->anotherCopyRuns())
            return;

        mainWindow = nullptr;

        // The program has no dialogs of its own: a last write that failed is
        // told where a terminal can see it, with the system's last word on it.
        errno = 0;

        if (! settingsFile.save())
            settingsFile.sayNotSaved (getApplicationName(), "the audio setup, window position and last state");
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
    void showWindow()
    {
        if (mainWindow == nullptr)
            return;

        if (mainWindow->isMinimised())
            mainWindow->setMinimised (false);

        mainWindow->toFront (true);
    }

    // Declared first, so destroyed last: the lock is held until the
    // settings' last save below has been made.
    std::unique_ptr<SingleInstance> singleInstance;
    juce::ApplicationProperties appProperties;
    /** Reads and writes the settings' file; after them, so that its last
        save finds them there.
    */
    SettingsFile settingsFile { WrapperSettings::allowance() };
    std::unique_ptr<StandaloneWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApplication)
};

START_JUCE_APPLICATION (StandaloneApplication)
