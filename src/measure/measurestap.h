// The measures of every whole line the reader takes, for the trend. The
// reader thread only copies each line into a ring of the tap's own line
// buffer; the lines are measured on the GUI thread, at each hand-over and,
// when none comes (a stalled reader, a paused camera), on a timer, so that
// what waits never outgrows the ring.
#ifndef LINESCOPE_MEASURESTAP_H
#define LINESCOPE_MEASURESTAP_H

#include "capture/linebuffer.h"
#include "chart/framestats.h"
#include "core/frametap.h"
#include "core/linemeasures.h"
#include "core/trendhistory.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class MeasuresTap : public QObject, public FrameTap
{
    Q_OBJECT

public:
    // The longest the waiting lines go unmeasured while no hand-over comes.
    static constexpr int IdleTakeMillis = 100;

    explicit MeasuresTap(core::TrendHistory &history, QObject *parent = nullptr);
    ~MeasuresTap() override;

    void FrameTaken(const uint8_t *frame, uint64_t takenMicros) override { lines.Push(frame, takenMicros); }
    void AtHandover(const Handover &) override;
    void ReaderEnded(ReaderEnd) override;

    // GUI thread. Attaches to the reader's taps, or leaves them.
    void Start();
    void Stop();
    bool Started() const { return m_started; }

    // Measures every line waiting, into the history; then Taken.
    void Take();

    void SetSettings(const core::MeasureSettings &settings) { m_settings = settings; }
    const core::MeasureSettings &Settings() const { return m_settings; }
    // Subtracted from every line's counts before it is measured; none: the
    // raw counts.
    void SetDark(const std::optional<LineValues> &dark) { m_dark = dark; }
    const std::optional<LineValues> &Dark() const { return m_dark; }

    // The newest line measured, and how many were lost to a full ring.
    const core::LineMeasures &Newest() const { return m_newest; }
    uint64_t NewestLine() const { return m_newestLine; }
    bool HasNewest() const { return m_hasNewest; }
    uint64_t Lost() const { return m_ring.Lost(); }

    // Every line the reader takes, for a recording of the measures too.
    LineBuffer lines;
    // After a Take that measured at least one line.
    std::function<void()> Taken;
    // Once a reader has ended.
    std::function<void()> ReaderGone;

private:
    core::TrendHistory &m_history;
    LineRing m_ring;
    QTimer m_idle;
    core::MeasureSettings m_settings;
    std::optional<LineValues> m_dark;
    LineValues m_corrected{};
    core::LineMeasures m_newest{};
    uint64_t m_newestLine = 0;
    bool m_hasNewest = false;
    bool m_started = false;
};

// The measures of a line's counts, less the dark frame when there is one;
// corrected is where the corrected values are made.
core::LineMeasures MeasureCounts(const uint8_t *counts, const core::MeasureSettings &settings,
                                 const std::optional<LineValues> &dark, LineValues &corrected);

#endif
