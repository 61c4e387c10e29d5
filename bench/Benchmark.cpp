/*
    Renders a fixed minute of percussion with the sampler and with FluidSynth,
    times the sampler's heavier moments (a block in which every track changes
    pitch, trackPlay, construction), counts the audio thread's entries into
    the heap in every scenario, watches the audio thread while the message
    thread rewrites the kit, and prints one markdown table.

    It is a measurement, not a test: it exits 0 whatever the numbers are.
*/

#include "MultiOutSynth.h"
#include "Images.h"
#include "helpers/AllocationCounter.h"
#include "helpers/RecordingBytes.h"
#include "helpers/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    //==============================================================================
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    // The per-block deadline is 512 / 44100 s, about 11.61 ms; every "share" below is a block's
    // time divided by this.
    constexpr double deadlineSeconds = blockSize / sampleRate;

    // One minute of audio comes to ceil(2646000 / 512) = 5168 blocks; the two-second warm-up comes
    // to 173.
    constexpr double workloadSeconds = 60.0;
    constexpr double warmUpSeconds = 2.0;
    // A sixteenth is 5512.5 samples, so llround puts step 1 at 5513 and step 2 at 11025. Every
    // block is 512 samples, so no block ever holds more than one step's hits.
    constexpr double sixteenthSeconds = 0.125;    // a sixteenth note at 120 BPM

    // Pitch-change blocks timed in each run of measurePitchChanges. main repeats the run
    // rebuildRepetitions times and takes the median of the runs' worst blocks.
    constexpr int rebuildBlocks = 20;
    constexpr int rebuildRepetitions = 5;
    constexpr int trackPlayCalls = 50;
    constexpr int constructions = 10;
    constexpr double guardSeconds = 3.0;

    constexpr const char* soundFontPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    constexpr int fluidDrumChannel = 9;           // MIDI channel 10

    // Pass thresholds as shares of the deadline. The last one is a ratio: pitch-change worst over
    // the ordinary worst block with effects on.
    constexpr double effectsOnWorstTarget = 0.10;
    constexpr double pitchChangeWorstTarget = 0.05;
    constexpr double pitchChangeOverOrdinaryTarget = 1.5;

    //==============================================================================
    std::int64_t threadCpuNanos() noexcept
    {
        timespec ts {};
        // Thread CPU time counts only what this thread ran, so preemption by other threads does
        // not inflate it.
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (std::int64_t) ts.tv_sec * 1000000000 + (std::int64_t) ts.tv_nsec;
    }

    std::int64_t wallNanos() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** Page faults cost the audio thread time that depends on the machine
        more than on the code, so they are counted beside the timings.
    */
    long threadMinorFaults() noexcept
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    double toSeconds (std::int64_t nanos) noexcept   { return (double) nanos * 1.0e-9; }

    /** Both clocks at once: the thread's CPU time is what the work cost, the
        wall time adds whatever the scheduler did meanwhile.
    */
    struct Stopwatch
    {
        // The three starting readings are taken when the Stopwatch is constructed. Construct it
        // right before the work to be measured.
        long faultStart = threadMinorFaults();
        std::int64_t cpuStart = threadCpuNanos();
        std::int64_t wallStart = wallNanos();

        std::int64_t cpuElapsed() const noexcept    { return threadCpuNanos() - cpuStart; }
        std::int64_t wallElapsed() const noexcept   { return wallNanos() - wallStart; }
        long faultsElapsed() const noexcept         { return threadMinorFaults() - faultStart; }
    };

    //==============================================================================
    struct Hit
    {
        std::int64_t sample;
        int note;
        int velocity;
    };

    /** Every track on every sixteenth, with velocities from a fixed
        pseudo-random sequence, so both renderers get the very same notes.
    */
    struct Workload
    {
        // Hits are appended in step order, and within a step in the order of notes. This keeps the
        // list sorted by sample, which hitsIn's binary search relies on.
        Workload (const int (&notes)[MultiOutSynth::numTracks], double seconds)
        {
            // The block count is rounded up, so the last block may extend past the requested
            // seconds. Hits are generated up to the end of that last block.
            const auto totalSamples = (std::int64_t) std::llround (seconds * sampleRate);
            numBlocks = (int) ((totalSamples + blockSize - 1) / blockSize);

            // A fixed seed means every Workload built with the same notes draws the same
            // velocities. The warm-up's hits are therefore exactly the first hits of the main
            // workload.
            std::uint32_t state = 0x2545f491u;

            for (int step = 0;; ++step)
            {
                const auto sample = (std::int64_t) std::llround (step * sixteenthSeconds * sampleRate);

                // Hits are kept only while they fall inside the rendered blocks. The first step
                // past the end stops generation.
                if (sample >= (std::int64_t) numBlocks * blockSize)
                    break;

                for (const int note : notes)
                {
                    // A linear congruential step per hit. The velocity takes bits 16 and up modulo
                    // 88, plus 40, so it always lies in 40..127.
                    state = state * 1664525u + 1013904223u;
                    hits.push_back ({ sample, note, 40 + (int) ((state >> 16) % 88u) });
                }
            }
        }

        // This is the length actually rendered, a whole number of blocks, rather than the seconds
        // requested.
        double audioSeconds() const noexcept  { return numBlocks * blockSize / sampleRate; }

        /** The hits that fall in a block, as a range of the sorted list. */
        std::pair<const Hit*, const Hit*> hitsIn (int block) const
        {
            // Two lower_bound searches give the hits with start <= sample < start + blockSize. For
            // block 10 that is [5120, 5632), which holds step 1's eight hits at sample 5513
            // (offset 393). A block with no hits gives an empty range.
            const auto start = (std::int64_t) block * blockSize;
            auto before = [] (const Hit& h, std::int64_t s) { return h.sample < s; };
            const auto first = std::lower_bound (hits.begin(), hits.end(), start, before);
            const auto last = std::lower_bound (first, hits.end(), start + blockSize, before);
            // The iterators are turned into raw pointers into hits. They stay valid only while the
            // vector is not modified.
            return { hits.data() + (first - hits.begin()), hits.data() + (last - hits.begin()) };
        }

        std::vector<Hit> hits;
        int numBlocks = 0;
    };

    //==============================================================================
    struct RenderStats
    {
        void addHeapEntries (const AllocationCounter::Counts& c)
        {
            allocations += c.allocations();
            releases += c.releases();
        }

        // Reports allocations and releases per block, then the raw totals. A zero block count
        // prints zero rates instead of dividing by zero.
        std::string heapPerBlock() const
        {
            char text[128];
            std::snprintf (text, sizeof (text), "%.3g / %.3g (%ld / %ld in %d blocks)",
                           numBlocks > 0 ? (double) allocations / numBlocks : 0.0,
                           numBlocks > 0 ? (double) releases / numBlocks : 0.0,
                           allocations, releases, numBlocks);
            return text;
        }

        void addBlock (const Stopwatch& watch)
        {
            // CPU time is read first, so the rest of this bookkeeping is not charged to the block.
            const auto cpu = watch.cpuElapsed();
            const auto wall = watch.wallElapsed();
            const auto faults = watch.faultsElapsed();

            cpuNanos += cpu;
            totalFaults += faults;

            // Page faults are recorded for the block with the highest CPU time, not for the block
            // with the most faults.
            if (cpu > worstCpuNanos)
            {
                worstCpuNanos = cpu;
                worstBlockFaults = faults;
            }

            // The worst wall time is tracked on its own, so it may come from a different block
            // than the worst CPU time.
            worstWallNanos = std::max (worstWallNanos, wall);
            ++numBlocks;

            // Block times are kept only up to the capacity reserved by keepBlockTimes. addBlock
            // runs before AllocationCounter::stop, so growing the vector here would show up as the
            // audio thread's own heap entries.
            if (blockCpuNanos.size() < blockCpuNanos.capacity())
                blockCpuNanos.push_back (cpu);
        }

        /** Keeps every block's CPU time, for percentiles; room for this many. */
        void keepBlockTimes (int count)   { blockCpuNanos.reserve ((size_t) count); }

        // Returns the block time at the given fraction of the sorted kept times, as a share of the
        // deadline. With no kept times it returns 0.
        double percentileShare (double fraction) const
        {
            if (blockCpuNanos.empty())
                return 0.0;

            auto sorted = blockCpuNanos;
            // The rank is (size - 1) * fraction, truncated. For 5168 blocks at 0.999 that is index
            // 5161.
            const auto rank = sorted.begin() + (std::ptrdiff_t) ((double) (sorted.size() - 1) * fraction);
            // nth_element works on a copy, so the kept times stay in block order. Only the chosen
            // rank is guaranteed to be in its sorted position.
            std::nth_element (sorted.begin(), rank, sorted.end());
            return toSeconds (*rank) / deadlineSeconds;
        }

        // The peak absolute sample of both channels. main uses it to warn when the sampler
        // rendered only silence.
        void observe (const float* left, const float* right, int n)
        {
            for (int i = 0; i < n; ++i)
                peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
        }

        // Rendered audio seconds divided by CPU seconds. For example, 60 s rendered in 0.5 s of
        // CPU gives 120x. A run with no CPU time divides by zero.
        double realTimeFactor() const noexcept   { return numBlocks * blockSize / sampleRate / toSeconds (cpuNanos); }
        double meanShare() const noexcept        { return toSeconds (cpuNanos) / numBlocks / deadlineSeconds; }
        double worstShare() const noexcept       { return toSeconds (worstCpuNanos) / deadlineSeconds; }
        double worstWallShare() const noexcept   { return toSeconds (worstWallNanos) / deadlineSeconds; }

        std::int64_t cpuNanos = 0, worstCpuNanos = 0, worstWallNanos = 0;
        long totalFaults = 0, worstBlockFaults = 0;
        long allocations = 0, releases = 0;
        std::vector<std::int64_t> blockCpuNanos;
        int numBlocks = 0;
        float peak = 0.0f;
    };

    //==============================================================================
    void setParameter (MultiOutSynth& processor, const juce::String& id, float value)
    {
        // Values are given in the parameter's own units, and convertTo0to1 maps them to the
        // normalised range the host call takes. An unknown id is reported on stderr and skipped,
        // and the run continues.
        if (auto* p = processor.parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        else
            std::fprintf (stderr, "No parameter %s\n", id.toRawUTF8());
    }

    void switchEffectsOn (MultiOutSynth& processor)
    {
        // Seven switches are set to 1. The three value parameters below are then given fixed
        // settings.
        for (const auto* id : { "ef3", "ef4", "ef5", "ef6", "hpf", "lpf", "rev" })
            setParameter (processor, id, 1.0f);

        setParameter (processor, "high", 200.0f);
        setParameter (processor, "notch", 5000.0f);
        setParameter (processor, "reverb", 0.3f);
    }

    void fillMidi (juce::MidiBuffer& midi, const Workload& workload, int block)
    {
        midi.clear();
        // The block number wraps modulo the workload's length, so callers may run more blocks than
        // the workload has and the notes repeat. Offsets are measured from the wrapped block's
        // start, so they stay within 0..511.
        const auto range = workload.hitsIn (block % workload.numBlocks);
        const auto start = (std::int64_t) (block % workload.numBlocks) * blockSize;

        for (auto* h = range.first; h != range.second; ++h)
            midi.addEvent (juce::MidiMessage::noteOn (1, h->note, (juce::uint8) h->velocity), (int) (h->sample - start));
    }

    RenderStats renderWithProcessor (MultiOutSynth& processor, const Workload& workload)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Reserving MIDI storage up front lets the per-block fill reuse it instead of growing it.
        midi.ensureSize (4096);

        RenderStats stats;
        stats.keepBlockTimes (workload.numBlocks);

        for (int b = 0; b < workload.numBlocks; ++b)
        {
            fillMidi (midi, workload, b);

            // The heap counter starts before the stopwatch and stops after addBlock. Every heap
            // entry from processBlock therefore lands inside the counted window.
            AllocationCounter::start();
            const Stopwatch watch;
            processor.processBlock (buffer, midi);
            stats.addBlock (watch);
            stats.addHeapEntries (AllocationCounter::stop());

            // The peak is taken outside the timed and counted window.
            stats.observe (buffer.getReadPointer (0), buffer.getReadPointer (1), blockSize);
        }

        return stats;
    }

    RenderStats measureProcessor (const Workload& warmUp, const Workload& workload, bool effectsOn)
    {
        MultiOutSynth processor;

        // Effects are switched on before prepareToPlay, so preparation already sees them.
        if (effectsOn)
            switchEffectsOn (processor);

        processor.prepareToPlay (sampleRate, blockSize);
        // The warm-up's statistics are thrown away, so first-use costs stay out of the measured
        // render.
        renderWithProcessor (processor, warmUp);
        return renderWithProcessor (processor, workload);
    }

    //==============================================================================
    class FluidRenderer final
    {
    public:
        FluidRenderer()
        {
            // If the settings cannot be created, synth stays null and loaded stays false. isReady
            // then reports false and render is never called.
            settings = new_fluid_settings();

            if (settings == nullptr)
                return;

            fluid_settings_setint (settings, "synth.reverb.active", 0);
            fluid_settings_setint (settings, "synth.chorus.active", 0);
            // One core keeps FluidSynth's rendering on the calling thread, so its thread CPU time
            // covers all of its work.
            fluid_settings_setint (settings, "synth.cpu-cores", 1);
            fluid_settings_setnum (settings, "synth.sample-rate", sampleRate);

            synth = new_fluid_synth (settings);

            // isReady is true only when both the synth and the SoundFont loaded.
            if (synth != nullptr && fluid_synth_sfload (synth, soundFontPath, 1) != FLUID_FAILED)
                loaded = true;
        }

        ~FluidRenderer()
        {
            // The synth is deleted before the settings it was created from.
            if (synth != nullptr)
                delete_fluid_synth (synth);

            if (settings != nullptr)
                delete_fluid_settings (settings);
        }

        bool isReady() const noexcept   { return loaded; }

        /** Each block's note-ons land on their own samples: the block is
            written in pieces between them. The note-ons are timed with the
            writing, as the sampler's MIDI handling is timed with its rendering.
        */
        RenderStats render (const Workload& workload)
        {
            std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
            RenderStats stats;
            stats.keepBlockTimes (workload.numBlocks);

            for (int b = 0; b < workload.numBlocks; ++b)
            {
                const auto range = workload.hitsIn (b);
                const auto start = (std::int64_t) b * blockSize;

                AllocationCounter::start();
                const Stopwatch watch;
                int done = 0;

                for (auto* h = range.first; h != range.second; ++h)
                {
                    // Hits are sorted, so offsets never decrease. Audio up to each hit is written
                    // before its note-on, and `done` tracks how many frames of the block are
                    // written.
                    const int offset = (int) (h->sample - start);

                    // Hits that share an offset write nothing between them. For eight hits at
                    // offset 393, the first writes 393 frames and the other seven only send
                    // note-ons.
                    if (offset > done)
                    {
                        // Writing starts at frame `done` of each channel with an increment of 1,
                        // so the pieces fill the block contiguously.
                        fluid_synth_write_float (synth, offset - done, left.data(), done, 1, right.data(), done, 1);
                        done = offset;
                    }

                    fluid_synth_noteon (synth, fluidDrumChannel, h->note, h->velocity);
                }

                // The tail after the last hit is written here. A block with no hits is written
                // whole by this single call.
                if (done < blockSize)
                    fluid_synth_write_float (synth, blockSize - done, left.data(), done, 1, right.data(), done, 1);

                stats.addBlock (watch);
                stats.addHeapEntries (AllocationCounter::stop());
                stats.observe (left.data(), right.data(), blockSize);
            }

            return stats;
        }

    private:
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* synth = nullptr;
        bool loaded = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FluidRenderer)
    };

    //==============================================================================
    /** Blocks in which every track's pitch has changed since its last note,
        so the first note-on of each track takes its sound for the new pitch
        on the audio thread; every effect is on, as in the worst ordinary
        blocks they are compared with. The pitch alternates so every one of
        these blocks changes all eight tracks.
    */
    RenderStats measurePitchChanges (const int (&notes)[MultiOutSynth::numTracks])
    {
        MultiOutSynth processor;
        switchEffectsOn (processor);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        RenderStats stats;
        stats.keepBlockTimes (rebuildBlocks);

        for (int i = 0; i < rebuildBlocks; ++i)
        {
            // The pitch alternates between +3 and -3, so every timed block follows a change on all
            // eight tracks.
            const float pitch = (i % 2 == 0) ? 3.0f : -3.0f;

            for (int t = 1; t <= MultiOutSynth::numTracks; ++t)
                setParameter (processor, "pitch" + juce::String (t), pitch);

            midi.clear();

            for (const int note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            AllocationCounter::start();
            const Stopwatch watch;
            processor.processBlock (buffer, midi);
            stats.addBlock (watch);
            stats.addHeapEntries (AllocationCounter::stop());

            stats.observe (buffer.getReadPointer (0), buffer.getReadPointer (1), blockSize);

            // A few ordinary blocks between, as a player would leave them.
            for (int quiet = 0; quiet < 8; ++quiet)
            {
                // These blocks are neither timed nor counted. Only the block carrying the pitch
                // change reaches the statistics.
                midi.clear();
                processor.processBlock (buffer, midi);
            }
        }

        return stats;
    }

    /** Blocks rendered right after the message thread changed a ringing
        track's note or recording, or recalled a kit, and the blocks that
        follow while the voices let go of the replaced sounds.
    */
    RenderStats measureSoundChangesWhileRinging (const Workload& workload)
    {
        MultiOutSynth processor;
        switchEffectsOn (processor);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        RenderStats stats;
        // One name per track. Recalls alternate between this kit and the default keys.
        const char* const userKit[] { "Conga1", "Conga2", "Agogo1", "Agogo2", "Crash", "Clave", "Snare", "Cajon" };

        for (int b = 0; b < 2000; ++b)
        {
            // The track advances every 16 blocks and cycles through 1..8 every 128 blocks. For
            // example, block 20 is group 1, track 2.
            const int track = 1 + (b / 16) % MultiOutSynth::numTracks;

            switch (b % 16)
            {
                // Twelve blocks into each group, the message-thread operations run in a fixed
                // order: the note at 4, the recording at 8, and the kit recall at 12. The rest of
                // the group's blocks only render.
                case 4:
                    processor.noteTrack = track;
                    // The note is reapplied with the track's current note, so the change goes
                    // through changenote without choosing a different note.
                    processor.noteChoice = processor.trackNotes[track - 1];
                    processor.changenote();
                    break;

                case 8:
                    processor.waveTrack = track;
                    processor.customWaveName = "Surdo";
                    // The recording comes from the embedded surdo data, so no file is read.
                    processor.customWaveData = Images::surdo_wav;
                    processor.customWaveSize = Images::surdo_wavSize;
                    processor.loadwave();
                    break;

                case 12:
                    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                        processor.trackInst[t] = (b / 16) % 2 == 0 ? userKit[t] : MultiOutSynth::defaultKitKeys[t];

                    processor.trackPlay();
                    break;

                default:
                    break;
            }

            // Every one of the 2000 blocks is timed and counted, including those after a change
            // while voices still hold the replaced sounds. No keepBlockTimes call is made, so no
            // block times are kept for percentiles here.
            fillMidi (midi, workload, b);

            AllocationCounter::start();
            const Stopwatch watch;
            processor.processBlock (buffer, midi);
            stats.addBlock (watch);
            stats.addHeapEntries (AllocationCounter::stop());
        }

        return stats;
    }

    /** Megabytes of decoded samples a processor holds. */
    double heldMegabytes (const MultiOutSynth& processor)
    {
        return (double) processor.heldSampleBytes() / (1024.0 * 1024.0);
    }

    /** Megabytes the tracks' current recordings come to, decoded once each. */
    double recordingMegabytes (MultiOutSynth& processor)
    {
        return (double) decodedRecordingBytes (processor) / (1024.0 * 1024.0);
    }

    struct SoundMemory
    {
        double factoryLoaded = 0.0, factoryRecalled = 0.0, factoryRecordings = 0.0;
        double crashLoaded = 0.0, crashRecalled = 0.0, crashRecordings = 0.0;
    };

    /** Sample memory after loading, and after one more recall once every
        voice has been silent for a second and the release timer has run.
    */
    SoundMemory measureSoundMemory()
    {
        SoundMemory memory;

        auto recallAndSettle = [] (MultiOutSynth& processor)
        {
            // trackPlay runs on the calling thread, which is the message thread.
            processor.trackPlay();

            // A block lets the audio thread take the new sounds, then a
            // second of message loop in which the release timer may run.
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            // The empty MIDI buffer means this block plays nothing new. It only gives the audio
            // side a turn to take the recalled sounds.
            processor.processBlock (buffer, midi);
            // Runs the JUCE message loop for 1000 ms, so timers that are due in that time can fire
            // on this thread.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        };

        {
            MultiOutSynth processor;
            processor.prepareToPlay (sampleRate, blockSize);
            // The factory kit is measured straight after preparation, before any recall.
            memory.factoryLoaded = heldMegabytes (processor);
            recallAndSettle (processor);
            memory.factoryRecalled = heldMegabytes (processor);
            memory.factoryRecordings = recordingMegabytes (processor);
        }

        {
            MultiOutSynth processor;
            processor.prepareToPlay (sampleRate, blockSize);

            // All eight tracks are given the same key, so memory shared between tracks shows in
            // the numbers.
            for (auto& key : processor.trackInst)
                key = "Crash";

            // The first recall loads the Crash kit; the second measures whether a repeated recall
            // leaves extra sample data behind.
            recallAndSettle (processor);
            memory.crashLoaded = heldMegabytes (processor);
            recallAndSettle (processor);
            memory.crashRecalled = heldMegabytes (processor);
            // The decoded size of the current recordings is the baseline that main compares the
            // held memory with (at most 1.1x).
            memory.crashRecordings = recordingMegabytes (processor);
        }

        return memory;
    }

    //==============================================================================
    struct MessageThreadCosts
    {
        double trackPlayMeanMs = 0.0, trackPlayWorstMs = 0.0, constructionMeanMs = 0.0;
    };

    MessageThreadCosts measureMessageThreadCosts()
    {
        MessageThreadCosts costs;

        {
            MultiOutSynth processor;
            processor.prepareToPlay (sampleRate, blockSize);

            std::int64_t total = 0, worst = 0;

            for (int i = 0; i < trackPlayCalls; ++i)
            {
                // Wall time is used here because trackPlay runs on the message thread and may
                // wait.
                const Stopwatch watch;
                processor.trackPlay();
                const auto wall = watch.wallElapsed();
                total += wall;
                worst = std::max (worst, wall);
            }

            costs.trackPlayMeanMs = toSeconds (total) * 1000.0 / trackPlayCalls;
            costs.trackPlayWorstMs = toSeconds (worst) * 1000.0;
        }

        std::int64_t total = 0;

        for (int i = 0; i < constructions; ++i)
        {
            const Stopwatch watch;
            // Only construction is timed. The processor is destroyed at the end of each iteration,
            // after the elapsed time has been read.
            auto processor = std::make_unique<MultiOutSynth>();
            total += watch.wallElapsed();
        }

        costs.constructionMeanMs = toSeconds (total) * 1000.0 / constructions;
        return costs;
    }

    //==============================================================================
    /** With --realtime, the two threads of the guard measurement run under
        SCHED_FIFO, each on a CPU of its own, the audio thread above the
        message thread: on a busy machine the waits then show the code, not
        the other processes. Both threads pause briefly between rounds so the
        kernel's real-time throttling never stops them mid-measurement.
    */
    class RealtimeScope final
    {
    public:
        RealtimeScope (bool enable, int priority, int cpu)
        {
            // When disabled, active stays false, so the destructor changes nothing.
            if (! enable)
                return;

            thread = pthread_self();
            // The thread's current affinity and scheduling are saved, so the destructor can put
            // them back.
            pthread_getaffinity_np (thread, sizeof (oldAffinity), &oldAffinity);
            pthread_getschedparam (thread, &oldPolicy, &oldParam);

            cpu_set_t one;
            CPU_ZERO (&one);
            // The thread is pinned to the single given CPU.
            CPU_SET ((size_t) cpu, &one);
            pthread_setaffinity_np (thread, sizeof (one), &one);

            sched_param param {};
            param.sched_priority = priority;
            // Setting SCHED_FIFO usually fails without real-time privileges. granted records the
            // result, and the affinity change above still takes effect either way.
            granted = pthread_setschedparam (thread, SCHED_FIFO, &param) == 0;
            // active is set even if SCHED_FIFO was refused, so the pinned affinity is still
            // restored.
            active = true;
        }

        ~RealtimeScope()
        {
            if (! active)
                return;

            // The destructor restores scheduling first, then affinity, on the thread the scope was
            // built on.
            pthread_setschedparam (thread, oldPolicy, &oldParam);
            pthread_setaffinity_np (thread, sizeof (oldAffinity), &oldAffinity);
        }

        bool isGranted() const noexcept   { return granted; }

    private:
        pthread_t thread {};
        cpu_set_t oldAffinity {};
        int oldPolicy = SCHED_OTHER;
        sched_param oldParam {};
        bool active = false, granted = false;

        JUCE_DECLARE_NON_COPYABLE (RealtimeScope)
    };

    // The audio thread's priority is above the message thread's, so under SCHED_FIFO the audio
    // thread preempts the message thread if they ever share a CPU.
    constexpr int audioThreadPriority = 80;
    constexpr int messageThreadPriority = 70;
    constexpr auto realtimePause = std::chrono::microseconds (100);

    // With one CPU both helpers return 0, so the two threads share it; with two CPUs they get CPUs
    // 1 and 0.
    int lastCpu() noexcept           { return juce::jmax (0, juce::SystemStats::getNumCpus() - 1); }
    int secondLastCpu() noexcept     { return juce::jmax (0, juce::SystemStats::getNumCpus() - 2); }

    //==============================================================================
    struct BusyStats
    {
        RenderStats blocks;
        // The longest single keyboard merge on the audio thread, in microseconds, measured on the
        // wall clock.
        double longestKeyboardMicros = 0.0;
        // A count summed over blocks and tracks: each track whose rendered generation was behind
        // the one published before the block counts once.
        juce::uint32 handOffMisses = 0;
        // Message-thread operations performed. The idle baseline only sleeps and never counts any.
        int messageRounds = 0;
        bool realtimeGranted = false;
    };

    /** A second thread plays the audio thread: it renders the workload block
        after block, timing each block's merge of the keyboard state (the one
        lock it still shares with the message thread, through the auditions)
        and counting its heap entries. Meanwhile the message thread (this one)
        rewrites the kit without pause: trackPlay, changenote, loadwave, pitch
        moves and auditions; or, for the baseline, only sleeps.
    */
    BusyStats measureWithBusyMessageThread (const Workload& workload, bool messageThreadBusy, bool realtime)
    {
        MultiOutSynth processor;
        switchEffectsOn (processor);
        processor.prepareToPlay (sampleRate, blockSize);

        BusyStats stats;
        // The block-time vector is reserved up front, before the audio thread starts, so keeping
        // times never allocates inside the counted window. Its room of 1048576 blocks exceeds what
        // a three-second run renders.
        stats.blocks.keepBlockTimes (1 << 20);
        std::atomic<bool> running { true }, started { false }, audioRealtime { false };

        std::thread audioThread ([&]
        {
            const RealtimeScope priority (realtime, audioThreadPriority, lastCpu());
            // Whether this thread got SCHED_FIFO is published for the message thread to combine
            // after join.
            audioRealtime = priority.isGranted();

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            std::int64_t keyboardWorst = 0;
            int block = 0;

            // Set only after the thread's scope and buffers are ready. The message thread waits
            // for it before starting its three-second clock.
            started = true;

            while (running.load())
            {
                // block grows without bound, and fillMidi wraps it modulo the workload, so the
                // notes loop for as long as the run lasts.
                fillMidi (midi, workload, block++);

                {
                    const auto before = wallNanos();
                    // With true as the last argument, note-ons queued on the keyboard state by the
                    // message thread's auditions are merged into this block's MIDI. This is the
                    // step whose wait on the shared lock is timed.
                    processor.keyboardState.processNextMidiBuffer (midi, 0, blockSize, true);
                    keyboardWorst = std::max (keyboardWorst, wallNanos() - before);
                }

                // A publication the block did not take would be a note-on missed.
                juce::uint32 publishedBefore[MultiOutSynth::numTracks];

                {
                    // The generations are read under a ReadScope on the hand-off, and the scope
                    // ends before processBlock starts.
                    const TrackHandOff::ReadScope reading (processor.handOff);

                    for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                        publishedBefore[t] = processor.handOff.read (t).generation;
                }

                AllocationCounter::start();
                const Stopwatch watch;
                processor.processBlock (buffer, midi);
                stats.blocks.addBlock (watch);
                stats.blocks.addHeapEntries (AllocationCounter::stop());

                for (int t = 0; t < MultiOutSynth::numTracks; ++t)
                    if (processor.audioTracks[t].generation < publishedBefore[t])
                        ++stats.handOffMisses;

                if (realtime)
                    std::this_thread::sleep_for (realtimePause);
            }

            // Written by the audio thread. It is read only after join, which orders this write
            // before the read.
            stats.longestKeyboardMicros = (double) keyboardWorst * 1.0e-3;
        });

        {
            const RealtimeScope priority (realtime, messageThreadPriority, secondLastCpu());

            while (! started.load())
                std::this_thread::yield();

            // The three-second window starts only once the audio thread is running, so both
            // threads overlap for all of it.
            const auto end = wallNanos() + (std::int64_t) (guardSeconds * 1.0e9);
            int round = 0;

            while (wallNanos() < end)
            {
                if (! messageThreadBusy)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                    continue;
                }

                // track is computed from round before the increment below, so track 1 pairs with
                // operation 0, track 2 with operation 1, and so on.
                const int track = 1 + round % MultiOutSynth::numTracks;

                switch (round++ % 5)
                {
                    case 0:  processor.trackPlay(); break;
                    case 1:  processor.noteTrack = track; processor.noteChoice = processor.trackNotes[track - 1]; processor.changenote(); break;
                    case 2:  processor.waveTrack = track; processor.customWaveName = "Surdo"; processor.customWaveData = Images::surdo_wav;
                             processor.customWaveSize = Images::surdo_wavSize; processor.loadwave(); break;
                    // round has already been incremented here, so the pitch is round % 13 - 6, in
                    // -6..6. For example, a round of 3 picks track 4 and then sets pitch 4 % 13 -
                    // 6 = -2.
                    case 3:  setParameter (processor, "pitch" + juce::String (track), (float) (round % 13 - 6)); break;
                    // An audition: a note-on queued on the keyboard state from this thread, which
                    // the audio thread's merge then takes.
                    default: processor.keyboardState.noteOn (1, processor.playNoteOf (track - 1), 0.2f); break;
                }

                ++stats.messageRounds;

                if (realtime)
                    std::this_thread::sleep_for (realtimePause);
            }

            // The audio thread is stopped and joined before any stats are read. The join also
            // makes its writes to stats visible here.
            running = false;
            audioThread.join();
            // Real-time is reported only when both threads got SCHED_FIFO.
            stats.realtimeGranted = priority.isGranted() && audioRealtime.load();
        }

        return stats;
    }

    //==============================================================================
    std::string format (const char* pattern, double a)
    {
        char text[256];
        // The text is cut off at 255 characters if the pattern expands to more.
        std::snprintf (text, sizeof (text), pattern, a);
        return text;
    }

    std::string format (const char* pattern, double a, double b)
    {
        char text[256];
        std::snprintf (text, sizeof (text), pattern, a, b);
        return text;
    }

    std::string percent (double share)          { return format ("%.2f%%", share * 100.0); }
    const char* mark (bool passed)              { return passed ? "pass" : "**FAIL**"; }

    // Prints one markdown table row. Informational rows leave the target and verdict cells empty.
    void row (const std::string& measure, const std::string& result, const std::string& target = {}, const char* verdict = "")
    {
        std::printf ("| %s | %s | %s | %s |\n", measure.c_str(), result.c_str(), target.c_str(), verdict);
    }

    std::string blockShares (const RenderStats& s)
    {
        // The mean, worst, 99.9th-percentile and wall-clock worst block, each as a share of the
        // deadline.
        return percent (s.meanShare()) + " / " + percent (s.worstShare()) + " (99.9th percentile " + percent (s.percentileShare (0.999))
                 + ", wall-clock worst " + percent (s.worstWallShare()) + ")";
    }

    std::string loadAverage()
    {
        std::ifstream file ("/proc/loadavg");
        std::string one, five, fifteen;
        // Reads the first three fields of /proc/loadavg: the 1, 5 and 15 minute averages. If the
        // file cannot be read, the first field stays empty and "unknown" is returned.
        file >> one >> five >> fifteen;
        return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
    }
}

