/*
 * Turns the plugin's 43 parameters into atomic fields that the audio side reads, and ties the
 * editor's controls to them. The constructor points each listener at its field.
 * createAllParameters then builds one row per parameter, creates it in the value tree state with
 * the field's current value as its default, and registers the listener, which stores each later
 * change into the field. attachControls fills the attachment slots in the same order as the rows,
 * and detachControls deletes them. The destructor expects every slot to be empty, so the editor
 * must detach before the processor goes.
 */
#include "PluginParameters.h"
#include "ParameterTexts.h"

#include <cmath>

//==============================================================================
#define ZEVO4_DEFINE_PARAMETER_STRINGS(stem, identifier, displayName) \
    const juce::String PluginParameters::stem##_Id (identifier); \
    const juce::String PluginParameters::stem##_Name (juce::translate (displayName)); \
    const juce::String PluginParameters::stem##_Label;

// Each line defines the ID, translated name and empty label of one parameter. The name is
// translated once, when statics are initialised, so a language chosen later does not change it.
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu1, "ismu1", "Mute On1")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu2, "ismu2", "Mute On2")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu3, "ismu3", "Mute On3")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu4, "ismu4", "Mute On4")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu5, "ismu5", "Mute On5")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu6, "ismu6", "Mute On6")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu7, "ismu7", "Mute On7")
ZEVO4_DEFINE_PARAMETER_STRINGS (ismu8, "ismu8", "Mute On8")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol1, "vol1", "vol 1")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol2, "vol2", "vol 2")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol3, "vol3", "vol 3")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol4, "vol4", "vol 4")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol5, "vol5", "vol 5")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol6, "vol6", "vol 6")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol7, "vol7", "vol 7")
ZEVO4_DEFINE_PARAMETER_STRINGS (vol8, "vol8", "vol 8")
ZEVO4_DEFINE_PARAMETER_STRINGS (isHi, "hpf", "HPF On")
ZEVO4_DEFINE_PARAMETER_STRINGS (isNo, "lpf", "LPF On")
ZEVO4_DEFINE_PARAMETER_STRINGS (isRev, "rev", "Rev On")
ZEVO4_DEFINE_PARAMETER_STRINGS (level, "level", "Master Vol")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit1, "pitch1", "Pitch 1")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit2, "pitch2", "Pitch 2")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit3, "pitch3", "Pitch 3")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit4, "pitch4", "Pitch 4")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit5, "pitch5", "Pitch 5")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit6, "pitch6", "Pitch 6")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit7, "pitch7", "Pitch 7")
ZEVO4_DEFINE_PARAMETER_STRINGS (pit8, "pitch8", "Pitch 8")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann1, "pan1", "Pan 1")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann2, "pan2", "Pan 2")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann3, "pan3", "Pan 3")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann4, "pan4", "Pan 4")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann5, "pan5", "Pan 5")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann6, "pan6", "Pan 6")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann7, "pan7", "Pan 7")
ZEVO4_DEFINE_PARAMETER_STRINGS (pann8, "pan8", "Pan 8")
ZEVO4_DEFINE_PARAMETER_STRINGS (high, "high", "HP Filter Amt")
ZEVO4_DEFINE_PARAMETER_STRINGS (notch, "notch", "LP Filter Amt")
ZEVO4_DEFINE_PARAMETER_STRINGS (rev, "reverb", "Reverb Amt")
ZEVO4_DEFINE_PARAMETER_STRINGS (eff3, "ef3", "T3Fx On")
ZEVO4_DEFINE_PARAMETER_STRINGS (eff4, "ef4", "T4Fx On")
ZEVO4_DEFINE_PARAMETER_STRINGS (eff5, "ef5", "T5Fx On")
ZEVO4_DEFINE_PARAMETER_STRINGS (eff6, "ef6", "T6Fx On")

#undef ZEVO4_DEFINE_PARAMETER_STRINGS

//==============================================================================
void PluginParameters::BoolListener::parameterChanged (const juce::String&, float newValue)
{
    // The threshold matches boolToText: 0.49 stores false and 0.5 stores true.
    target->store (newValue >= 0.5f);
}

