#pragma once

#include "TrackSound.h"

#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
/**
    What the audio thread plays of one track: the note it answers, its sound,
    and the pitch that sound was built at. Written whole by the message thread
    before anyone else sees it, and never changed after.
*/
struct TrackSnapshot final
{
    int note = 0;

    /** The track's pitch when its sound was last built. The audio thread
        takes it along with any sound it has not played yet, whichever
        snapshot brings that sound: it may skip the one that first did.
    */
    int pitch = 0;

    /** False while the track's bytes are unreadable: its old sound stays,
        at the pitch it was built with, and a pitch move leaves it alone.
    */
    bool repitchable = false;

    /** Counts the track's publications, so the audio thread takes each one once. */
    juce::uint32 generation = 0;

    /** May be null before any readable bytes came. */
    TrackSound::Ptr sound;
};

//==============================================================================
/**
    How the message thread hands the tracks to the audio thread without
    either of them waiting: one atomic pointer per track to an immutable
    snapshot. Publishing swaps the pointer; a reader loads it and always gets
    the latest snapshot whole.

    A replaced snapshot is kept until no reader can still hold it. The reader
    (the audio thread, one block at a time) counts the blocks it starts and
    finishes; a block that starts after a publication can only load the new
    snapshot, so the old one may go once every block that had started by
    then has finished. All of the counting that decides this, and all of the
    freeing, happens on the message thread.
*/
class TrackHandOff final
{
public:
    static constexpr int numTracks = 8;

    TrackHandOff();
    ~TrackHandOff();

    //==============================================================================
    /** Makes a snapshot the track's latest, giving it the next generation,
        and keeps the one it replaces until no reader can hold it. Message
        thread.
    */
    void publish (int track, std::unique_ptr<TrackSnapshot> snapshot);

    /** The track's latest snapshot as the message thread published it.
        Message thread.
    */
    const TrackSnapshot& latest (int track) const noexcept     { return *owned[track]; }

    /** Frees the replaced snapshots that no reader can hold any more.
        Returns true when none is left waiting. Message thread.
    */
    bool freeRetired();

    /** Replaced snapshots not yet freed. Message thread. */
    size_t numRetired() const noexcept                         { return retired.size(); }

    //==============================================================================
    /** Brackets one block of the reader: snapshots read inside it stay
        valid until it ends. One reading thread at a time, never nested.
    */
    class ReadScope final
    {
    public:
        explicit ReadScope (TrackHandOff& h) noexcept : handOff (h)   { handOff.blocksStarted.fetch_add (1); }
        ~ReadScope() noexcept                                          { handOff.blocksFinished.fetch_add (1); }

    private:
        TrackHandOff& handOff;

        JUCE_DECLARE_NON_COPYABLE (ReadScope)
    };

    /** The track's latest snapshot; only inside a ReadScope. Never waits. */
    const TrackSnapshot& read (int track) const noexcept        { return *published[track].load(); }

    /** Blocks the reader has started and finished; the message thread
        compares them to the count seen when a snapshot was replaced.
    */
    std::atomic<juce::uint64> blocksStarted { 0 }, blocksFinished { 0 };

private:
    struct Retired
    {
        std::unique_ptr<TrackSnapshot> snapshot;
        juce::uint64 blocksStartedBefore = 0;
    };

    std::atomic<const TrackSnapshot*> published[numTracks];
    std::unique_ptr<TrackSnapshot> owned[numTracks];
    std::vector<Retired> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackHandOff)
};
