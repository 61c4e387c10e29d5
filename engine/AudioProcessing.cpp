/*
 * Turns each audio block's MIDI into the sound of the eight tracks. processBlock merges the
 * keyboard state's notes into the block and takes the published track snapshots. It then rewrites
 * every sounding note-on into one event that carries the matching tracks' note and scaled
 * velocity. renderPiece renders each track's synthesiser alone into the stereo work buffer, runs
 * the filters and reverb of tracks 3 to 6 when they are switched on, pans the result and adds it
 * to the output. prepareToPlay must run first, because the work buffer's size sets the length of
 * every rendered piece.
 */
#include "MultiOutSynth.h"
#include "ParameterTexts.h"

namespace
{
    // The filters have always been designed for 44100 Hz whatever the device
    // runs at, and the reverbs of tracks 4 to 6 stay tuned for it too: users
    // hear it that way, so it stays.
    constexpr double filterDesignRate = 44100.0;

    // One-based track numbers, each listed once; renderPiece renders and mixes the tracks in this
    // order and subtracts one to get the array index.
    constexpr int renderOrder[] { 3, 4, 5, 6, 1, 2, 7, 8 };

    // Room for this many bytes of rewritten MIDI before a block must allocate.
    constexpr int reservedMidiBytes = 8192;

    // True only for a note-on of at least three bytes (status 0x9n on any channel) with a non-zero
    // velocity; a note-on with velocity 0 acts as a note-off and passes through unchanged.
    bool isSoundingNoteOn (const juce::uint8* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
    }
}

//==============================================================================
void MultiOutSynth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto& synth : synths)
        synth.setCurrentPlaybackSampleRate (sampleRate);

    // Only the first reverb, the one used by track 3, is set to the device rate; the other three
    // keep the rate they were constructed with.
    reverbs[0].setSampleRate (sampleRate);
    // The buffer is at least one sample long, so a zero or negative block size still leaves
    // processBlock a piece length above zero.
    workBuffer.setSize (2, juce::jmax (1, samplesPerBlock));

    // Reserving here lets processBlock clear and refill both MIDI buffers without allocating, as
    // long as they stay within this many bytes.
    rewrittenMidi.ensureSize (reservedMidiBytes);
    pieceMidi.ensureSize (reservedMidiBytes);
}

void MultiOutSynth::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    workBuffer.clear();
    // The output is cleared because each track is added into it; any input audio is discarded.
    buffer.clear();

    // With the last argument true, notes started through the keyboard state, such as the editor's
    // audition, are merged into midiMessages here, before the rewrite sees them.
    keyboardState.processNextMidiBuffer (midiMessages, 0, n, true);

    // The tracks' snapshots read from here on stay valid until the block ends.
    const TrackHandOff::ReadScope reading (handOff);
    takePublishedTracks();

    rewrittenMidi.clear();
    rewriteNoteOns (midiMessages, rewrittenMidi);

    // The work buffer holds one prepared block. A longer block (a device
    // change can bring one) is rendered in pieces of that size, each with
    // its own slice of the MIDI, so every sample still comes out right.
    const int pieceLength = workBuffer.getNumSamples();

    if (buffer.getNumChannels() > 0 && pieceLength > 0)
    {
        if (n <= pieceLength)
        {
            renderPiece (buffer, 0, rewrittenMidi, n);
        }
        else
        {
            // Example: with 512 prepared samples and a block of 1200, pieces start at 0, 512 and
            // 1024 and are 512, 512 and 176 samples long. addEvents keeps only the events inside
            // each piece and shifts their times by -start, so each piece counts its events from
            // zero.
            for (int start = 0; start < n; start += pieceLength)
            {
                const int length = juce::jmin (pieceLength, n - start);
                pieceMidi.clear();
                pieceMidi.addEvents (rewrittenMidi, start, length, -start);
                renderPiece (buffer, start, pieceMidi, length);
            }
        }

        // The master level is applied once to the whole mixed block, after every piece has been
        // added.
        buffer.applyGain (0, n, params.level.load());
    }

    // Past the block a snapshot's sound may go: nothing keeps a bare pointer to it.
    for (auto& synth : synths)
        synth.setSoundToPlay (nullptr);

    // Clearing leaves the host no MIDI, which matches producesMidi returning false.
    midiMessages.clear();
}