void PluginParameters::IntegerListener::parameterChanged (const juce::String&, float newValue)
{
    // A fractional pitch truncates toward zero, so -2.7 becomes -2, and NaN gives 0.
    target->store (ParameterTexts::truncateToInt (newValue));
}

void PluginParameters::FloatListener::parameterChanged (const juce::String&, float newValue)
{
    // A host may set a parameter to not-a-number, which JUCE's range passes
    // through; one such value in a filter would silence the output for good.
    const auto scaled = newValue * scale;

    // A non-finite product is dropped, and the field keeps its last good value. This also covers a
    // finite newValue that scale pushes to infinity.
    if (std::isfinite (scaled))
        target->store (scaled);
}

//==============================================================================
PluginParameters::PluginParameters (juce::AudioProcessorValueTreeState& tree)
    : treeState (&tree)
{
    // The targets must be set before createAllParameters registers the listeners, because
    // parameterChanged dereferences target without a null check.
    levelListener.target = &level;
    highListener.target = &high;
    notchListener.target = &notch;
    revListener.target = &rev;
    isHiListener.target = &isHi;
    isNoListener.target = &isNo;
    isRevListener.target = &isRev;

    // The position in each array is the track index, and it has to agree with the listener index
    // used by that track's row in createAllParameters.
    std::atomic<int>* const pitFields[]    { &pit1, &pit2, &pit3, &pit4, &pit5, &pit6, &pit7, &pit8 };
    std::atomic<float>* const pannFields[] { &pann1, &pann2, &pann3, &pann4, &pann5, &pann6, &pann7, &pann8 };
    std::atomic<float>* const volFields[]  { &vol1, &vol2, &vol3, &vol4, &vol5, &vol6, &vol7, &vol8 };
    std::atomic<bool>* const ismuFields[]  { &ismu1, &ismu2, &ismu3, &ismu4, &ismu5, &ismu6, &ismu7, &ismu8 };
    std::atomic<bool>* const effFields[]   { &eff3, &eff4, &eff5, &eff6 };

    for (int i = 0; i < 8; ++i)
    {
        pitListeners[(size_t) i].target = pitFields[i];
        pannListeners[(size_t) i].target = pannFields[i];
        volListeners[(size_t) i].target = volFields[i];
        ismuListeners[(size_t) i].target = ismuFields[i];
    }

    // Only tracks 3 to 6 have effect switches, so effListeners[0] belongs to track 3.
    for (int i = 0; i < 4; ++i)
        effListeners[(size_t) i].target = effFields[i];
}

PluginParameters::~PluginParameters()
{
    // The editor releases its attachments before the processor goes.
    jassert (getNumAttachments() == 0);
}

//==============================================================================
namespace
{
    // Selects which pair of ParameterTexts functions formats a parameter and reads it back.
    enum class Kind { floatKind, integerKind, boolKind };

    // The references point at static strings and at listener members of this object, both of which
    // outlive the local rows array.
    struct ParameterRow
    {
        const juce::String& identifier;
        const juce::String& name;
        const juce::String& label;
        float start, end, interval;
        bool discrete;
        Kind kind;
        juce::AudioProcessorValueTreeState::Listener& listener;
        // Set from the field's value when the row is built, so the field's initial value is the
        // default the host sees.
        float defaultValue;
    };

    // Overloads chosen by the field's type: an int pitch becomes its float value, and a bool
    // becomes 1 or 0.
    float defaultOf (const std::atomic<float>& field) { return field.load(); }
    float defaultOf (const std::atomic<int>& field)   { return (float) field.load(); }
    float defaultOf (const std::atomic<bool>& field)  { return field.load() ? 1.0f : 0.0f; }
}

