// The measures of every whole line the reader takes, for the trend. The
// reader thread only copies each line into a ring of the tap's own line
// buffer; the lines are measured on the GUI thread just after each
// hand-over (not inside it, where the reader waits), before the widgets
// the hand-over changed are painted, so that one paint shows both; and,
// when none comes (a stalled reader, a paused camera), on a timer, so
// that what waits never outgrows the ring.
#ifndef LINESCOPE_MEASURESTAP_H
#define LINESCOPE_MEASURESTAP_H

#include "capture/linebuffer.h"
#include "chart/flatfield.h"
#include "chart/framestats.h"
#include "core/frametap.h"
#include "core/linemeasures.h"
#include "core/trendhistory.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// What the measures are taken on: the raw counts, the counts less a dark
// frame, or flat-fielded, as the chart showed them when the trend opened
// or a recording of the measures started. Values, copied to whoever
// measures, on whichever thread.
struct MeasuresCorrection
{
    std::optional<LineValues> dark;
    // Its own dark with the gains; when there, the dark above is not used.
    std::optional<FlatField> flat;

    // "none", "dark" or "dark, flat field", for the files' facts.
    QString Text() const;
};

class MeasuresTap : public QObject, public FrameTap
{
    Q_OBJECT

public:
    explicit MeasuresTap(core::TrendHistory &history, QObject *parent = nullptr);
    ~MeasuresTap() override;

    void FrameTaken(const uint8_t *frame, uint64_t takenMicros) override { lines.Push(frame, takenMicros); }
    void AtHandover(const Handover &) override;
    void ReaderEnded(ReaderEnd) override;

    // GUI thread. Measures for the trend from now on, or no longer.
    void Start();
    void Stop();
    bool Started() const { return m_started; }
    // The reader feeds the tap while it measures for the trend or while a
    // recording reads its lines: these two decide, and nothing else. A
    // recording joins before it starts; the tap leaves once neither is left.
    void JoinReader();
    void LeaveReaderIfIdle();

    // Measures every line waiting, into the history; then Taken.
    void Take();

    void SetSettings(const core::MeasureSettings &settings) { m_settings = settings; }
    const core::MeasureSettings &Settings() const { return m_settings; }
    // Made on every line's counts before it is measured.
    void SetCorrection(const MeasuresCorrection &correction) { m_correction = correction; }
    const MeasuresCorrection &Correction() const { return m_correction; }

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
    bool m_takeQueued = false;
    core::MeasureSettings m_settings;
    MeasuresCorrection m_correction;
    LineValues m_corrected{};
    core::LineMeasures m_newest{};
    uint64_t m_newestLine = 0;
    bool m_hasNewest = false;
    bool m_started = false;
};

// The measures of a line's counts, corrected as the chart corrects them
// (never below 0); corrected is where the corrected values are made.
core::LineMeasures MeasureCounts(const uint8_t *counts, const core::MeasureSettings &settings,
                                 const MeasuresCorrection &correction, LineValues &corrected);

#endif
