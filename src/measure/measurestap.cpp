#include "measure/measurestap.h"

core::LineMeasures MeasureCounts(const uint8_t *counts, const core::MeasureSettings &settings,
                                 const std::optional<LineValues> &dark, LineValues &corrected)
{
    if (!dark)
        return core::MeasureLine(core::ByteLine(counts, LinePixels), settings);
    for (int i = 0; i < LinePixels; ++i)
        corrected[i] = counts[i] - (*dark)[i];
    return core::MeasureLine(core::ValueLine(corrected), settings);
}

MeasuresTap::MeasuresTap(core::TrendHistory &history, QObject *parent) : QObject(parent), m_history(history)
{
    m_idle.setInterval(IdleTakeMillis);
    connect(&m_idle, &QTimer::timeout, this, &MeasuresTap::Take);
}

MeasuresTap::~MeasuresTap()
{
    Stop();
}

void MeasuresTap::Start()
{
    if (m_started)
        return;
    m_started = true;
    lines.Attach(LineBuffer::Measures, &m_ring);
    ReaderTaps.Attach(FrameTaps::Measures, this);
    m_idle.start();
}

// The buffer stays attached to the taps while a recording of the measures
// may still use it; the ring goes off it at once.
void MeasuresTap::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_idle.stop();
    lines.Detach(LineBuffer::Measures);
    if (!lines.IsAttached(LineBuffer::Recording))
        ReaderTaps.Detach(FrameTaps::Measures);
    m_ring.Release(m_ring.Waiting());
}

void MeasuresTap::AtHandover(const Handover &)
{
    if (!m_started)
        return;
    m_idle.start();
    Take();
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
        m_newest = MeasureCounts(record.bytes, m_settings, m_dark, m_corrected);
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
