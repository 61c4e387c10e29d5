#pragma once

#include "EditorFixture.h"

#include <deque>
#include <map>

//==============================================================================
/** An editor whose menus are answered by the test, and the user-kit store
    read straight from the file on disk.
*/
class ActionFixture : public EditorFixture
{
protected:
    /** Every test starts from an empty store, even when one process runs many. */
    void SetUp() override
    {
        storeFile().getParentDirectory().deleteRecursively();
        EditorFixture::SetUp();
    }

    /** An editor whose menus the test answers: a menu the test did not
        expect fails the test instead of opening.
    */
    NewProject2AudioProcessorEditor& openActionEditor()
    {
        openEditor();

        editor->menuChooser = [this] (juce::PopupMenu& menu)
        {
            shownMenus.push_back (&menu);

            if (answers.empty())
            {
                ADD_FAILURE() << "a menu was shown that the test did not expect";
                return 0;
            }

            const int id = answers.front();
            answers.pop_front();
            return id;
        };

        return *editor;
    }

    /** The next menus the editor shows return these ids, in turn. */
    void answerMenus (const std::vector<int>& ids)
    {
        answers.insert (answers.end(), ids.begin(), ids.end());
    }

    /** Clicks a button as the user does: the click is posted, then handled. */
    void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessages();
    }

    void typeKitName (const juce::String& name)
    {
        processor->kitNameEditor.setText (name, true);
    }

    static juce::File storeFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Zevo4").getChildFile ("Zevo4.settings");
    }

    /** The store as it lies on disk: every key and its text. */
    static std::map<juce::String, juce::String> readStoreFromDisk()
    {
        std::map<juce::String, juce::String> values;

        if (auto xml = juce::XmlDocument::parse (storeFile()))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                values[value->getStringAttribute ("name")] = value->getStringAttribute ("val");

        return values;
    }

    /** Ends the run: the editor and then the processor go, which writes the store. */
    void closeApplication()
    {
        editor.reset();
        processor.reset();
    }

    void startApplication()
    {
        processor = std::make_unique<MultiOutSynth>();
        openActionEditor();
    }

    /** Saves the current kit under a name, clicking as the user does. */
    void saveKitNamed (const juce::String& name)
    {
        click (editor->saveKitButton);
        typeKitName (name);
        click (editor->saveButton);
    }

    std::deque<int> answers;
    std::vector<juce::PopupMenu*> shownMenus;
};
