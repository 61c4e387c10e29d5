#include "TrackHandOff.h"

#include <algorithm>

static_assert (std::atomic<const TrackSnapshot*>::is_always_lock_free, "the audio thread must never wait for a snapshot");

TrackHandOff::TrackHandOff()
{
    for (int t = 0; t < numTracks; ++t)
    {
        owned[t] = std::make_unique<TrackSnapshot>();
        published[t].store (owned[t].get());
    }
}

TrackHandOff::~TrackHandOff() = default;

void TrackHandOff::publish (int track, std::unique_ptr<TrackSnapshot> snapshot)
{
    jassert (snapshot != nullptr);
    snapshot->generation = owned[track]->generation + 1;

    published[track].store (snapshot.get());

    // Read after the store (both sequentially consistent): a block not yet
    // counted here starts after the store and can only load the new snapshot.
    Retired replaced { std::move (owned[track]), blocksStarted.load() };
    owned[track] = std::move (snapshot);
    retired.push_back (std::move (replaced));

    freeRetired();
}

bool TrackHandOff::freeRetired()
{
    const auto finished = blocksFinished.load();

    retired.erase (std::remove_if (retired.begin(), retired.end(), [finished] (const Retired& r)
                                   {
                                       return finished >= r.blocksStartedBefore;
                                   }),
                   retired.end());

    return retired.empty();
}
