#pragma once

#include <gtest/gtest.h>

#include "MultiOutSynth.h"

#include <memory>

//==============================================================================
/** A freshly constructed processor for each test. */
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override        { processor = std::make_unique<MultiOutSynth>(); }
    void TearDown() override     { processor.reset(); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** Sets a parameter in its own units, as a host or a control would. */
    void setParameter (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    float parameterValue (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    std::unique_ptr<MultiOutSynth> processor;
};
