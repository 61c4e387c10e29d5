/*
 * Checks the ParameterTexts helpers that turn parameter values into display text and typed text
 * back into values, first on their own and then through the processor's parameters that use them.
 * The cases fix the exact formats, require a decimal point even under a comma locale, make texts
 * that are not finite numbers read as zero, and make truncation to int clamp at the int limits.
 * CommaLocale switches the C and C++ global locales for the scope of one test and puts back the
 * previous ones when it is destroyed.
 */
#include <gtest/gtest.h>

#include "ParameterTexts.h"
#include "helpers/ProcessorFixture.h"

#include <clocale>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

//==============================================================================
TEST (ParameterTexts, ValueToTextExamples)
{
    // Each case pairs a formatter with an input and its exact output.
    struct Case { juce::String (*toText) (float); float value; const char* expected; };

    // floatToText keeps six significant digits and switches to exponent form for very small or
    // large values: 12345.678 gives "12345.7" and 0.00001 gives "1e-05". integerToText truncates
    // toward zero with no "-0" for -0.4, and boolToText says "on" from 0.5 up and also for NaN.
    const Case cases[] =
    {
        { ParameterTexts::floatToText, 1.0f,       "1" },
        { ParameterTexts::floatToText, 0.8f,       "0.8" },
        { ParameterTexts::floatToText, 0.5f,       "0.5" },
        { ParameterTexts::floatToText, 50.0f,      "50" },
        { ParameterTexts::floatToText, 22000.0f,   "22000" },
        { ParameterTexts::floatToText, 12345.678f, "12345.7" },
        { ParameterTexts::floatToText, 0.0001f,    "0.0001" },
        { ParameterTexts::floatToText, 0.00001f,   "1e-05" },
        { ParameterTexts::floatToText, 1234567.0f, "1.23457e+06" },
        { ParameterTexts::integerToText, 5.7f,     "5" },
        { ParameterTexts::integerToText, -5.7f,    "-5" },
        { ParameterTexts::integerToText, -0.4f,    "0" },
        { ParameterTexts::integerToText, 6.0f,     "6" },
        { ParameterTexts::boolToText, 0.5f,        "on" },
        { ParameterTexts::boolToText, 1.0f,        "on" },
        { ParameterTexts::boolToText, 0.49f,       "off" },
        { ParameterTexts::boolToText, 0.0f,        "off" },
        { ParameterTexts::boolToText, std::numeric_limits<float>::quiet_NaN(), "on" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.toText (c.value), juce::String (c.expected)) << "value " << c.value;
}

namespace
{
    /** A decimal comma, as in many of the users' locales, without needing
        any locale installed.
    */
    struct DecimalComma final : std::numpunct<char>
    {
        // Only the decimal point changes, and grouping and the other number rules stay those of
        // std::numpunct.
        char do_decimal_point() const override  { return ','; }
    };

    /** Makes a comma locale the C++ global one (and, where one is installed,
        the C library's too) for the life of the object.
    */
    struct CommaLocale
    {
        CommaLocale()
        {
            // The string setlocale returns may be overwritten by the next call, so it is copied
            // before the locale changes, with "C" used when the result is null.
            const char* current = std::setlocale (LC_ALL, nullptr);
            previousC = current != nullptr ? current : "C";
            // This has no effect where the locale is not installed, and the C++ locale set below
            // still gives a comma.
            std::setlocale (LC_ALL, "de_DE.UTF-8");
            // The locale takes ownership of the new facet, and std::locale::global returns the
            // locale it replaced, which is kept for the destructor.
            previous = std::locale::global (std::locale (std::locale::classic(), new DecimalComma));
        }

        // Restores the locales in the reverse order of the constructor.
        ~CommaLocale()
        {
            std::locale::global (previous);
            std::setlocale (LC_ALL, previousC.c_str());
        }

        std::locale previous;
        std::string previousC;
    };
}

TEST (ParameterTexts, FloatTextsUseAPointWhateverTheLocale)
{
    const CommaLocale comma;

    // The global locale really prints a comma, as juce::String's own
    // float constructor then does.
    std::ostringstream probe;
    probe << 0.75f;
    // ASSERT makes sure the point checks below cannot pass only because the locale change had no
    // effect.
    ASSERT_EQ (probe.str(), "0,75");

    EXPECT_EQ (ParameterTexts::floatToText (0.75f), "0.75");
    EXPECT_EQ (ParameterTexts::floatToText (12345.678f), "12345.7");
    EXPECT_EQ (ParameterTexts::floatToText (0.00001f), "1e-05");

    // textToFloat reads the leading number and ignores any text after it, such as a unit.
    EXPECT_FLOAT_EQ (ParameterTexts::textToFloat ("0.75"), 0.75f);
    EXPECT_FLOAT_EQ (ParameterTexts::textToFloat ("12345.7 Hz"), 12345.7f);
}

TEST (ParameterTexts, TextsThatAreNotFiniteNumbersReadAsZero)
{
    // "1e999" overflows float to infinity and is handled like "inf". textToInteger returns a
    // float, hence the comparison with 0.0f.
    for (const auto* text : { "nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e999", "-1e999", " inf Hz" })
    {
        EXPECT_EQ (ParameterTexts::textToFloat (text), 0.0f) << text;
        EXPECT_EQ (ParameterTexts::textToInteger (text), 0.0f) << text;
    }
}

TEST (ParameterTexts, TextToValue)
{
    struct Case { float (*fromText) (const juce::String&); const char* text; float expected; };

    // textToInteger does not round, so "2.6" stays 2.6 and the parameter's range does the
    // snapping. textToBool gives 1 only for exactly "on", including its case and spacing, and 0
    // for anything else.
    const Case cases[] =
    {
        { ParameterTexts::textToFloat, "0.75 gain", 0.75f },
        { ParameterTexts::textToFloat, "  12.5",    12.5f },
        { ParameterTexts::textToFloat, "",          0.0f },
        { ParameterTexts::textToFloat, "gain",      0.0f },
        { ParameterTexts::textToFloat, "-3",        -3.0f },
        { ParameterTexts::textToInteger, "2.6",     2.6f },
        { ParameterTexts::textToInteger, "-4 st",   -4.0f },
        { ParameterTexts::textToBool, "on",         1.0f },
        { ParameterTexts::textToBool, "On",         0.0f },
        { ParameterTexts::textToBool, "ON",         0.0f },
        { ParameterTexts::textToBool, " on",        0.0f },
        { ParameterTexts::textToBool, "on ",        0.0f },
        { ParameterTexts::textToBool, "1",          0.0f },
        { ParameterTexts::textToBool, "true",       0.0f },
        { ParameterTexts::textToBool, "off",        0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.fromText (c.text), c.expected) << "text \"" << c.text << "\"";
}

TEST (ParameterTexts, TruncationNeverLeavesTheIntRange)
{
    // Truncation goes toward zero, NaN gives 0, and values beyond the int range clamp to its
    // limits instead of overflowing.
    EXPECT_EQ (ParameterTexts::truncateToInt (2.7f), 2);
    EXPECT_EQ (ParameterTexts::truncateToInt (-2.7f), -2);
    EXPECT_EQ (ParameterTexts::truncateToInt (std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ (ParameterTexts::truncateToInt (std::numeric_limits<float>::infinity()), std::numeric_limits<int>::max());
    EXPECT_EQ (ParameterTexts::truncateToInt (-1.0e20f), std::numeric_limits<int>::min());
    // integerToText clamps the same way, since 3e10 is past the int range.
    EXPECT_EQ (ParameterTexts::integerToText (3.0e10f), "2147483647");
}

//==============================================================================
// The same texts as the parameters give them to hosts and sliders.
using ParameterTextsOnParameters = ProcessorFixture;

// Each value is turned into its normalised form and read back with a length limit of 1024, which
// is long enough never to cut a text.
TEST_F (ParameterTextsOnParameters, EachKindShowsItsTexts)
{
    struct Case { const char* id; float value; const char* expected; };

    const Case cases[] =
    {
        { "level", 1.0f, "1" },
        { "pan3", 0.5f, "0.5" },
        { "high", 50.0f, "50" },
        { "high", 22000.0f, "22000" },
        { "vol1", 0.8f, "0.8" },
        { "pitch1", -5.0f, "-5" },
        { "pitch3", 6.0f, "6" },
        { "ismu1", 1.0f, "on" },
        { "rev", 0.0f, "off" },
        { "ef5", 1.0f, "on" },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 1024), juce::String (c.expected)) << c.id;
    }
}

TEST_F (ParameterTextsOnParameters, TextsAreNeverShortened)
{
    auto& high = parameter ("high");
    // Even a limit of 2 keeps all seven characters of "12345.7".
    EXPECT_EQ (high.getText (high.convertTo0to1 (12345.678f), 2), "12345.7");

    auto& mute = parameter ("ismu2");
    EXPECT_EQ (mute.getText (mute.convertTo0to1 (0.0f), 1), "off");
}

TEST_F (ParameterTextsOnParameters, TypedTextsAreLimitedAndSnappedByTheParameter)
{
    auto& high = parameter ("high");
    // An empty text reads as 0, which the range clamps to its start of 50, and 99999 clamps to the
    // end, 22000.
    EXPECT_FLOAT_EQ (high.convertFrom0to1 (high.getValueForText ("")), 50.0f);
    EXPECT_FLOAT_EQ (high.convertFrom0to1 (high.getValueForText ("99999 Hz")), 22000.0f);

    auto& level = parameter ("level");
    EXPECT_NEAR (level.convertFrom0to1 (level.getValueForText ("0.75 gain")), 0.75f, 1.0e-6f);

    auto& pitch = parameter ("pitch2");
    // The range's interval of 1 snaps 2.6 to 3.
    EXPECT_FLOAT_EQ (pitch.convertFrom0to1 (pitch.getValueForText ("2.6")), 3.0f);

    auto& mute = parameter ("ismu1");
    EXPECT_FLOAT_EQ (mute.convertFrom0to1 (mute.getValueForText ("on")), 1.0f);
    // Only the exact lowercase "on" turns the switch on.
    EXPECT_FLOAT_EQ (mute.convertFrom0to1 (mute.getValueForText ("On")), 0.0f);
}

TEST_F (ParameterTextsOnParameters, TypedTextsThatAreNotFiniteNumbersNeverReachAField)
{
    for (const auto* text : { "nan", "inf", "-inf", "1e999" })
    {
        SCOPED_TRACE (text);
        // Each text starts from values other than the results expected, so reaching 50 and 0 shows
        // that the typed text took effect.
        setParameter ("high", 3000.0f);
        setParameter ("pitch4", 3.0f);

        // Read as 0, which the range then limits: "high" starts at 50.
        auto& high = parameter ("high");
        const auto normalised = high.getValueForText (text);
        EXPECT_FLOAT_EQ (high.convertFrom0to1 (normalised), 50.0f);

        high.setValueNotifyingHost (normalised);
        // The float field receives the clamped 50, not NaN or infinity.
        EXPECT_EQ (processor->params.high.load(), 50.0f);

        auto& pitch = parameter ("pitch4");
        pitch.setValueNotifyingHost (pitch.getValueForText (text));
        // 0 lies inside the pitch range of -6 to 6, so it is not clamped.
        EXPECT_EQ (processor->params.pit4.load(), 0);
    }
}

// A NaN normalised value passed straight to setValueNotifyingHost does not go through any text,
// and the float fields must keep their earlier values.
TEST_F (ParameterTextsOnParameters, ANotANumberFromAHostLeavesAFloatFieldAsItWas)
{
    setParameter ("high", 3000.0f);
    setParameter ("vol2", 0.3f);

    parameter ("high").setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    parameter ("vol2").setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    // The tolerances allow for the round trip through the normalised range.
    EXPECT_NEAR (processor->params.high.load(), 3000.0f, 0.01f);
    EXPECT_NEAR (processor->params.vol2.load(), 0.3f, 1.0e-6f);
}

// The point rule holds for the parameters' own text functions too, in both directions.
TEST_F (ParameterTextsOnParameters, BothDirectionsUseAPointWhateverTheLocale)
{
    const CommaLocale comma;

    auto& level = parameter ("level");
    EXPECT_EQ (level.getText (level.convertTo0to1 (0.75f), 1024), "0.75");
    EXPECT_NEAR (level.convertFrom0to1 (level.getValueForText ("0.75")), 0.75f, 1.0e-6f);

    auto& high = parameter ("high");
    EXPECT_EQ (high.getText (high.convertTo0to1 (1234.5f), 1024), "1234.5");
    EXPECT_NEAR (high.convertFrom0to1 (high.getValueForText ("1234.5")), 1234.5f, 1.0e-3f);
}