// Attachments look parameters up by ID, so this must run before attachControls.
void PluginParameters::createAllParameters()
{
    using P = PluginParameters;
    // The one-letter aliases keep each row of the table on one line.
    const auto F = Kind::floatKind;
    const auto I = Kind::integerKind;
    const auto B = Kind::boolKind;

   // The stem names the strings, the field that supplies the default, and therefore one parameter.
   #define ZEVO4_ROW(stem, start, end, interval, discrete, kind, listener) \
    ParameterRow { P::stem##_Id, P::stem##_Name, P::stem##_Label, start, end, interval, discrete, kind, listener, defaultOf (stem) }

    // Creation order; the position is also the attachment slot. "pitch3" alone
    // of the pitches is not discrete, and the pans are discrete although
    // continuous: hosts have seen these flags, so they stay.
    const ParameterRow rows[numParameters] =
    {
        ZEVO4_ROW (level, 0.0f, 1.5f, 0.0f, false, F, levelListener),
        ZEVO4_ROW (pit1, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[0]),
        ZEVO4_ROW (pit2, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[1]),
        ZEVO4_ROW (pit3, -6.0f, 6.0f, 1.0f, false, I, pitListeners[2]),
        ZEVO4_ROW (pit4, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[3]),
        ZEVO4_ROW (pit5, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[4]),
        ZEVO4_ROW (pit6, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[5]),
        ZEVO4_ROW (pit7, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[6]),
        ZEVO4_ROW (pit8, -6.0f, 6.0f, 1.0f, true,  I, pitListeners[7]),
        ZEVO4_ROW (pann1, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[0]),
        ZEVO4_ROW (pann2, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[1]),
        ZEVO4_ROW (pann3, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[2]),
        ZEVO4_ROW (pann4, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[3]),
        ZEVO4_ROW (pann5, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[4]),
        ZEVO4_ROW (pann6, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[5]),
        ZEVO4_ROW (pann7, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[6]),
        ZEVO4_ROW (pann8, 0.0f, 1.0f, 0.0f, true,  F, pannListeners[7]),
        ZEVO4_ROW (high, 50.0f, 22000.0f, 0.0f, false, F, highListener),
        ZEVO4_ROW (notch, 10.0f, 10000.0f, 0.0f, false, F, notchListener),
        ZEVO4_ROW (rev, 0.0f, 0.3f, 0.0f, false, F, revListener),
        ZEVO4_ROW (eff3, 0.0f, 1.0f, 1.0f, true, B, effListeners[0]),
        ZEVO4_ROW (eff4, 0.0f, 1.0f, 1.0f, true, B, effListeners[1]),
        ZEVO4_ROW (eff5, 0.0f, 1.0f, 1.0f, true, B, effListeners[2]),
        ZEVO4_ROW (eff6, 0.0f, 1.0f, 1.0f, true, B, effListeners[3]),
        ZEVO4_ROW (isHi, 0.0f, 1.0f, 1.0f, true, B, isHiListener),
        ZEVO4_ROW (isNo, 0.0f, 1.0f, 1.0f, true, B, isNoListener),
        ZEVO4_ROW (isRev, 0.0f, 1.0f, 1.0f, true, B, isRevListener),
        ZEVO4_ROW (vol1, 0.0f, 1.0f, 0.01f, false, F, volListeners[0]),
        ZEVO4_ROW (vol2, 0.0f, 1.0f, 0.01f, false, F, volListeners[1]),
        ZEVO4_ROW (vol3, 0.0f, 1.0f, 0.01f, false, F, volListeners[2]),
        ZEVO4_ROW (vol4, 0.0f, 1.0f, 0.01f, false, F, volListeners[3]),
        ZEVO4_ROW (vol5, 0.0f, 1.0f, 0.01f, false, F, volListeners[4]),
        ZEVO4_ROW (vol6, 0.0f, 1.0f, 0.01f, false, F, volListeners[5]),
        ZEVO4_ROW (vol7, 0.0f, 1.0f, 0.01f, false, F, volListeners[6]),
        ZEVO4_ROW (vol8, 0.0f, 1.0f, 0.01f, false, F, volListeners[7]),
        ZEVO4_ROW (ismu1, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[0]),
        ZEVO4_ROW (ismu2, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[1]),
        ZEVO4_ROW (ismu3, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[2]),
        ZEVO4_ROW (ismu4, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[3]),
        ZEVO4_ROW (ismu5, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[4]),
        ZEVO4_ROW (ismu6, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[5]),
        ZEVO4_ROW (ismu7, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[6]),
        ZEVO4_ROW (ismu8, 0.0f, 1.0f, 1.0f, true, B, ismuListeners[7]),
    };

   #undef ZEVO4_ROW

    // The rows array has exactly as many entries as numParameters. Its references cannot be
    // default-initialised, so a shorter list would not compile.
    for (const auto& row : rows)
    {
        using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;

        // The texts ignore the length a caller asks for: nothing is shortened.
        std::function<juce::String (float, int)> toText;
        // The second argument of toText is the length a caller allows, and these lambdas ignore
        // it.
        std::function<float (const juce::String&)> fromText;

        // Every Kind has a case, so toText and fromText are set before they are moved into the
        // attributes.
        switch (row.kind)
        {
            case Kind::floatKind:
                toText = [] (float v, int) { return ParameterTexts::floatToText (v); };
                fromText = [] (const juce::String& t) { return ParameterTexts::textToFloat (t); };
                break;

            case Kind::integerKind:
                toText = [] (float v, int) { return ParameterTexts::integerToText (v); };
                fromText = [] (const juce::String& t) { return ParameterTexts::textToInteger (t); };
                break;

            case Kind::boolKind:
                toText = [] (float v, int) { return ParameterTexts::boolToText (v); };
                fromText = [] (const juce::String& t) { return ParameterTexts::textToBool (t); };
                break;
        }

        // Bool kinds are not flagged as boolean; they are discrete 0 to 1 ranges with a step of 1.
        // Every parameter is automatable and none is a meta parameter.
        const auto attributes = Attributes().withLabel (row.label)
                                            .withStringFromValueFunction (std::move (toText))
                                            .withValueFromStringFunction (std::move (fromText))
                                            .withMeta (false)
                                            .withAutomatable (true)
                                            .withDiscrete (row.discrete)
                                            .withCategory (juce::AudioProcessorParameter::genericParameter)
                                            .withBoolean (false);

        // The skew of 1 keeps every range linear, and an interval of 0 leaves it continuous. The
        // pitches' interval of 1 over -6 to 6 gives 13 steps. The volumes' interval of 0.01 over 0
        // to 1 gives 101 steps.
        treeState->createAndAddParameter (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
            juce::ParameterID (row.identifier, 1),
            row.name,
            juce::NormalisableRange<float> (row.start, row.end, row.interval, 1.0f),
            row.defaultValue,
            attributes));

        // The tree calls the row's listener on each change to this ID, and that listener stores
        // the value into its atomic field.
        treeState->addParameterListener (row.identifier, &row.listener);
    }
}

