#include "chart/averagingtap.h"

uint64_t AveragingTap::WithField(uint64_t word, int shift, int value)
{
    return (word & ~(FieldMask << shift)) | ((uint64_t(value) & FieldMask) << shift);
}

void AveragingTap::Ask(int shift, int value)
{
    m_request.store(WithField(m_request.load(), shift, value), std::memory_order_release);
}

// A new round number makes the reader start again even when the rest of
// the request is as it was.
void AveragingTap::AskAgain(int roundShift)
{
    Ask(roundShift, Field(m_request.load(), roundShift) + 1);
}

void AveragingTap::SetAverageLength(int frames)
{
    Ask(AverageLengthShift, frames);
    AskAgain(AverageRoundShift);
    m_averageCount = 0;
}

void AveragingTap::RestartAverage()
{
    AskAgain(AverageRoundShift);
    m_averageCount = 0;
    // A dark or flat frame being taken would mix frames of before and after.
    if (TakingDark()) {
        AskAgain(DarkRoundShift);
        m_darkCount = 0;
    }
    if (TakingFlat())
        AskAgain(FlatRoundShift);
}

void AveragingTap::TakeDark(int frames)
{
    Ask(DarkFramesShift, frames);
    AskAgain(DarkRoundShift);
    m_darkCount = 0;
}

void AveragingTap::CancelDark()
{
    Ask(DarkFramesShift, 0);
    AskAgain(DarkRoundShift);
    m_darkCount = 0;
}

void AveragingTap::TakeFlat(int frames)
{
    Ask(FlatFramesShift, frames);
    AskAgain(FlatRoundShift);
}

void AveragingTap::CancelFlat()
{
    Ask(FlatFramesShift, 0);
    AskAgain(FlatRoundShift);
}

void AveragingTap::FrameTaken(const uint8_t *frame, uint64_t)
{
    const uint64_t request = m_request.load(std::memory_order_acquire);
    if (request != m_applied)
        Apply(request);
    m_average.Add(frame);
    if (m_dark.Add(frame))
        m_darkDelivered = false;
    if (m_flat.Add(frame))
        m_flatDelivered = false;
}

void AveragingTap::Apply(uint64_t request)
{
    const auto changed = [&](int shift) { return Field(request, shift) != Field(m_applied, shift); };
    if (changed(AverageLengthShift) || changed(AverageRoundShift))
        m_average.Restart(Field(request, AverageLengthShift));
    if (changed(DarkFramesShift) || changed(DarkRoundShift)) {
        m_dark.Start(Field(request, DarkFramesShift));
        m_darkDelivered = true;
    }
    if (changed(FlatFramesShift) || changed(FlatRoundShift)) {
        m_flat.Start(Field(request, FlatFramesShift));
        m_flatDelivered = true;
    }
    m_applied = request;
}

void AveragingTap::AtHandover(const Handover &handover)
{
    const uint64_t request = m_request.load();
    // Until the reader has taken up the latest request, what it holds
    // answers an earlier one.
    if (m_applied == request) {
        m_average.Mean(m_averageMean);
        m_averageCount = m_average.Count();
        m_darkCount = m_dark.Count();
        if (Delivers(m_darkDelivered, DarkFramesShift)) {
            m_dark.Mean(m_darkMean);
            if (DarkTaken)
                DarkTaken(m_darkMean);
        }
        if (Delivers(m_flatDelivered, FlatFramesShift)) {
            m_flat.Result(m_flatFrame);
            if (FlatTaken)
                FlatTaken(m_flatFrame);
        }
    }
    if (ResultsReady)
        ResultsReady(handover);
}

// Taken: nothing more to take. The reader, waiting meanwhile, has that
// request as applied, so it does not start over.
bool AveragingTap::Delivers(bool &delivered, int framesShift)
{
    if (delivered)
        return false;
    delivered = true;
    Ask(framesShift, 0);
    m_applied = m_request.load();
    return true;
}

void AveragingTap::ReaderEnded(ReaderEnd)
{
    if (Ended)
        Ended();
}
