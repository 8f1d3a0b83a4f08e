#include "chart/shownframe.h"

#include "chart/averagingtap.h"
#include "chart/framechart.h"

ShownFrame::ShownFrame(FrameSeries &series) : m_series(series), m_tap(std::make_unique<AveragingTap>())
{
    // The line on show when the tools are first used, for the readout and
    // the figures; it has no time, so it cannot be saved.
    for (int i = 0; i < LinePixels && i < m_series.Count(); ++i)
        m_newestRaw[i] = uint8_t(qBound(0.0, m_series.Point(i).y(), 255.0));
    m_tap->ResultsReady = [this](const Handover &handover) { TakeHandover(handover); };
    m_tap->DarkTaken = [this](const LineValues &dark) { DarkTaken(dark); };
    // A dark frame in the making then says that no frames come.
    m_tap->Ended = [this] {
        if (Changed)
            Changed();
    };
    SeenCamera.Watcher = [this](CameraChange change) { CameraChanged(change); };
    // Kept until the window goes, after its reader: a reader may still be
    // inside a tap just detached.
    ReaderTaps.Attach(FrameTaps::Averaging, m_tap.get());
    Refresh();
}

ShownFrame::~ShownFrame()
{
    ReaderTaps.Detach(FrameTaps::Averaging);
    SeenCamera.Watcher = nullptr;
}

void ShownFrame::SetAverageLength(int frames)
{
    m_tap->SetAverageLength(frames);
    Refresh();
}

int ShownFrame::AverageLength() const
{
    return m_tap->AverageLength();
}

void ShownFrame::SetFrozen(bool frozen)
{
    m_frozen = frozen;
    Refresh();
}

void ShownFrame::TakeDark()
{
    m_tap->TakeDark(DarkAccumulator::FramesFor(AverageLength()));
    if (Changed)
        Changed();
}

bool ShownFrame::TakingDark() const
{
    return m_tap->TakingDark();
}

int ShownFrame::DarkFramesTaken() const
{
    return m_tap->DarkFramesTaken();
}

int ShownFrame::DarkFramesWanted() const
{
    return m_tap->DarkFramesWanted();
}

void ShownFrame::ClearDark()
{
    m_tap->CancelDark();
    m_hasDark = false;
    m_darkOfOtherSettings = false;
    m_subtractDark = false;
    Refresh();
}

void ShownFrame::SetSubtractDark(bool subtract)
{
    m_subtractDark = subtract && m_hasDark;
    Refresh();
}

void ShownFrame::DarkTaken(const LineValues &dark)
{
    m_dark = dark;
    m_hasDark = true;
    m_darkOfOtherSettings = false;
}

void ShownFrame::CameraChanged(CameraChange change)
{
    m_tap->RestartAverage();
    if (change == CameraChange::Closed) {
        ClearDark();
        return;
    }
    if (change == CameraChange::Exposure && m_hasDark)
        m_darkOfOtherSettings = true;
    Refresh();
}

// The reader's display has just drawn the frame's counts, or, while the
// line is held, put them into the series without drawing.
void ShownFrame::TakeHandover(const Handover &handover)
{
    for (uint32_t i = 0; i < handover.bytesRead && i < uint32_t(LinePixels); ++i)
        m_newestRaw[i] = handover.frame[i];
    m_newestTaken = QDateTime::currentDateTime();
    m_newestSettings = SeenCamera.Current;
    m_newestRate = handover.frameRate;
    m_hasFrame = true;
    Refresh();
}

void ShownFrame::Refresh()
{
    if (!m_frozen) {
        const bool averaged = AverageLength() > 0 && m_tap->AverageCount() > 0;
        m_shown.raw = m_newestRaw;
        if (averaged) {
            m_shown.values = m_tap->Average();
        } else {
            for (int i = 0; i < LinePixels; ++i)
                m_shown.values[i] = m_newestRaw[i];
        }
        m_shown.averagedOver = averaged ? m_tap->AverageCount() : 0;
        m_shown.darkSubtracted = m_subtractDark && m_hasDark;
        if (m_shown.darkSubtracted)
            SubtractDark(m_shown.values, m_dark);
        m_shown.taken = m_newestTaken;
        m_shown.settings = m_newestSettings;
        m_shown.frameRate = m_newestRate;
    }
    Draw(!m_frozen);
    if (Changed)
        Changed();
}

bool ShownFrame::TakesOverLine() const
{
    return m_frozen || AverageLength() > 0 || (m_subtractDark && m_hasDark);
}

// While the line is held, the series stays inside an update of its own:
// the reader's display then changes its points without drawing them, and
// they are put back to the shown values here, drawn once.
void ShownFrame::Draw(bool redraw)
{
    const bool hold = TakesOverLine();
    if (!hold && !m_holdingLine)
        return;
    if (!m_holdingLine) {
        m_series.BeginUpdate();
        m_holdingLine = true;
    }
    for (int i = 0; i < LinePixels; ++i)
        m_series.SetYValue(i, m_shown.values[i]);
    if (redraw || !hold) {
        m_series.EndUpdate();
        m_holdingLine = false;
    }
    if (hold && !m_holdingLine) {
        m_series.BeginUpdate();
        m_holdingLine = true;
    }
}
