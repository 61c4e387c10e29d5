#pragma once

#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

//==============================================================================
/**
    JUCE's standalone window, but for "Save current state...": JUCE writes the
    state with File::replaceWithData, which does not notice a short write, so
    a full disk left a cut file in place of the old one. Here the file is
    replaced only once the new bytes are all on the disk; otherwise it stays
    as it was and the user is told.
*/
class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    /** Writes the processor's state to the file, replacing it whole or not at
        all. Returns false, the file left byte-identical, if it could not.
    */
    static bool saveStateTo (juce::AudioProcessor& processor, const juce::File& file);

    /** Lets the user choose a file and saves the state to it, as JUCE's
        wrapper does (same chooser, same remembered folder), saying so if it
        could not.
    */
    void askUserToSaveState();

private:
    // The Options button: JUCE's menu, with its "Save current state..." item
    // handled here.
    void buttonClicked (juce::Button*) override;

    static void menuCallback (int result, StandaloneWindow* window);

    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem     = 2,
        loadStateItem     = 3,
        resetItem         = 4
    };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
