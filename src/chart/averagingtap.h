// The reader's side of the average over frames and of taking a dark or a
// flat frame:
// every whole frame the reader takes is added on the reader thread, and the
// results cross to the GUI thread only inside the hand-over.
#ifndef LINESCOPE_AVERAGINGTAP_H
#define LINESCOPE_AVERAGINGTAP_H

#include "chart/flatfield.h"
#include "chart/framestats.h"
#include "core/frametap.h"

#include <atomic>
#include <functional>
#include <limits>

class AveragingTap : public FrameTap
{
public:
    // What the GUI thread asks of the reader. Each call changes one atomic
    // word that the reader reads once per frame.
    void SetAverageLength(int frames); // 0: off
    void RestartAverage();
    void TakeDark(int frames);
    void CancelDark();
    void TakeFlat(int frames);
    void CancelFlat();

    // Results, GUI thread, as of the last hand-over.
    int AverageLength() const { return Field(m_request.load(), AverageLengthShift); }
    // Frames in Average(); 0 while the reader has not yet begun the
    // average asked for.
    int AverageCount() const { return m_averageCount; }
    const LineValues &Average() const { return m_averageMean; }
    bool TakingDark() const { return Field(m_request.load(), DarkFramesShift) > 0; }
    bool TakingFlat() const { return Field(m_request.load(), FlatFramesShift) > 0; }
    // The dark frame in the making: frames in it so far, of how many.
    int DarkFramesTaken() const { return m_darkCount; }
    int DarkFramesWanted() const { return Field(m_request.load(), DarkFramesShift); }

    // GUI thread, at a hand-over, once the results above are up to date.
    std::function<void(const Handover &)> ResultsReady;
    // GUI thread, at the hand-over after a dark frame has been completed.
    std::function<void(const LineValues &)> DarkTaken;
    // GUI thread, at the hand-over after a flat frame has been completed.
    std::function<void(const FlatFrame &)> FlatTaken;
    // GUI thread, once the reader has ended: no frames come for now.
    std::function<void()> Ended;

    void FrameTaken(const uint8_t *frame, uint64_t takenMicros) override;
    void AtHandover(const Handover &handover) override;
    void ReaderEnded(ReaderEnd) override;

private:
    // The request word: six 10-bit fields, room for 1023 frames; a round
    // only has to differ from the one the reader applied last.
    static constexpr int FieldBits = 10;
    static constexpr uint64_t FieldMask = (uint64_t(1) << FieldBits) - 1;
    static constexpr int AverageLengthShift = 0;
    static constexpr int AverageRoundShift = FieldBits;
    static constexpr int DarkFramesShift = 2 * FieldBits;
    static constexpr int DarkRoundShift = 3 * FieldBits;
    static constexpr int FlatFramesShift = 4 * FieldBits;
    static constexpr int FlatRoundShift = 5 * FieldBits;
    static_assert(FlatRoundShift + FieldBits <= 64, "the six fields fit the word");
    // Every length and count the tools ask for fits its field, and the most
    // frames a field can ask for, each pixel at its highest count, fit the
    // sums they are added into.
    static_assert(RunningAverage::MaxLength <= FieldMask);
    static_assert(DarkAccumulator::FramesFor(RunningAverage::MaxLength) <= FieldMask);
    static_assert(FlatAccumulator::MinFrames <= FieldMask);
    static_assert(FieldMask * Saturated <= std::numeric_limits<DarkAccumulator::Sum>::max());
    static_assert(FieldMask * Saturated * Saturated <= std::numeric_limits<FlatAccumulator::Sum>::max());
    static int Field(uint64_t word, int shift) { return int((word >> shift) & FieldMask); }
    static uint64_t WithField(uint64_t word, int shift, int value);
    // Changes fields of the request: GUI thread only, so a plain store does.
    void Ask(int shift, int value);
    void AskAgain(int roundShift);
    void Apply(uint64_t request);
    bool Delivers(bool &delivered, int framesShift);

    std::atomic<uint64_t> m_request{0};

    // The reader's; the GUI thread reaches them only inside the hand-over.
    uint64_t m_applied = 0;
    RunningAverage m_average;
    DarkAccumulator m_dark;
    bool m_darkDelivered = true;
    FlatAccumulator m_flat;
    bool m_flatDelivered = true;

    // The GUI thread's.
    LineValues m_averageMean{};
    int m_averageCount = 0;
    int m_darkCount = 0;
    LineValues m_darkMean{};
    FlatFrame m_flatFrame;
};

#endif
