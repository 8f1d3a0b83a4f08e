// What the reader offers besides its hand-over to the window: every whole
// frame, for the tools that need more than the frame on show (an average
// over frames, a recording of every line).
#ifndef LINESCOPE_FRAMETAP_H
#define LINESCOPE_FRAMETAP_H

#include <array>
#include <atomic>
#include <cstdint>

class TThCamReader;

// A consumer of the reader's frames.
//
// FrameTaken runs on the reader thread for each whole frame the reader takes
// from the pipe, partial reads left out. It must not allocate, block, or
// touch anything of the GUI thread's.
//
// HandedOver runs on the GUI thread inside the reader's hand-over, while the
// reader waits: there a tap and the GUI side may exchange data without a
// lock, as the window's own display does.
class FrameTap
{
public:
    virtual void FrameTaken(const uint8_t *frame, uint64_t takenMicros) = 0;
    virtual void HandedOver(const TThCamReader &) {}

protected:
    ~FrameTap() = default;
};

// The reader's taps, one slot for each kind of consumer.
//
// Taps are attached and detached on the GUI thread, at any time. A reader
// may still be inside a tap just detached, so a tap must outlive every
// reader: make it when first used and keep it until the window goes (the
// program ends its reader first).
class FrameTaps
{
public:
    enum Slot { Averaging, Lines, SlotCount };

    void Attach(Slot slot, FrameTap *tap);
    void Detach(Slot slot);
    bool IsAttached(Slot slot) const;

    // Reader thread. With no tap attached this costs one load per slot: no
    // clock reading, no call.
    void FrameTaken(const uint8_t *frame);
    // GUI thread, inside the hand-over.
    void HandedOver(const TThCamReader &reader);

private:
    std::array<std::atomic<FrameTap *>, SlotCount> m_taps{};
};

// The taps of the one reader the program runs at a time.
extern FrameTaps ReaderTaps;

// Microseconds on the monotonic clock: a Pi without a clock chip sets its
// time of day when it syncs, and a time taken from that would jump.
uint64_t MonotonicMicros();

#endif
