/*
 * Checks that the processor's parameter tree holds exactly the parameters listed in rows, in that
 * order and with those ids, names, ranges, defaults and flags. It also checks that each parameter
 * writes only its own atomic field in PluginParameters. Each row carries a FieldReader made by the
 * FIELD macro, which reads that field as a float so that float, int and bool fields compare alike.
 * Later tests drive the integer, bool and float listeners directly and fix the id and name strings
 * whose spelling differs from the field stems.
 */
#include "helpers/ProcessorFixture.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
    using FieldReader = std::function<float (const PluginParameters&)>;

    // Expected settings of one parameter in real units, with a reader for the field it must write.
    // An interval of 0 means a continuous range.
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue;
        bool discrete;
        FieldReader field;
    };

    // Reads an atomic field of any type as a float, so every row can be compared the same way.
    template <typename T>
    float asFloat (const std::atomic<T>& field)
    {
        // A bool field reads as 1 or 0 so it compares with the 0 and 1 of the switch ranges.
        if constexpr (std::is_same_v<T, bool>)
            return field.load() ? 1.0f : 0.0f;
        else
            return (float) field.load();
    }

   // Makes a reader lambda for the named params member, and the macro is undefined after the table
   // so it stays local to it.
   #define FIELD(stem) [] (const PluginParameters& p) { return asFloat (p.stem); }

    // The parameters in creation order, with the value field each must feed.
    const Row rows[] =
    {
        { "level",  "Master Vol",    0.0f, 1.5f,     0.0f,  1.0f,  false, FIELD (level) },
        { "pitch1", "Pitch 1",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit1) },
        { "pitch2", "Pitch 2",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit2) },
        { "pitch3", "Pitch 3",      -6.0f, 6.0f,     1.0f,  0.0f,  false, FIELD (pit3) },
        { "pitch4", "Pitch 4",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit4) },
        { "pitch5", "Pitch 5",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit5) },
        { "pitch6", "Pitch 6",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit6) },
        { "pitch7", "Pitch 7",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit7) },
        { "pitch8", "Pitch 8",      -6.0f, 6.0f,     1.0f,  0.0f,  true,  FIELD (pit8) },
        { "pan1",   "Pan 1",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann1) },
        { "pan2",   "Pan 2",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann2) },
        { "pan3",   "Pan 3",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann3) },
        { "pan4",   "Pan 4",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann4) },
        { "pan5",   "Pan 5",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann5) },
        { "pan6",   "Pan 6",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann6) },
        { "pan7",   "Pan 7",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann7) },
        { "pan8",   "Pan 8",         0.0f, 1.0f,     0.0f,  0.5f,  true,  FIELD (pann8) },
        { "high",   "HP Filter Amt", 50.0f, 22000.0f, 0.0f, 50.0f, false, FIELD (high) },
        { "notch",  "LP Filter Amt", 10.0f, 10000.0f, 0.0f, 10.0f, false, FIELD (notch) },
        { "reverb", "Reverb Amt",    0.0f, 0.3f,     0.0f,  0.0f,  false, FIELD (rev) },
        { "ef3",    "T3Fx On",       0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (eff3) },
        { "ef4",    "T4Fx On",       0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (eff4) },
        { "ef5",    "T5Fx On",       0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (eff5) },
        { "ef6",    "T6Fx On",       0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (eff6) },
        { "hpf",    "HPF On",        0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (isHi) },
        { "lpf",    "LPF On",        0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (isNo) },
        { "rev",    "Rev On",        0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (isRev) },
        { "vol1",   "vol 1",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol1) },
        { "vol2",   "vol 2",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol2) },
        { "vol3",   "vol 3",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol3) },
        { "vol4",   "vol 4",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol4) },
        { "vol5",   "vol 5",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol5) },
        { "vol6",   "vol 6",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol6) },
        { "vol7",   "vol 7",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol7) },
        { "vol8",   "vol 8",         0.0f, 1.0f,     0.01f, 0.8f,  false, FIELD (vol8) },
        { "ismu1",  "Mute On1",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu1) },
        { "ismu2",  "Mute On2",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu2) },
        { "ismu3",  "Mute On3",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu3) },
        { "ismu4",  "Mute On4",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu4) },
        { "ismu5",  "Mute On5",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu5) },
        { "ismu6",  "Mute On6",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu6) },
        { "ismu7",  "Mute On7",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu7) },
        { "ismu8",  "Mute On8",      0.0f, 1.0f,     1.0f,  0.0f,  true,  FIELD (ismu8) },
    };

   #undef FIELD
}

//==============================================================================
using PluginParametersTest = ProcessorFixture;

