#include "ParameterTexts.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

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
    // A stream's default precision prints exactly what %g with six digits
    // does. Its locale is set here, since juce::String's own float
    // constructor follows the global one and would print a comma there.
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << value;
    return juce::String (out.str());
}

float textToFloat (const juce::String& text)
{
    // JUCE also reads "nan", "inf" and numbers beyond the float range, none
    // of which may become a value.
    const auto value = text.getFloatValue();
    return std::isfinite (value) ? value : 0.0f;
}

//==============================================================================
juce::String integerToText (float value)
{
    return juce::String (truncateToInt (value));
}

float textToInteger (const juce::String& text)
{
    // Snapping to a whole step is the parameter's job, through its interval.
    return textToFloat (text);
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
