#include "measure/measurestap.h"

QString MeasuresCorrection::Text() const
{
    return flat ? "dark, flat field" : dark ? "dark" : "none";
}

core::LineMeasures MeasureCounts(const uint8_t *counts, const core::MeasureSettings &settings,
                                 const MeasuresCorrection &correction, LineValues &corrected)
{
    if (!correction.dark && !correction.flat)
        return core::MeasureLine(core::ByteLine(counts, LinePixels), settings);
    for (int i = 0; i < LinePixels; ++i)
        corrected[i] = counts[i];
    if (correction.flat)
        ApplyFlatField(corrected, *correction.flat);
    else
        SubtractDark(corrected, *correction.dark);
    return core::MeasureLine(core::ValueLine(corrected), settings);
}

MeasuresTap::MeasuresTap(core::TrendHistory &history, QObject *parent) : QObject(parent), m_history(history)
{
    // While no hand-over comes, the waiting lines are measured on a timer.
    m_idle.setTimerType(Qt::PreciseTimer);
    m_idle.setInterval(CatchUpAfter);
    connect(&m_idle, &QTimer::timeout, this, &MeasuresTap::Take);
}

// Off the reader's taps before it goes, whatever still reads its lines.
MeasuresTap::~MeasuresTap()
{
    Stop();
    ReaderTaps.Detach(FrameTaps::Measures);
}

void MeasuresTap::Start()
{
    if (m_started)
        return;
    m_started = true;
    lines.Attach(LineBuffer::Measures, &m_ring);
    JoinReader();
    m_idle.start();
}

// The ring goes off the buffer at once; the buffer stays on the reader's
// taps while a recording of the measures reads it.
void MeasuresTap::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_idle.stop();
    lines.Detach(LineBuffer::Measures);
    LeaveReaderIfIdle();
    m_ring.Release(m_ring.Waiting());
}

void MeasuresTap::JoinReader()
{
    ReaderTaps.Attach(FrameTaps::Measures, this);
}

// A recording takes its ring off the buffer before it tells of its end.
void MeasuresTap::LeaveReaderIfIdle()
{
    if (!m_started && !lines.IsAttached(LineBuffer::Recording))
        ReaderTaps.Detach(FrameTaps::Measures);
}

void MeasuresTap::AtHandover(const Handover &)
{
    if (!m_started)
        return;
    m_idle.start();
    // A posted call comes before the paints the hand-over asked for, which
    // Qt posts at a lower priority; a timer's would come after them.
    if (m_takeQueued)
        return;
    m_takeQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_takeQueued = false;
        if (m_started)
            Take();
    }, Qt::QueuedConnection);
}

void MeasuresTap::ReaderEnded(ReaderEnd)
{
    Take();
    if (ReaderGone)
        ReaderGone();
}

void MeasuresTap::Take()
{
    const std::size_t waiting = m_ring.Waiting();
    for (std::size_t i = 0; i < waiting; ++i) {
        const LineRecord &record = m_ring.Front(i);
        m_newest = MeasureCounts(record.bytes, m_settings, m_correction, m_corrected);
        m_newestLine = record.number;
        m_history.Add(record.number, int64_t(record.takenMicros), m_newest);
    }
    m_ring.Release(waiting);
    if (waiting == 0)
        return;
    m_hasNewest = true;
    if (Taken)
        Taken();
}