TEST_F (PluginParametersTest, TheTreeHoldsTheParametersInCreationOrder)
{
    const auto& all = processor->getParameters();
    // The tree must hold exactly the 43 rows, and the parameter at index k must match row k.
    ASSERT_EQ (all.size(), (int) std::size (rows));

    for (int k = 0; k < all.size(); ++k)
    {
        // A null result means the parameter is not an AudioProcessorValueTreeState::Parameter, and
        // ASSERT stops before the checks that would dereference it.
        auto* p = dynamic_cast<juce::AudioProcessorValueTreeState::Parameter*> (all[k]);
        ASSERT_NE (p, nullptr) << "parameter " << k + 1;
        const auto& row = rows[k];
        SCOPED_TRACE (row.id);

        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (1024), juce::String (row.name));
        EXPECT_EQ (p->getLabel(), juce::String());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // A skew of 1 with no symmetric skew means the normalised value maps linearly onto the
        // range.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is held in normalised form, so it is converted back to real units before the
        // comparison.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1.0e-6f);
        EXPECT_EQ (p->isDiscrete(), row.discrete);
        // Switches are ranged 0 to 1 with an interval of 1, yet none of them reports as boolean.
        EXPECT_FALSE (p->isBoolean());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST_F (PluginParametersTest, FieldsStartAtTheDefaults)
{
    // Before any change each field must hold its row's default, with bools read as 0 or 1.
    for (const auto& row : rows)
        EXPECT_NEAR (row.field (processor->params), row.defaultValue, 1.0e-6f) << row.id;
}

TEST_F (PluginParametersTest, EachParameterFeedsItsOwnFieldAndNoOther)
{
    // Sets one parameter to the end of its range, e.g. 6 for a pitch, 22000 for "high" or 1 for a
    // switch, then checks that every other field still holds its default.
    for (const auto& changed : rows)
    {
        SCOPED_TRACE (changed.id);
        const float target = changed.end;
        setParameter (changed.id, target);

        for (const auto& other : rows)
        {
            const float expected = (&other == &changed) ? target : other.defaultValue;
            EXPECT_NEAR (other.field (processor->params), expected, 1.0e-6f) << "field of " << other.id;
        }

        // Putting the default back means the next pass starts with every field at its default;
        // otherwise this field would show up as changed.
        setParameter (changed.id, changed.defaultValue);
    }
}

// The id "reverb" feeds the float field rev and the id "rev" feeds the switch isRev, and setting
// either one leaves the other unchanged.
TEST_F (PluginParametersTest, ReverbAmountAndReverbSwitchCrossOver)
{
    setParameter ("reverb", 0.25f);
    EXPECT_NEAR (processor->params.rev.load(), 0.25f, 1.0e-6f);
    EXPECT_FALSE (processor->params.isRev.load());

    setParameter ("rev", 1.0f);
    EXPECT_TRUE (processor->params.isRev.load());
    EXPECT_NEAR (processor->params.rev.load(), 0.25f, 1.0e-6f);
}

// pitch3 is not discrete, unlike the other pitches, yet its field must take the same int values as
// pitch4's.
TEST_F (PluginParametersTest, PitchThreeFeedsItsFieldLikeTheOthers)
{
    for (float value : { -6.0f, -1.0f, 4.0f })
    {
        setParameter ("pitch3", value);
        setParameter ("pitch4", value);
        // The values are whole numbers, so the cast gives the exact int expected.
        EXPECT_EQ (processor->params.pit3.load(), (int) value);
        EXPECT_EQ (processor->params.pit4.load(), (int) value);
    }
}

//==============================================================================
TEST (PluginParametersListeners, Conversions)
{
    // Each listener writes through its target pointer, set here to a local atomic. The id passed
    // is "any" and plays no part in the results checked.
    std::atomic<int> intField { 99 };
    PluginParameters::IntegerListener integerListener;
    integerListener.target = &intField;

    std::atomic<bool> boolField { true };
    PluginParameters::BoolListener boolListener;
    boolListener.target = &boolField;

    std::atomic<float> floatField { 0.0f };
    PluginParameters::FloatListener floatListener;
    floatListener.target = &floatField;

    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct IntCase { float in; int out; };
    // Truncation goes toward zero: 2.7 gives 2, -2.7 gives -2, -0.4 gives 0 and NaN gives 0.
    for (auto c : { IntCase { 2.7f, 2 }, IntCase { -2.7f, -2 }, IntCase { 6.0f, 6 }, IntCase { -0.4f, 0 }, IntCase { nan, 0 } })
    {
        integerListener.parameterChanged ("any", c.in);
        EXPECT_EQ (intField.load(), c.out) << c.in;
    }

    struct BoolCase { float in; bool out; };
    // A bool is true from 0.5 up, and NaN gives false here, unlike the "on" that boolToText gives
    // for NaN.
    for (auto c : { BoolCase { 0.5f, true }, BoolCase { 0.49f, false }, BoolCase { 1.0f, true }, BoolCase { nan, false } })
    {
        // The field is first set to the opposite value, so each case shows that the listener wrote
        // it.
        boolField = ! c.out;
        boolListener.parameterChanged ("any", c.in);
        EXPECT_EQ (boolField.load(), c.out) << c.in;
    }

    // With its default scale of 1 the float listener stores the value unchanged.
    EXPECT_FLOAT_EQ (floatListener.scale, 1.0f);
    floatListener.parameterChanged ("any", 0.123f);
    EXPECT_FLOAT_EQ (floatField.load(), 0.123f);
}

// The _Id strings are not the field stems: rev_Id is "reverb" while isRev_Id is "rev", and isHi_Id
// is "hpf".
TEST (PluginParametersStrings, StemsAndIdentifiersDiffer)
{
    EXPECT_EQ (PluginParameters::pit1_Id, "pitch1");
    EXPECT_EQ (PluginParameters::pann8_Id, "pan8");
    EXPECT_EQ (PluginParameters::eff3_Id, "ef3");
    EXPECT_EQ (PluginParameters::isHi_Id, "hpf");
    EXPECT_EQ (PluginParameters::isNo_Id, "lpf");
    EXPECT_EQ (PluginParameters::rev_Id, "reverb");
    EXPECT_EQ (PluginParameters::isRev_Id, "rev");
    EXPECT_EQ (PluginParameters::vol1_Name, "vol 1");
    EXPECT_EQ (PluginParameters::ismu1_Name, "Mute On1");
    EXPECT_EQ (PluginParameters::level_Label, "");
}