//==============================================================================
void MultiOutSynth::rewriteNoteOns (const juce::MidiBuffer& source, juce::MidiBuffer& destination)
{
    // Local copy of each track's note; it is updated when a pitch switch changes the note, so
    // later events in the same block see the new note.
    int notes[numTracks];

    for (int t = 0; t < numTracks; ++t)
        notes[t] = audioTracks[t].note;

    const std::atomic<bool>* const mutes[numTracks] { &params.ismu1, &params.ismu2, &params.ismu3, &params.ismu4,
                                                      &params.ismu5, &params.ismu6, &params.ismu7, &params.ismu8 };
    const std::atomic<float>* const volumes[numTracks] { &params.vol1, &params.vol2, &params.vol3, &params.vol4,
                                                         &params.vol5, &params.vol6, &params.vol7, &params.vol8 };

    for (const auto metadata : source)
    {
        if (! isSoundingNoteOn (metadata.data, metadata.numBytes))
        {
            destination.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
            continue;
        }

        // The event as the matching tracks so far have left it.
        juce::uint8 event[3] { metadata.data[0], metadata.data[1], metadata.data[2] };
        // Matching always compares against the incoming note, even after event[1] has been
        // rewritten for an earlier track.
        const int note = event[1];
        juce::uint8 runningVelocity = 0;

        // Each matching track works on the event as the previous match left it. Velocity 100
        // through tracks with volumes 0.5 and then 0.8 becomes 50 and then 40, and the single
        // emitted event carries the last matching track's note. A note that no track has passes
        // with its own note and velocity.
        for (int t = 0; t < numTracks; ++t)
        {
            if (notes[t] != note)
                continue;

            if (mutes[t]->load())
            {
                // A muted track sets the velocity to the last unmuted match's scaled value, so
                // when no unmuted match came before it, the event goes out with velocity 0.
                event[2] = juce::jmin (runningVelocity, (juce::uint8) 127);
                continue;
            }

            const int pitch = pitchOfTrack (t);

            // pitchCache starts at zero, so a track with any non-zero pitch switches on its first
            // note; switchPitch may change the track's note, which is reread here.
            if (pitch != pitchCache[t])
            {
                switchPitch (t, pitch);
                pitchCache[t] = pitch;
                notes[t] = audioTracks[t].note;
            }

            const float scaled = (float) event[2] * volumes[t]->load();
            // The product is truncated to an integer, its low eight bits are kept, and the next
            // step clamps the value to 127 for the velocity byte.
            runningVelocity = (juce::uint8) (ParameterTexts::truncateToInt (scaled) & 0xff);

            event[1] = (juce::uint8) (notes[t] & 0x7f);
            event[2] = juce::jmin (runningVelocity, (juce::uint8) 127);
        }

        destination.addEvent (event, 3, metadata.samplePosition);
    }
}

void MultiOutSynth::renderPiece (juce::AudioBuffer<float>& output, int outputStart, const juce::MidiBuffer& midi, int numSamples)
{
    const float high = juce::jlimit (50.0f, 22000.0f, params.high.load());
    // The cutoffs are clamped to 50–22000 Hz for the high-pass and 10–10000 Hz for the low-pass
    // before any filter is designed.
    const float notch = juce::jlimit (10.0f, 10000.0f, params.notch.load());
    const bool highPassOn = params.isHi.load();
    const bool lowPassOn = params.isNo.load();
    const bool reverbOn = params.isRev.load();

    const std::atomic<float>* const pans[numTracks] { &params.pann1, &params.pann2, &params.pann3, &params.pann4,
                                                      &params.pann5, &params.pann6, &params.pann7, &params.pann8 };
    const std::atomic<bool>* const effects[4] { &params.eff3, &params.eff4, &params.eff5, &params.eff6 };

    for (const int track : renderOrder)
    {
        const int t = track - 1;
        synths[t].renderNextBlock (workBuffer, midi, 0, numSamples);

        // Only tracks 3 to 6 have effects, each with its own switch; fx from 0 to 3 picks that
        // track's reverb and filter pair.
        if (track >= 3 && track <= 6 && effects[track - 3]->load())
        {
            const int fx = track - 3;
            // Track 5's filters use Q = √2/2 ≈ 0.707; the other three tracks use 1.0.
            const double q = track == 5 ? juce::MathConstants<double>::sqrt2 * 0.5 : 1.0;

            // The coefficients are set again on every piece, but each filter object keeps its
            // state between pieces and blocks.
            auto filter = [&] (int index, const juce::IIRCoefficients& coefficients)
            {
                leftFilters[index].setCoefficients (coefficients);
                rightFilters[index].setCoefficients (coefficients);
                leftFilters[index].processSamples (workBuffer.getWritePointer (0), numSamples);
                rightFilters[index].processSamples (workBuffer.getWritePointer (1), numSamples);
            };

            // The even index is the track's high-pass and the next odd index its low-pass: track 3
            // uses filters 0 and 1, and track 6 uses 6 and 7.
            if (highPassOn)
                filter (2 * fx, juce::IIRCoefficients::makeHighPass (filterDesignRate, high, q));

            if (lowPassOn)
                filter (2 * fx + 1, juce::IIRCoefficients::makeLowPass (filterDesignRate, notch, q));

            if (reverbOn)
            {
                // Only the wet level is read per piece; the dry level, room size and damping come
                // from the constructor.
                reverbParams.wetLevel = params.rev.load();
                reverbs[fx].setParameters (reverbParams);
                reverbs[fx].processStereo (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), numSamples);
            }
        }

        // Pan 0 keeps only the left channel, 1 only the right, and 0.5 halves both.
        const float pan = pans[t]->load();
        workBuffer.applyGain (1, 0, numSamples, pan);
        workBuffer.applyGain (0, 0, numSamples, 1.0f - pan);

        if (output.getNumChannels() >= 2)
        {
            output.addFrom (0, outputStart, workBuffer, 0, 0, numSamples);
            output.addFrom (1, outputStart, workBuffer, 1, 0, numSamples);
        }
        else
        {
            // A mono output carries both sides of the mix.
            output.addFrom (0, outputStart, workBuffer, 0, 0, numSamples);
            output.addFrom (0, outputStart, workBuffer, 1, 0, numSamples);
        }

        // The buffer is cleared so the next track renders into silence, because renderNextBlock
        // adds its voices into what the buffer already holds.
        workBuffer.clear();
    }
}
