/*
 * Test fixture that adds an editor on top of the processor fixture's processor, opened on demand
 * and torn down first. openEditor builds the editor on *processor, and closeEditor or TearDown
 * destroys it. pumpMessages lets posted work run between steps. readFields snapshots the
 * processor's params as id/value pairs in a fixed order, so two snapshots can be compared whole,
 * and field picks one value from a fresh snapshot.
 */
#pragma once

#include "helpers/ProcessorFixture.h"
#include "PluginEditor.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
/** A fresh processor, and an editor on it once a test opens one. The editor
    always goes before the processor, as the standalone wrapper does it.
*/
class EditorFixture : public ProcessorFixture
{
protected:
    void TearDown() override
    {
        editor.reset();
        ProcessorFixture::TearDown();
    }

    NewProject2AudioProcessorEditor& openEditor()
    {
        // Assigning over an open editor builds the new one before the old one is destroyed, so for
        // a moment two editors exist on the same processor.
        editor = std::make_unique<NewProject2AudioProcessorEditor> (*processor);
        return *editor;
    }

    void closeEditor()  { editor.reset(); }

    /** Lets queued messages run: the sliders' asynchronous notifications and
        the buttons' posted clicks.
    */
    static void pumpMessages()
    {
        // Runs the loop for 50 ms; anything posted after that stays queued until the next pump.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    //==============================================================================
    /** Every value field by its parameter identifier, read as a float. */
    using FieldValues = std::vector<std::pair<std::string, float>>;

    FieldValues readFields() const
    {
        auto& p = processor->params;

        // Booleans become 1 or 0 and integer pitches are cast, so every field compares as a float;
        // as a vector, two snapshots are equal only when every id and value match in this order.
        return {
            { "level", p.level.load() },
            { "pitch1", (float) p.pit1.load() }, { "pitch2", (float) p.pit2.load() }, { "pitch3", (float) p.pit3.load() }, { "pitch4", (float) p.pit4.load() },
            { "pitch5", (float) p.pit5.load() }, { "pitch6", (float) p.pit6.load() }, { "pitch7", (float) p.pit7.load() }, { "pitch8", (float) p.pit8.load() },
            { "pan1", p.pann1.load() }, { "pan2", p.pann2.load() }, { "pan3", p.pann3.load() }, { "pan4", p.pann4.load() },
            { "pan5", p.pann5.load() }, { "pan6", p.pann6.load() }, { "pan7", p.pann7.load() }, { "pan8", p.pann8.load() },
            { "high", p.high.load() }, { "notch", p.notch.load() }, { "reverb", p.rev.load() },
            { "ef3", p.eff3.load() ? 1.0f : 0.0f }, { "ef4", p.eff4.load() ? 1.0f : 0.0f },
            { "ef5", p.eff5.load() ? 1.0f : 0.0f }, { "ef6", p.eff6.load() ? 1.0f : 0.0f },
            { "hpf", p.isHi.load() ? 1.0f : 0.0f }, { "lpf", p.isNo.load() ? 1.0f : 0.0f }, { "rev", p.isRev.load() ? 1.0f : 0.0f },
            { "vol1", p.vol1.load() }, { "vol2", p.vol2.load() }, { "vol3", p.vol3.load() }, { "vol4", p.vol4.load() },
            { "vol5", p.vol5.load() }, { "vol6", p.vol6.load() }, { "vol7", p.vol7.load() }, { "vol8", p.vol8.load() },
            { "ismu1", p.ismu1.load() ? 1.0f : 0.0f }, { "ismu2", p.ismu2.load() ? 1.0f : 0.0f },
            { "ismu3", p.ismu3.load() ? 1.0f : 0.0f }, { "ismu4", p.ismu4.load() ? 1.0f : 0.0f },
            { "ismu5", p.ismu5.load() ? 1.0f : 0.0f }, { "ismu6", p.ismu6.load() ? 1.0f : 0.0f },
            { "ismu7", p.ismu7.load() ? 1.0f : 0.0f }, { "ismu8", p.ismu8.load() ? 1.0f : 0.0f },
        };
    }

    float field (const std::string& id) const
    {
        for (const auto& [name, value] : readFields())
            if (name == id)
                return value;

        // An unknown id records a non-fatal failure and returns 0, so the test carries on.
        ADD_FAILURE() << "no field for " << id;
        return 0.0f;
    }

    std::unique_ptr<NewProject2AudioProcessorEditor> editor;
};
