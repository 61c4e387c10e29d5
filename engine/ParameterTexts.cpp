#include "ParameterTexts.h"

#include <cmath>
#include <limits>

namespace ParameterTexts
{

int truncateToInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    // Converting a float outside the int range is undefined, so clamp first.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();

    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();

    return (int) value;
}

//==============================================================================
juce::String floatToText (float value)
{
    // juce::String's float constructor prints through a classic-locale stream
    // with the default precision, which is exactly %g with six digits.
    return juce::String (value);
}

float textToFloat (const juce::String& text)
{
    return text.getFloatValue();
}

//==============================================================================
juce::String integerToText (float value)
{
    return juce::String (truncateToInt (value));
}

float textToInteger (const juce::String& text)
{
    // Snapping to a whole step is the parameter's job, through its interval.
    return text.getFloatValue();
}

//==============================================================================
juce::String boolToText (float value)
{
    return value < 0.5f ? "off" : "on";
}

float textToBool (const juce::String& text)
{
    return text == "on" ? 1.0f : 0.0f;
}

} // namespace ParameterTexts
