/*
 * Offline test tools for audio processors. render pushes note-ons through a processor block by
 * block and gathers the output into one buffer. The other functions read that buffer (peak, RMS,
 * first and last audible sample, finiteness) or build input for it (a sine, and a 16-bit PCM WAV
 * file in memory).
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

//==============================================================================
/** Small measurements of rendered sound, and a driver that feeds a processor
    block by block.
*/
namespace AudioHelpers
{
    // Only note-ons are built from these; render never sends a note-off.
    struct Note
    {
        int samplePosition;     // from the start of the render
        int note;
        int velocity;           // 0 to 127
        int channel = 1;
    };

    /** Renders numSamples through the processor in blocks of blockSize,
        placing each note-on in the block where it falls.
    */
    inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor,
                                            const std::vector<Note>& notes,
                                            int numSamples,
                                            int blockSize,
                                            int numChannels = 2)
    {
        juce::AudioBuffer<float> result (numChannels, numSamples);
        result.clear();

        // One block buffer is reused for every call. setSize keeps its memory and neither keeps
        // nor clears the samples, so processBlock receives whatever the previous block left in it.
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            // The last block may be shorter. With numSamples 1000 and blockSize 256, blocks start
            // at 0, 256, 512 and 768, and the last one is 232 samples long.
            const int length = juce::jmin (blockSize, numSamples - start);
            block.setSize (numChannels, length, false, false, true);
            midi.clear();

            // A note at sample 300 with blockSize 256 lands in the block starting at 256, at
            // offset 44. Notes before 0 or at or beyond numSamples are never sent.
            for (const auto& n : notes)
                if (n.samplePosition >= start && n.samplePosition < start + length)
                    midi.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity),
                                   n.samplePosition - start);

            processor.processBlock (block, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                result.copyFrom (ch, start, block, ch, 0, length);
        }

        return result;
    }

    // An end of -1 means the end of the buffer; the range is [start, end).
    inline float peak (const juce::AudioBuffer<float>& b, int channel, int start = 0, int end = -1)
    {
        if (end < 0)
            end = b.getNumSamples();

        // getMagnitude gives the largest absolute sample in the range.
        return b.getMagnitude (channel, start, end - start);
    }

    inline float rms (const juce::AudioBuffer<float>& b, int channel, int start = 0, int end = -1)
    {
        if (end < 0)
            end = b.getNumSamples();

        return b.getRMSLevel (channel, start, end - start);
    }

    /** Index of the first sample above the threshold, or -1. */
    inline int firstAbove (const juce::AudioBuffer<float>& b, int channel, float threshold = 1.0e-6f)
    {
        const auto* data = b.getReadPointer (channel);

        // The test is strictly greater than the threshold, so a sample exactly at it does not
        // count.
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (data[i]) > threshold)
                return i;

        return -1;
    }

    /** Index of the last sample above the threshold, or -1. */
    inline int lastAbove (const juce::AudioBuffer<float>& b, int channel, float threshold = 1.0e-6f)
    {
        const auto* data = b.getReadPointer (channel);

        // This scans backwards from the last sample, so the first hit is the last sample above the
        // threshold.
        for (int i = b.getNumSamples(); --i >= 0;)
            if (std::abs (data[i]) > threshold)
                return i;

        return -1;
    }

    inline bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            const auto* data = b.getReadPointer (ch);

            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (data[i]) || std::fpclassify (data[i]) == FP_SUBNORMAL)
                    return false;
        }

        return true;
    }

    /** A sine tone, for feeding the effects through a recording. */
    inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f)
    {
        std::vector<float> s ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            s[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        return s;
    }

    /** A complete 16-bit PCM WAV file in memory. */
    inline juce::MemoryBlock makeWav (const std::vector<float>& samples, double sampleRate, int numChannels = 1)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);

        // Each sample takes two bytes on each channel: 100 samples in stereo give 400 data bytes.
        const auto dataBytes = (juce::uint32) (samples.size() * 2 * (size_t) numChannels);
        out.write ("RIFF", 4);
        // The RIFF size is the data plus 36 bytes: "WAVE" (4), the fmt chunk header (8), its body
        // (16) and the data chunk header (8).
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        // A 16-byte fmt chunk follows, with format code 1, meaning integer PCM.
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) numChannels);
        out.writeInt ((int) sampleRate);
        // Byte rate and block align both follow from two bytes per sample: 44100 Hz in stereo
        // gives 176400 bytes per second and 4 bytes per frame.
        out.writeInt ((int) sampleRate * 2 * numChannels);
        out.writeShort ((short) (2 * numChannels));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        // Each input sample is written to every channel, interleaved. It is clamped and scaled by
        // 32767, so 1.5 becomes 32767 and -1 becomes -32767.
        for (auto s : samples)
            for (int ch = 0; ch < numChannels; ++ch)
                out.writeShort ((short) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, s) * 32767.0f));

        out.flush();
        return block;
    }
}
