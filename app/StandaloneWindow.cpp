/*
 * Takes over the Options menu so that "Save current state..." goes through SafeFile::replace, and
 * hands every other item to the inherited handleMenuResult. buttonClicked shows the menu,
 * menuCallback routes the chosen item, and askUserToSaveState opens an asynchronous chooser. The
 * chooser's callback turns the processor's state into bytes with saveStateTo and shows a warning
 * box if the processor is gone or the write fails.
 */
#include "StandaloneWindow.h"
#include "SafeFile.h"

//==============================================================================
bool StandaloneWindow::saveStateTo (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    // The processor fills the block. Its size is whatever the processor writes, and zero bytes is
    // still passed on to replace as an empty file.
    processor.getStateInformation (data);

    return SafeFile::replace (file, data.getData(), data.getSize());
}

void StandaloneWindow::askUserToSaveState()
{
    auto& holder = *pluginHolder;

    // The holder owns the chooser, as in JUCE's own version: closing the
    // window while the chooser is open takes the chooser, and its callback,
    // with it.
    holder.stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"),
                                                                   holder.getLastFile(),
                                                                   juce::String());
    // warnAboutOverwriting makes the chooser ask before it returns a file that exists. The replace
    // below then swaps that file whole.
    const auto chooserFlags = juce::FileBrowserComponent::saveMode
                            | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::warnAboutOverwriting;

    holder.stateFileChooser->launchAsync (chooserFlags, [this] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        // An empty File is what the chooser returns when it is cancelled, and nothing is written
        // or remembered then.
        if (file == juce::File())
            return;

        // The folder is remembered before the write, so it is kept even when the save fails.
        pluginHolder->setLastFile (chooser);

        auto* processor = getAudioProcessor();

        // A missing processor and a failed write give the same message. In both cases the chosen
        // file is left as it was.
        if (processor == nullptr || ! saveStateTo (*processor, file))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    TRANS ("Error whilst saving"),
                                                    TRANS ("Couldn't write to the specified file!"));
    });
}

//==============================================================================
void StandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu m;
    m.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem (saveStateItem, TRANS ("Save current state..."));
    m.addItem (loadStateItem, TRANS ("Load a saved state..."));
    m.addSeparator();
    m.addItem (resetItem, TRANS ("Reset to default state"));

    // forComponent hands the callback a null window if the window is deleted while the menu is
    // open. That is why menuCallback checks for null.
    m.showMenuAsync (juce::PopupMenu::Options(),
                     juce::ModalCallbackFunction::forComponent (menuCallback, this));
}

void StandaloneWindow::menuCallback (int result, StandaloneWindow* window)
{
    // A result of 0 means the menu was dismissed without a choice.
    if (window == nullptr || result == 0)
        return;

    // Only saveStateItem is handled here. The other IDs reach handleMenuResult unchanged, so they
    // must stay the numbers it expects.
    if (result == saveStateItem)
        window->askUserToSaveState();
    else
        window->handleMenuResult (result);
}