//==============================================================================
int main (int argc, char** argv)
{
    bool realtime = false;

    for (int i = 1; i < argc; ++i)
    {
        // The only accepted argument is --realtime. Anything else prints the usage and returns 0
        // without measuring.
        if (std::string (argv[i]) == "--realtime")
        {
            realtime = true;
        }
        else
        {
            std::fprintf (stderr, "Usage: %s [--realtime]\n"
                                  "  --realtime  run the busy-message-thread measurement's two threads under SCHED_FIFO on CPUs of their own\n",
                          argv[0]);
            return 0;
        }
    }

    // Declared before the JUCE runtime, so it outlives it: locals are destroyed in reverse order.
    // The runtime provides the MessageManager that measureSoundMemory's dispatch loop needs.
    TemporaryHome home ("bench");
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto loadAtStart = loadAverage();

    int notes[MultiOutSynth::numTracks] {};

    {
        // The notes the tracks answer, as a fresh processor gives them.
        MultiOutSynth processor;
        // The tracks' notes come from a fresh processor, so every renderer plays the same notes
        // the sampler answers to.
        std::copy (std::begin (processor.trackNotes), std::end (processor.trackNotes), std::begin (notes));
    }

    const Workload workload (notes, workloadSeconds);
    const Workload warmUp (notes, warmUpSeconds);

    std::fprintf (stderr, "Rendering %.1f s with the sampler, effects off...\n", workload.audioSeconds());
    const auto effectsOff = measureProcessor (warmUp, workload, false);

    std::fprintf (stderr, "Rendering with tracks 3 to 6 through the filters and reverb...\n");
    const auto effectsOn = measureProcessor (warmUp, workload, true);

    std::fprintf (stderr, "Rendering with FluidSynth...\n");
    FluidRenderer fluid;
    RenderStats fluidStats;

    // If FluidSynth is not ready, fluidStats keeps its zeroes. Its table rows are skipped, and its
    // fault and peak figures print as 0.
    if (fluid.isReady())
    {
        fluid.render (warmUp);
        fluidStats = fluid.render (workload);
    }
    else
    {
        std::fprintf (stderr, "FluidSynth could not load %s: its rows stay empty\n", soundFontPath);
    }

    std::fprintf (stderr, "Blocks in which all eight tracks change pitch, %d times...\n", rebuildRepetitions);
    std::vector<RenderStats> pitchChanges;
    std::vector<double> pitchChangeWorsts;

    for (int r = 0; r < rebuildRepetitions; ++r)
    {
        // Each repetition builds a fresh processor, so no run reuses sounds prepared by an earlier
        // one.
        pitchChanges.push_back (measurePitchChanges (notes));
        pitchChangeWorsts.push_back (pitchChanges.back().worstShare());
    }

    auto sortedWorsts = pitchChangeWorsts;
    std::sort (sortedWorsts.begin(), sortedWorsts.end());
    // The median worst block is the middle of the sorted run worsts, index 2 of 5.
    const double pitchChangeMedianWorst = sortedWorsts[sortedWorsts.size() / 2];

    RenderStats pitchChangeTotals;

    // Only heap counts, block counts and peaks are combined. CPU times stay zero, so these totals
    // feed only the heap row and the peak line.
    for (const auto& p : pitchChanges)
    {
        pitchChangeTotals.allocations += p.allocations;
        pitchChangeTotals.releases += p.releases;
        pitchChangeTotals.numBlocks += p.numBlocks;
        pitchChangeTotals.peak = std::max (pitchChangeTotals.peak, p.peak);
    }

    std::fprintf (stderr, "Notes, recordings and kits changed while the tracks ring...\n");
    const auto ringing = measureSoundChangesWhileRinging (workload);

    std::fprintf (stderr, "trackPlay and construction...\n");
    const auto costs = measureMessageThreadCosts();
    const auto memory = measureSoundMemory();

    std::fprintf (stderr, "The audio thread while the message thread rewrites the kit for %.0f s...\n", guardSeconds);
    // The busy run and the idle baseline use the same workload and the same thread setup. Only the
    // message thread's activity differs.
    const auto busy = measureWithBusyMessageThread (workload, true, realtime);

    std::fprintf (stderr, "The same with the message thread idle...\n");
    const auto idle = measureWithBusyMessageThread (workload, false, realtime);

    //==============================================================================
    const double pitchChangeOverOrdinary = pitchChangeMedianWorst / effectsOn.worstShare();

    std::printf ("\n| Measure | Result | Target | |\n|---|---|---|---|\n");

    row ("Render, effects off: real-time factor", format ("%.0fx", effectsOff.realTimeFactor()));
    row ("Render, effects off: mean / worst block, share of the deadline", blockShares (effectsOff));
    row ("Render, tracks 3-6 through high-pass, low-pass and reverb: real-time factor", format ("%.0fx", effectsOn.realTimeFactor()));
    row ("Render, tracks 3-6 through high-pass, low-pass and reverb: mean / worst block", blockShares (effectsOn),
         "worst < 10%", mark (effectsOn.worstShare() < effectsOnWorstTarget));

    if (fluid.isReady())
    {
        // Total CPU time of the sampler with effects off, over FluidSynth's, for the same notes. A
        // ratio at or below 1 means the sampler used no more CPU.
        const double ratio = (double) effectsOff.cpuNanos / (double) fluidStats.cpuNanos;

        row ("FluidSynth, same notes (FluidR3_GM standard kit, reverb and chorus off): real-time factor",
             format ("%.0fx", fluidStats.realTimeFactor()));
        row ("FluidSynth: mean / worst block", blockShares (fluidStats));
        row ("Our time over FluidSynth's, effects off", format ("%.2f", ratio), "<= 1", mark (ratio <= 1.0));
    }
    else
    {
        row ("FluidSynth, same notes", "not measured: SoundFont missing", "<= 1", "n/a");
    }

    row (format ("Block with all eight tracks changing pitch (effects on): worst of %.0f, median over 5 runs", rebuildBlocks),
         percent (pitchChangeMedianWorst) + " (runs " + percent (sortedWorsts.front()) + " to " + percent (sortedWorsts.back())
             + "); " + format ("%.2fx", pitchChangeOverOrdinary) + " the worst ordinary block with effects on",
         "< 5% and <= 1.5x",
         mark (pitchChangeMedianWorst < pitchChangeWorstTarget && pitchChangeOverOrdinary <= pitchChangeOverOrdinaryTarget));

    auto heapRow = [] (const std::string& scenario, const RenderStats& s)
    {
        // A scenario passes only when the counted window saw no allocation and no release at all.
        row ("Audio thread's allocations / frees per block: " + scenario, s.heapPerBlock(), "0 / 0",
             mark (s.allocations == 0 && s.releases == 0));
    };

    heapRow ("effects off", effectsOff);
    heapRow ("effects on", effectsOn);
    // These totals sum all five pitch-change runs, 100 timed blocks in all.
    heapRow ("all eight tracks changing pitch", pitchChangeTotals);
    heapRow ("`changenote`, `loadwave` and kit recalls while the tracks ring", ringing);
    heapRow (format ("message thread rewriting the kit for %.0f s", guardSeconds), busy.blocks);

    if (fluid.isReady())
        row ("FluidSynth's allocations / frees per block, for comparison", fluidStats.heapPerBlock());

    row (format ("Audio thread's waits on the message thread while it rewrites the kit for %.0f s", guardSeconds),
         "none: each track is one atomic pointer to an immutable snapshot (" + std::to_string (busy.handOffMisses)
             + " blocks started without a track's latest publication, in " + std::to_string (busy.blocks.numBlocks) + " blocks)",
         "none", mark (busy.handOffMisses == 0));
    row ("Keyboard state's lock (auditions): audio thread's longest merge, message thread busy / idle",
         format ("%.1f µs / %.1f µs", busy.longestKeyboardMicros, idle.longestKeyboardMicros));
    row ("Worst block (wall clock) with the message thread busy / idle, share of the deadline",
         percent (busy.blocks.worstWallShare()) + " / " + percent (idle.blocks.worstWallShare()));
    row (format ("`trackPlay()`: mean of %.0f calls", trackPlayCalls),
         format ("%.2f ms (worst %.2f ms)", costs.trackPlayMeanMs, costs.trackPlayWorstMs));
    row (format ("Construction of the processor: mean of %.0f", constructions), format ("%.2f ms", costs.constructionMeanMs));
    // The factory kit passes when the memory held after a recall is within 1.1x of its recordings
    // decoded once.
    row ("Sample data held, factory kit: after loading / after one more recall, voices silent 1 s (recordings decoded once: "
             + format ("%.1f MB)", memory.factoryRecordings),
         format ("%.1f MB / %.1f MB", memory.factoryLoaded, memory.factoryRecalled), "<= 1.1x the recordings",
         mark (memory.factoryRecalled <= 1.1 * memory.factoryRecordings));
    row ("Sample data held, eight \"Crash\" tracks: after loading / after one more recall (recordings decoded once: "
             + format ("%.1f MB)", memory.crashRecordings),
         format ("%.1f MB / %.1f MB", memory.crashLoaded, memory.crashRecalled), "<= 1.1x the recordings",
         mark (memory.crashRecalled <= 1.1 * memory.crashRecordings));

    // The summary restates the workload's parameters: block size, deadline, note count and warm-up
    // length.
    std::printf ("\nWorkload: %.1f s at %.0f Hz in %d-sample blocks (deadline %.2f ms), all eight tracks on every sixteenth at 120 BPM, "
                 "velocities 40-127 from a fixed sequence, %d note-ons; %.0f s of it rendered first to warm up.\n",
                 workload.audioSeconds(), sampleRate, blockSize, deadlineSeconds * 1000.0, (int) workload.hits.size(), warmUpSeconds);
    std::printf ("Block shares and real-time factors use the rendering thread's CPU time; the wall-clock worst adds the scheduler's doing. "
                 "FluidSynth's time covers its note-ons and fluid_synth_write_float, not loading the SoundFont. "
                 "Heap entries are every call into malloc, calloc, realloc, free, their aligned forms and operator new and delete "
                 "made on the rendering thread inside the block.\n");
    std::printf ("Page faults in the worst block: effects off %ld, effects on %ld, FluidSynth %ld.\n",
                 effectsOff.worstBlockFaults, effectsOn.worstBlockFaults, fluidStats.worstBlockFaults);
    std::printf ("Busy run: %d blocks and %d message-thread operations; idle run: %d blocks; threads %s.\n",
                 busy.blocks.numBlocks, busy.messageRounds, idle.blocks.numBlocks,
                 ! realtime ? "at normal priority, free to move between CPUs"
                            : (busy.realtimeGranted && idle.realtimeGranted
                                   ? "under SCHED_FIFO on CPUs of their own, pausing 100 us between rounds"
                                   : "meant to run under SCHED_FIFO, but the system refused: at normal priority"));
    std::printf ("Output peaks: sampler %.3f (effects on %.3f, pitch-change blocks %.3f), FluidSynth %.3f.\n",
                 (double) effectsOff.peak, (double) effectsOn.peak, (double) pitchChangeTotals.peak, (double) fluidStats.peak);
    std::printf ("Machine: %s, %d CPUs, load average at start %s, at end %s.\n",
                 juce::SystemStats::getCpuModel().toRawUTF8(), juce::SystemStats::getNumCpus(), loadAtStart.c_str(),
                 loadAverage().c_str());

    // Exact zero means not one sample of the effects-off render was non-zero.
    if (effectsOff.peak == 0.0f)
        std::printf ("WARNING: the sampler rendered silence; its timings mean nothing.\n");

    return 0;
}
