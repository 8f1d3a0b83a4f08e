// The window "Trend": the chosen measures over time as a strip chart, the
// newest at the right, each screen column a band from the least to the
// greatest value of its lines, so that a single line's spike shows.
//
// A column's band stays as it was once its time is past: a refresh reads
// the history only for the columns the new lines fall in, not the span,
// into room made when the columns change, and allocates nothing.
#ifndef LINESCOPE_TRENDWINDOW_H
#define LINESCOPE_TRENDWINDOW_H

#include "core/trendhistory.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TrendBands;
class TrendPlot;

class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int StatisticsEveryMillis = 1000;
    static constexpr int64_t SpanMicros[] = {1000000, 10000000, 60000000, 600000000, 3600000000};

    explicit TrendWindow(const core::TrendHistory &history, QWidget *parent = nullptr);
    ~TrendWindow() override;

    // After new lines reached the history; nothing while frozen.
    void Refresh();

    void SetFrozen(bool frozen);
    bool Frozen() const;
    void SetSpan(int64_t micros);
    int64_t SpanLength() const { return m_spanLength; }
    void SetChosen(core::Measure measure, bool chosen);
    bool Chosen(core::Measure measure) const;

    // The span on show, and its columns.
    core::Span Shown() const;
    int Columns() const { return int(m_columns); }
    // A measure's band in a column on show, counted from the oldest; null
    // when it has none. What the plot draws of it.
    const core::Band *ShownBand(core::Measure measure, int position) const;
    TrendBands *Bands() const { return m_bands; }
    // What the readout says at a point of the plot, and the statistics of
    // the span on show (read at most a second ago).
    QString ReadoutAt(const QPoint &plotPosition) const;
    QString StatisticsText() const;
    // What is said about a recording of the measures.
    void ShowRecording(const QString &text);

    TrendPlot *Plot() const { return m_plot; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *RecordButton() const { return m_record; }
    QPushButton *RegionButton() const { return m_region; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One measure's bands, by the column's number counted from time 0, so
    // that a column keeps its band while the span moves on.
    struct Track
    {
        std::vector<core::Band> bands;
        std::vector<int64_t> columnOf;
    };

    void Redraw();
    void ShowUpTo(int64_t newest);
    void Forget();
    static void ForgetTrack(Track &track);
    bool FitColumns();
    int64_t UpdateTrack(Track &track, core::Measure measure);
    void Draw();
    bool FitValues(double low, double high);
    bool UpdateStatistics();
    // The oldest column on show.
    int64_t FirstColumn() const { return m_lastColumn - m_columns + 1; }
    int64_t ColumnAt(double x) const;
    std::size_t SlotOf(int64_t column) const;
    const core::Band *BandOf(const Track &track, int64_t column) const;

    const core::TrendHistory &m_history;
    TrendPlot *m_plot;
    QComboBox *m_spanChoice;
    QCheckBox *m_freeze;
    std::array<QCheckBox *, core::MeasureCount> m_choices{};
    QPushButton *m_region;
    QPushButton *m_save;
    QPushButton *m_record;
    QLabel *m_readout;
    QLabel *m_statistics;
    QLabel *m_recording;
    TrendBands *m_bands;

    std::array<Track, core::MeasureCount> m_tracks;
    int64_t m_spanLength = SpanMicros[1];
    int64_t m_columns = 0;
    int64_t m_columnMicros = 1;
    // The newest line's time on show, which a frozen window keeps.
    int64_t m_newestShown = 0;
    // The last column on show, and the first that may still take lines
    // (none while frozen).
    int64_t m_lastColumn = -1;
    int64_t m_openColumn = 0;
    // The newest columns read from the history, before they are kept.
    std::vector<core::Band> m_fresh;
    // The figures shown of each measure, read when they are a second old
    // or the span or the choice has changed (invalid: read them now).
    std::array<core::SpanStatistics, core::MeasureCount> m_figures{};
    QElapsedTimer m_sinceStatistics;
};

#endif
