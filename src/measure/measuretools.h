// The line camera as a fast sensor: the measures of every line, their
// trend in a window of its own, a recording of them, and the region they
// are taken over, shown on the chart and set there by Shift+drag. Reached
// through the chart's menu ("Show trend"); nothing of it runs, and the
// history's memory is not taken, until the trend is first shown.
#ifndef LINESCOPE_MEASURETOOLS_H
#define LINESCOPE_MEASURETOOLS_H

#include "capture/recorder.h"
#include "core/trendhistory.h"
#include "measure/measurestap.h"
#include "measure/trendwindow.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class FrameChart;
class QAction;
class QCPItemRect;
class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;

class MeasureTools : public QObject
{
    Q_OBJECT

public:
    MeasureTools(QWidget *window, FrameChart *chart, QObject *parent);
    ~MeasureTools() override;

    QList<QAction *> Actions() const;

    void ShowTrend();
    TrendWindow *Trend() const { return m_trend; }
    MeasuresTap *Tap() const { return m_tap.get(); }
    const core::TrendHistory *History() const { return m_history.get(); }

    void SetRegion(core::Region region);
    void ChooseSettings();
    // The file chosen: an empty string, or why it was not done.
    QString SaveTrendTo(const QString &path);
    QString StartRecording(const QString &path);
    void StopRecording();
    Recorder *Recording() const { return m_recorder.get(); }
    // What the chart says of the newest line's measures.
    QString ChartText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void MakeChartItems();
    void ShowOnChart(bool shown);
    void PlaceRegion();
    void LinesTaken();
    MeasuresCorrection ChartCorrection() const;
    void TrendClosed();
    void RecordingEnded(const RecordingResult &result);
    void ChooseTrendFile();
    void ChooseRecordingFile();
    bool DragRegion(QEvent *event);

    QWidget *m_window;
    FrameChart *m_chart;
    QAction *m_apart;
    QAction *m_show;
    std::unique_ptr<core::TrendHistory> m_history;
    std::unique_ptr<MeasuresTap> m_tap;
    QPointer<TrendWindow> m_trend;
    std::unique_ptr<Recorder> m_recorder;

    QPointer<QCPLayer> m_toolsLayer;
    QCPItemRect *m_band = nullptr;
    QCPItemText *m_measures = nullptr;
    QCPItemStraightLine *m_position = nullptr;
    QCPItemStraightLine *m_edge = nullptr;
    int m_dragFrom = -1;
};

// The measures' entries for the chart's menu, owned by parent with the
// tools behind them.
QList<QAction *> MakeMeasureActions(QWidget *window, FrameChart *chart, QObject *parent);

#endif