//==============================================================================
void PluginParameters::attachControls (juce::Slider& levelSlider,
                                       juce::Slider& pitSlider1, juce::Slider& pitSlider2, juce::Slider& pitSlider3, juce::Slider& pitSlider4,
                                       juce::Slider& pitSlider5, juce::Slider& pitSlider6, juce::Slider& pitSlider7, juce::Slider& pitSlider8,
                                       juce::Slider& pannSlider1, juce::Slider& pannSlider2, juce::Slider& pannSlider3, juce::Slider& pannSlider4,
                                       juce::Slider& pannSlider5, juce::Slider& pannSlider6, juce::Slider& pannSlider7, juce::Slider& pannSlider8,
                                       juce::Slider& highSlider, juce::Slider& notchSlider, juce::Slider& revSlider,
                                       juce::Button& effButton3, juce::Button& effButton4, juce::Button& effButton5, juce::Button& effButton6,
                                       juce::Button& isHiButton, juce::Button& isNoButton, juce::Button& isRevButton,
                                       juce::Slider& volSlider1, juce::Slider& volSlider2, juce::Slider& volSlider3, juce::Slider& volSlider4,
                                       juce::Slider& volSlider5, juce::Slider& volSlider6, juce::Slider& volSlider7, juce::Slider& volSlider8,
                                       juce::Button& muteButton1, juce::Button& muteButton2, juce::Button& muteButton3, juce::Button& muteButton4,
                                       juce::Button& muteButton5, juce::Button& muteButton6, juce::Button& muteButton7, juce::Button& muteButton8)
{
    // Clearing first means a second call replaces the attachments instead of leaking the old ones
    // or binding two to one slot.
    detachControls();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // The order matches rows 0 to 19: master level, eight pitches, eight pans, then the high,
    // notch and reverb amounts.
    juce::Slider* const sliders[] =
    {
        &levelSlider,
        &pitSlider1, &pitSlider2, &pitSlider3, &pitSlider4, &pitSlider5, &pitSlider6, &pitSlider7, &pitSlider8,
        &pannSlider1, &pannSlider2, &pannSlider3, &pannSlider4, &pannSlider5, &pannSlider6, &pannSlider7, &pannSlider8,
        &highSlider, &notchSlider, &revSlider
    };

    // The switches take slots 20 to 26, the faders 27 to 34 and the mutes 35 to 42, which mirrors
    // the rows.
    juce::Button* const switches[] = { &effButton3, &effButton4, &effButton5, &effButton6, &isHiButton, &isNoButton, &isRevButton };
    juce::Slider* const faders[] = { &volSlider1, &volSlider2, &volSlider3, &volSlider4, &volSlider5, &volSlider6, &volSlider7, &volSlider8 };
    juce::Button* const mutes[] = { &muteButton1, &muteButton2, &muteButton3, &muteButton4, &muteButton5, &muteButton6, &muteButton7, &muteButton8 };

    const juce::String* const sliderIds[] =
    {
        &level_Id,
        &pit1_Id, &pit2_Id, &pit3_Id, &pit4_Id, &pit5_Id, &pit6_Id, &pit7_Id, &pit8_Id,
        &pann1_Id, &pann2_Id, &pann3_Id, &pann4_Id, &pann5_Id, &pann6_Id, &pann7_Id, &pann8_Id,
        &high_Id, &notch_Id, &rev_Id
    };

    const juce::String* const switchIds[] = { &eff3_Id, &eff4_Id, &eff5_Id, &eff6_Id, &isHi_Id, &isNo_Id, &isRev_Id };
    const juce::String* const faderIds[] = { &vol1_Id, &vol2_Id, &vol3_Id, &vol4_Id, &vol5_Id, &vol6_Id, &vol7_Id, &vol8_Id };
    const juce::String* const muteIds[] = { &ismu1_Id, &ismu2_Id, &ismu3_Id, &ismu4_Id, &ismu5_Id, &ismu6_Id, &ismu7_Id, &ismu8_Id };

    // Shared across the four loops, so each attachment lands in the slot of its row.
    size_t slot = 0;

    for (int i = 0; i < 20; ++i)
        attachments[slot++].slider = new SliderAttachment (*treeState, *sliderIds[i], *sliders[i]);

    for (int i = 0; i < 7; ++i)
        attachments[slot++].button = new ButtonAttachment (*treeState, *switchIds[i], *switches[i]);

    for (int i = 0; i < 8; ++i)
        attachments[slot++].slider = new SliderAttachment (*treeState, *faderIds[i], *faders[i]);

    for (int i = 0; i < 8; ++i)
        attachments[slot++].button = new ButtonAttachment (*treeState, *muteIds[i], *mutes[i]);

    // The four loops fill 20 + 7 + 8 + 8 = 43 slots, which must equal numParameters.
    jassert (slot == (size_t) numParameters);
}

void PluginParameters::detachControls()
{
    // A slot holds at most one of the two pointers. Deleting the null one does nothing, and
    // resetting the slot to {} lets a second release, or getNumAttachments, see it as empty.
    auto release = [this] (size_t index)
    {
        auto& s = attachments[index];
        delete s.slider;
        delete s.button;
        s = {};
    };

    // The pitch, pan and effect-amount knobs go first, then the master knob,
    // then the switches and faders: the order the slots have always been
    // emptied in.
    for (size_t i = 1; i < 20; ++i)
        release (i);

    // Slot 0, the master level knob, is released only after slots 1 to 19.
    release (0);

    // This is also safe with nothing attached, since every slot starts empty.
    for (size_t i = 20; i < (size_t) numParameters; ++i)
        release (i);
}

// The destructor relies on this count reaching 0 once the editor has detached.
int PluginParameters::getNumAttachments() const noexcept
{
    int n = 0;

    // A slot counts when either its slider or its button attachment is set.
    for (const auto& s : attachments)
        if (s.slider != nullptr || s.button != nullptr)
            ++n;

    return n;
}
