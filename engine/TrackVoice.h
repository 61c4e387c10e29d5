/*
 * Plays a TrackSound for one voice of a TrackSynthesiser, taking the synthesiser's current pitch
 * only when each note starts. startNote works out a fixed step through the recording from that
 * pitch, the note and both sample rates, and arms the envelope with the sound's settings.
 * renderNextBlock then adds interpolated, envelope-scaled samples to the output until the
 * recording runs out, and stopNote either releases the note or cuts it. A mono source feeds both
 * sides, and a mono output gets their average.
 */
#pragma once

#include "TrackSound.h"
#include "TrackSynthesiser.h"

//==============================================================================
/**
    Plays a TrackSound at the pitch its track has when the note starts. The
    rendering is the framework's sampler voice, sample for sample; only the
    root note comes from the track's pitch instead of from the sound, so one
    sound serves every pitch.
*/
class TrackVoice final : public juce::SynthesiserVoice
{
public:
    // The voice keeps only a reference, so the synthesiser must outlive it; it reads nothing from
    // it but the pitch to play.
    explicit TrackVoice (const TrackSynthesiser& synthToFollow) : synth (synthToFollow) {}

    bool canPlaySound (juce::SynthesiserSound* sound) override
    {
        return dynamic_cast<const TrackSound*> (sound) != nullptr;
    }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int) override
    {
        if (auto* sound = dynamic_cast<const TrackSound*> (s))
        {
            pitch = synth.getPitchToPlay();
            // Example: note 60 on a sound of note 60 at pitch 2 gives root 58, so 2^(2/12) ≈
            // 1.122; a 44100 Hz recording played at 48000 Hz makes the step about 1.031.
            pitchRatio = std::pow (2.0, (midiNoteNumber - sound->rootNoteFor (pitch)) / 12.0)
                            * sound->getSourceSampleRate() / getSampleRate();

            sourceSamplePosition = 0.0;
            // Velocity scales both sides alike, with no pan.
            lgain = velocity;
            rgain = velocity;

            adsr.setSampleRate (sound->getSourceSampleRate());
            adsr.setParameters (sound->getEnvelope());

            adsr.noteOn();
        }
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            adsr.noteOff();
        }
        else
        {
            // Clearing the note frees the voice for the synthesiser at once, and resetting drops
            // any envelope tail.
            clearCurrentNote();
            adsr.reset();
        }
    }

    using juce::SynthesiserVoice::renderNextBlock;

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override
    {
        auto* playingSound = static_cast<TrackSound*> (getCurrentlyPlayingSound().get());

        if (playingSound == nullptr)
            return;

        // A recording of no samples has nothing to play.
        auto* source = playingSound->getAudioData();

        if (source == nullptr)
        {
            stopNote (0.0f, false);
            return;
        }

        const float* const inL = source->getReadPointer (0);
        const float* const inR = source->getNumChannels() > 1 ? source->getReadPointer (1) : nullptr;

        float* outL = outputBuffer.getWritePointer (0, startSample);
        float* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

        while (--numSamples >= 0)
        {
            auto pos = (int) sourceSamplePosition;
            auto alpha = (float) (sourceSamplePosition - pos);
            auto invAlpha = 1.0f - alpha;

            // Reading pos + 1 relies on the decoded buffer holding samples beyond getLength for
            // the interpolation.
            float l = (inL[pos] * invAlpha + inL[pos + 1] * alpha);
            float r = (inR != nullptr) ? (inR[pos] * invAlpha + inR[pos + 1] * alpha)
                                       : l;

            auto envelopeValue = adsr.getNextSample();

            l *= lgain * envelopeValue;
            r *= rgain * envelopeValue;

            if (outR != nullptr)
            {
                *outL++ += l;
                *outR++ += r;
            }
            else
            {
                *outL++ += (l + r) * 0.5f;
            }

            sourceSamplePosition += pitchRatio;

            // With a step of 1.031 through 1000 playing samples, the note stops after about 970
            // output samples.
            if (sourceSamplePosition > playingSound->getLength())
            {
                stopNote (0.0f, false);
                break;
            }
        }
    }

    /** The pitch the voice's note took when it started. */
    int getPitch() const noexcept   { return pitch; }

private:
    const TrackSynthesiser& synth;
    // Fixed at note start, so a pitch change never retunes a note that is already ringing.
    int pitch = 0;
    double pitchRatio = 0.0;
    double sourceSamplePosition = 0.0;
    float lgain = 0.0f, rgain = 0.0f;
    juce::ADSR adsr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackVoice)
};
