#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The texts a host or a slider shows for a parameter value, and the values
    read back from typed texts. One pair per kind of parameter.
*/
namespace ParameterTexts
{
    /** %g with six significant digits, always with a point. */
    juce::String floatToText (float value);
    /** The leading decimal number of the text, 0 when there is none or it
        is not finite.
    */
    float textToFloat (const juce::String& text);

    /** The value truncated toward zero. */
    juce::String integerToText (float value);
    float textToInteger (const juce::String& text);

    /** "off" below 0.5, "on" otherwise. */
    juce::String boolToText (float value);
    /** 1 for exactly "on", 0 for anything else. */
    float textToBool (const juce::String& text);

    /** Truncates toward zero into the int range; a value that is not a
        number gives 0. Shared with the listeners so both convert alike.
    */
    int truncateToInt (float value) noexcept;
}
