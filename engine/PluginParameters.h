#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

//==============================================================================
/**
    The 43 automatable parameters of the sampler, and everything the rest of
    the program needs to reach them without going through the parameter tree.

    Each parameter has a plain value field that its listener keeps equal to the
    parameter's value in its own units. The audio thread reads only these
    fields, so they are atomics: the message thread writes them while a block
    is being rendered.
*/
class PluginParameters final
{
public:
    explicit PluginParameters (juce::AudioProcessorValueTreeState& tree);
    ~PluginParameters();

    /** Adds the 43 parameters to the tree and registers their listeners.
        Called once, by the processor's constructor.
    */
    void createAllParameters();

    /** Binds the editor's 43 controls to their parameters, replacing any
        attachments that are still there.
    */
    void attachControls (juce::Slider& levelSlider,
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
                         juce::Button& muteButton5, juce::Button& muteButton6, juce::Button& muteButton7, juce::Button& muteButton8);

    /** Releases every attachment; the controls stay as they are. */
    void detachControls();

    /** How many attachment slots hold an attachment right now. */
    int getNumAttachments() const noexcept;

    //==============================================================================
    /** Writes a bool field: on from 0.5 up; a value that is not a number is off. */
    struct BoolListener final : public juce::AudioProcessorValueTreeState::Listener
    {
        ~BoolListener() override {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;

        std::atomic<bool>* target = nullptr;
    };

    /** Writes an int field, truncating toward zero. */
    struct IntegerListener final : public juce::AudioProcessorValueTreeState::Listener
    {
        ~IntegerListener() override {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;

        std::atomic<int>* target = nullptr;
    };

    /** Writes a float field, multiplied by its scale; a value that is not
        finite leaves the field as it was.
    */
    struct FloatListener final : public juce::AudioProcessorValueTreeState::Listener
    {
        ~FloatListener() override {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;

        std::atomic<float>* target = nullptr;
        float scale = 1.0f;
    };

    //==============================================================================
    // Identifiers, display names and unit labels, in the order of the value fields.
   #define ZEVO4_PARAMETER_STRINGS(stem) \
    static const juce::String stem##_Id; \
    static const juce::String stem##_Name; \
    static const juce::String stem##_Label;

    ZEVO4_PARAMETER_STRINGS (ismu1) ZEVO4_PARAMETER_STRINGS (ismu2) ZEVO4_PARAMETER_STRINGS (ismu3) ZEVO4_PARAMETER_STRINGS (ismu4)
    ZEVO4_PARAMETER_STRINGS (ismu5) ZEVO4_PARAMETER_STRINGS (ismu6) ZEVO4_PARAMETER_STRINGS (ismu7) ZEVO4_PARAMETER_STRINGS (ismu8)
    ZEVO4_PARAMETER_STRINGS (vol1)  ZEVO4_PARAMETER_STRINGS (vol2)  ZEVO4_PARAMETER_STRINGS (vol3)  ZEVO4_PARAMETER_STRINGS (vol4)
    ZEVO4_PARAMETER_STRINGS (vol5)  ZEVO4_PARAMETER_STRINGS (vol6)  ZEVO4_PARAMETER_STRINGS (vol7)  ZEVO4_PARAMETER_STRINGS (vol8)
    ZEVO4_PARAMETER_STRINGS (isHi)  ZEVO4_PARAMETER_STRINGS (isNo)  ZEVO4_PARAMETER_STRINGS (isRev) ZEVO4_PARAMETER_STRINGS (level)
    ZEVO4_PARAMETER_STRINGS (pit1)  ZEVO4_PARAMETER_STRINGS (pit2)  ZEVO4_PARAMETER_STRINGS (pit3)  ZEVO4_PARAMETER_STRINGS (pit4)
    ZEVO4_PARAMETER_STRINGS (pit5)  ZEVO4_PARAMETER_STRINGS (pit6)  ZEVO4_PARAMETER_STRINGS (pit7)  ZEVO4_PARAMETER_STRINGS (pit8)
    ZEVO4_PARAMETER_STRINGS (pann1) ZEVO4_PARAMETER_STRINGS (pann2) ZEVO4_PARAMETER_STRINGS (pann3) ZEVO4_PARAMETER_STRINGS (pann4)
    ZEVO4_PARAMETER_STRINGS (pann5) ZEVO4_PARAMETER_STRINGS (pann6) ZEVO4_PARAMETER_STRINGS (pann7) ZEVO4_PARAMETER_STRINGS (pann8)
    ZEVO4_PARAMETER_STRINGS (high)  ZEVO4_PARAMETER_STRINGS (notch) ZEVO4_PARAMETER_STRINGS (rev)
    ZEVO4_PARAMETER_STRINGS (eff3)  ZEVO4_PARAMETER_STRINGS (eff4)  ZEVO4_PARAMETER_STRINGS (eff5)  ZEVO4_PARAMETER_STRINGS (eff6)

   #undef ZEVO4_PARAMETER_STRINGS

    //==============================================================================
    // The value fields, in their parameters' own units.
    std::atomic<bool> ismu1 { false }, ismu2 { false }, ismu3 { false }, ismu4 { false },
                      ismu5 { false }, ismu6 { false }, ismu7 { false }, ismu8 { false };
    std::atomic<float> vol1 { 0.8f }, vol2 { 0.8f }, vol3 { 0.8f }, vol4 { 0.8f },
                       vol5 { 0.8f }, vol6 { 0.8f }, vol7 { 0.8f }, vol8 { 0.8f };
    std::atomic<bool> isHi { false }, isNo { false }, isRev { false };
    std::atomic<float> level { 1.0f };
    std::atomic<int> pit1 { 0 }, pit2 { 0 }, pit3 { 0 }, pit4 { 0 },
                     pit5 { 0 }, pit6 { 0 }, pit7 { 0 }, pit8 { 0 };
    std::atomic<float> pann1 { 0.5f }, pann2 { 0.5f }, pann3 { 0.5f }, pann4 { 0.5f },
                       pann5 { 0.5f }, pann6 { 0.5f }, pann7 { 0.5f }, pann8 { 0.5f };
    std::atomic<float> high { 50.0f };
    std::atomic<float> notch { 10.0f };
    std::atomic<float> rev { 0.0f };
    std::atomic<bool> eff3 { false }, eff4 { false }, eff5 { false }, eff6 { false };

    /** The processor's parameter tree; not owned. */
    juce::AudioProcessorValueTreeState* const treeState;

    static constexpr int numParameters = 43;

    /** One slot per parameter, in creation order: a slider attachment in slots
        1 to 20 and 28 to 35, a button attachment in the others. Only
        detachControls() empties a slot, so destroying the set releases nothing.
    */
    struct AttachmentSlot
    {
        juce::AudioProcessorValueTreeState::SliderAttachment* slider = nullptr;
        juce::AudioProcessorValueTreeState::ButtonAttachment* button = nullptr;
    };

    std::array<AttachmentSlot, numParameters> attachments;

    // The listeners, in creation order of their parameters.
    FloatListener levelListener;
    std::array<IntegerListener, 8> pitListeners;
    std::array<FloatListener, 8> pannListeners;
    FloatListener highListener, notchListener, revListener;
    std::array<BoolListener, 4> effListeners;
    BoolListener isHiListener, isNoListener, isRevListener;
    std::array<FloatListener, 8> volListeners;
    std::array<BoolListener, 8> ismuListeners;

private:
    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameters)
};
