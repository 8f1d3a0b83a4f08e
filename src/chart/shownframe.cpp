#include "chart/shownframe.h"

#include "chart/averagingtap.h"
#include "chart/framechart.h"
#include "chart/framefile.h"

namespace {

// The settings a dark or a flat frame depends on.
bool SameExposure(const CameraSettings &a, const CameraSettings &b)
{
    return a.IntegrationTime == b.IntegrationTime && a.GainStep == b.GainStep && a.Offset == b.Offset;
}

} // namespace

ShownFrame::ShownFrame(FrameSeries &series) : m_series(series), m_tap(std::make_unique<AveragingTap>())
{
    // The line on show when the tools are first used, for the readout and
    // the figures; it has no time, so it cannot be saved.
    for (int i = 0; i < LinePixels && i < m_series.Count(); ++i)
        m_newestRaw[i] = uint8_t(qBound(0.0, m_series.Point(i).y(), 255.0));
    m_tap->ResultsReady = [this](const Handover &handover) { TakeHandover(handover); };
    m_tap->DarkTaken = [this](const LineValues &dark) { DarkTaken(dark); };
    m_tap->FlatTaken = [this](const FlatFrame &flat) { FlatTaken(flat); };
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

// The flat's gains are measured over the dark: without it they go too.
void ShownFrame::ClearDark()
{
    m_tap->CancelDark();
    m_hasDark = false;
    m_darkOfOtherSettings = false;
    m_subtractDark = false;
    ClearFlat();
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
    if (m_hasFlat && !JudgeFlatOverDark())
        ClearFlat();
}

QString ShownFrame::TakeFlat()
{
    if (!m_hasDark)
        return "There is no dark frame: take one first (the flat is measured over it).";
    if (m_darkOfOtherSettings)
        return "The dark frame was taken at other settings: take one at these first.";
    m_tap->TakeFlat(FlatAccumulator::MinFrames);
    if (Changed)
        Changed();
    return {};
}

bool ShownFrame::TakingFlat() const
{
    return m_tap->TakingFlat();
}

void ShownFrame::ClearFlat()
{
    m_tap->CancelFlat();
    m_hasFlat = false;
    m_flatOfOtherSettings = false;
    m_flatField = false;
    Refresh();
}

void ShownFrame::SetFlatField(bool on)
{
    m_flatField = on && m_hasFlat;
    Refresh();
}

// Taken over the dark frame of the moment, which Take flat frame asks to be
// of these settings.
void ShownFrame::FlatTaken(const FlatFrame &flat)
{
    m_flat = flat;
    m_flatTaken = QDateTime::currentDateTime();
    m_flatSettings = SeenCamera.Current;
    m_flatOfOtherSettings = false;
    m_hasFlat = JudgeFlatOverDark();
    if (!m_hasFlat)
        m_flatField = false;
    Refresh();
}

// The gains of the flat over the dark of the moment; false, and the reason
// told, when the flat cannot serve over it.
bool ShownFrame::JudgeFlatOverDark()
{
    const FlatVerdict verdict = JudgeFlat(m_flat, m_dark);
    if (!verdict.faults.isEmpty()) {
        if (FlatRefused)
            FlatRefused(FlatRefusalText(verdict.faults));
        return false;
    }
    m_field = {m_dark, verdict.gains};
    return true;
}

CalibrationFacts ShownFrame::Calibration() const
{
    return {m_flatTaken, m_flatSettings, ModeName(m_flatSettings.Mode), m_flat.frames, m_dark, m_flat.mean, m_field.gains};
}

// Its gains have been checked against its dark and flat as it was read.
void ShownFrame::UseCalibration(const CalibrationFacts &calibration)
{
    m_tap->CancelDark();
    m_tap->CancelFlat();
    m_dark = calibration.dark;
    m_hasDark = true;
    m_darkOfOtherSettings = !SameExposure(calibration.settings, SeenCamera.Current);
    m_flat = FlatFrame{calibration.flat, {}, {}, calibration.flatFrames};
    m_field = {calibration.dark, calibration.gains};
    m_flatTaken = calibration.taken;
    m_flatSettings = calibration.settings;
    m_hasFlat = true;
    m_flatOfOtherSettings = m_darkOfOtherSettings;
    m_flatField = true;
    Refresh();
}

void ShownFrame::CameraChanged(CameraChange change)
{
    m_tap->RestartAverage();
    if (change == CameraChange::Closed) {
        ClearDark();
        return;
    }
    if (change == CameraChange::Exposure) {
        m_darkOfOtherSettings = m_hasDark;
        m_flatOfOtherSettings = m_hasFlat;
    }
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
        m_shown.flatFielded = m_flatField;
        m_shown.darkSubtracted = m_flatField || (m_subtractDark && m_hasDark);
        if (m_flatField)
            ApplyFlatField(m_shown.values, m_field);
        else if (m_shown.darkSubtracted)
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
    return m_frozen || AverageLength() > 0 || (m_subtractDark && m_hasDark) || m_flatField;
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
