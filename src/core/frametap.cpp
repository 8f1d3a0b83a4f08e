#include "core/frametap.h"

#include <chrono>

FrameTaps ReaderTaps;

void FrameTaps::Attach(Slot slot, FrameTap *tap)
{
    m_taps[slot].store(tap);
}

void FrameTaps::Detach(Slot slot)
{
    m_taps[slot].store(nullptr);
}

bool FrameTaps::IsAttached(Slot slot) const
{
    return m_taps[slot].load() != nullptr;
}

void FrameTaps::FrameTaken(const uint8_t *frame)
{
    bool timed = false;
    uint64_t taken = 0;
    for (std::atomic<FrameTap *> &slot : m_taps) {
        // Loaded once, so a Detach between the check and the call cannot make it null; acquire
        // pairs with Attach's store and shows the tap's earlier set-up.
        FrameTap *tap = slot.load(std::memory_order_acquire);
        if (!tap)
            continue;
        // One reading for all taps: they see the frame at the same time.
        if (!timed) {
            taken = MonotonicMicros();
            timed = true;
        }
        tap->FrameTaken(frame, taken);
    }
}

void FrameTaps::AtHandover(const Handover &handover)
{
    m_frameRate = handover.frameRate;
    m_lastHandover = MonotonicMicros();
    for (std::atomic<FrameTap *> &slot : m_taps)
        if (FrameTap *tap = slot.load())
            tap->AtHandover(handover);
}

void FrameTaps::ReaderStarted()
{
    m_readerRunning = true;
    m_lastHandover = MonotonicMicros();
    if (RunningChanged)
        RunningChanged();
}

void FrameTaps::ReaderEnded(ReaderEnd why)
{
    m_readerRunning = false;
    m_frameRate = 0;
    for (std::atomic<FrameTap *> &slot : m_taps)
        if (FrameTap *tap = slot.load())
            tap->ReaderEnded(why);
    if (RunningChanged)
        RunningChanged();
}

uint64_t MonotonicMicros()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}
