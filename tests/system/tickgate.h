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

// Makes the next frame due, for a reader that is to bring one yet (as
// when the stand-in's manual clock holds its lines back).
inline void MakeDue()
{
    std::lock_guard lock(mutex);
    now += 100000;
    readsSinceMove = 0;
}

// A pass with a frame reads the clock once to see that it is due and once
// more to note the time, and then hands over: returns once the second
// reading since MakeDue is taken.
inline bool AwaitHandover()
{
    std::unique_lock lock(mutex);
    return read.wait_for(lock, std::chrono::milliseconds(PatienceMs), [] { return readsSinceMove >= 2; });
}

// Makes the next frame due and waits for its hand-over. The reader must
// have taken its first reading (it has when it has waited in the library
// once).
inline bool MakeDueAndAwaitHandover()
{
    MakeDue();
    return AwaitHandover();
}

// With the stand-in's manual clock too: the reader, waiting in the library
// now, brings a millisecond's lines and waits in the hand-over of the
// first. There it sees a stop; in the library it would wait for a time
// that never comes.
inline bool MakeHandoverPending()
{
    MakeDue();
    vxsim_advance_clock(std::chrono::milliseconds(1));
    return AwaitHandover();
}

// Before a program on the manual clock ends. After a failure the reader
// may be anywhere: a reset wakes it for the stop.
inline void ReadyForStop()
{
    if (Reader && !MakeHandoverPending())
        vxsim_reset(Cameras(0));
}

} // namespace tickgate

#endif
