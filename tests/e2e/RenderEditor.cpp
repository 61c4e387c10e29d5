// Paints the editor exactly as this build draws it, as the reference picture
// for the end-to-end run's screenshots: a fresh processor, optionally given a
// saved state block first, then its editor over the window's background.
//
// Usage: zevo4_e2e_render_editor OUT.png [STATE-BLOCK-FILE]

#include "MultiOutSynth.h"

#include <iostream>
#include <memory>

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: " << argv[0] << " OUT.png [STATE-BLOCK-FILE]" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int result = 0;

    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

        if (argc == 3)
        {
            juce::MemoryBlock state;

            if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).loadFileAsData (state))
            {
                std::cerr << "cannot read the state block " << argv[2] << std::endl;
                return 1;
            }

            processor->setStateInformation (state.getData(), (int) state.getSize());
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::cerr << "the processor made no editor" << std::endl;
            return 1;
        }

        // The slider values set in the editor's constructor arrive asynchronously.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        // In the window the editor sits on the wrapper's content, which is
        // filled with the window's background colour.
        juce::Image picture (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);

        {
            juce::Graphics g (picture);
            g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
            editor->paintEntireComponent (g, true);
        }

        output.deleteFile();
        juce::FileOutputStream out (output);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
        {
            std::cerr << "cannot write " << output.getFullPathName() << std::endl;
            result = 1;
        }

        editor.reset();
    }

    return result;
}
