// A clock for the reader that stands still until a test moves it, so that
// the test decides when the reader hands a frame over, and learns when the
// reader has committed to it. Install it only while no reader runs.
#ifndef LINESCOPE_TICKGATE_H
#define LINESCOPE_TICKGATE_H

#include "systemtest.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tickgate {

inline std::mutex mutex;
inline std::condition_variable read;
inline uint64_t now = 0;
inline int readsSinceMove = 0;

inline uint64_t Tick()
{
    std::lock_guard lock(mutex);
    ++readsSinceMove;
    read.notify_all();
    return now;
}

inline void Install()
{
    {
        std::lock_guard lock(mutex);
        now = 0;
        readsSinceMove = 0;
    }
    TThCamReader::SetTickSource(Tick);
}

inline void Remove()
{
    TThCamReader::SetTickSource(nullptr);
}

// Makes the next frame due. A pass with a frame reads the clock once to
// see that it is due and once more to note the time, and then hands over:
// returns once the second reading is taken. The reader must have taken its
// first reading (it has when it has waited in the library once).
inline bool MakeDueAndAwaitHandover()
{
    std::unique_lock lock(mutex);
    now += 100000;
    readsSinceMove = 0;
    return read.wait_for(lock, std::chrono::milliseconds(PatienceMs), [] { return readsSinceMove >= 2; });
}

} // namespace tickgate

#endif
