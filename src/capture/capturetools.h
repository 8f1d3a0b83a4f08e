// Capturing every line: the scan window, recording and publishing, reached
// through the chart's context menu. While none is in use nothing of it runs:
// the reader's line tap is attached only while one of them is.
#ifndef LINESCOPE_CAPTURETOOLS_H
#define LINESCOPE_CAPTURETOOLS_H

#include "core/frametap.h"
#include "core/linefacts.h"
#include "capture/grabwindow.h"
#include "capture/linebuffer.h"
#include "capture/publisher.h"
#include "capture/recorder.h"
#include "capture/scanwindow.h"
#include "core/linesilence.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class FrameChart;
class QAction;
class QLabel;
class QTimer;

// Whether the camera sends lines of its own accord: open, in Free Running
// mode and started. The window knows; the tools ask.
using CameraStreams = std::function<bool()>;

class CaptureTools : public QObject
{
    Q_OBJECT

public:
    // Makes the menu's actions only; everything else comes on first use.
    // window parents the dialogs and the scan window, and its closing ends
    // both, once the user agrees to end a recording; the chart shows what
    // the recording says, and when lines that should come do not.
    CaptureTools(QWidget *window, FrameChart *chart, const CameraStreams &cameraStreams, QObject *parent);
    ~CaptureTools() override;

    // "Show scan", "Record lines…", "Stop recording", "Publish lines…",
    // "Stop publishing", "Grab image", for the chart's menu.
    QList<QAction *> Actions() const;

    void ShowScan();
    // Refuses at once without a camera; asks for the file, refuses a folder
    // it cannot use, asks whether to replace what is there, for the limits
    // and, when the disk looks too small, whether to go on; then starts.
    void RecordLines();
    // An empty string, or why the recording did not start. It replaces the
    // files of an earlier recording there, which RecordLines asks about; a
    // TIFF recording goes into pages of pageLines lines.
    QString StartRecording(const QString &path, Recorder::Limits limits, int pageLines = DefaultPageLines);
    void StopRecording();
    // Asks for the address, this machine's own offered; then starts.
    void PublishLines();
    // An empty string, or why publishing did not start. It ends with the
    // camera's reader, as a recording does.
    QString StartPublishing(const QString &endpoint);
    void StopPublishing();
    // Shows the grab window, gathering the next lines it asks for.
    void GrabImage();

    ScanWindow *Scan() const { return m_scan; }
    Publisher *Publishing() const { return m_publisher.get(); }
    GrabWindow *Grab() const { return m_grab; }
    Recorder *Recording() const { return m_recorder.get(); }
    // What the chart says about the recording; empty before the first and
    // once the camera is opened again.
    QString RecordingText() const;
    // "no lines for N s" while lines that should come do not; else empty.
    QString SilenceText() const { return m_silenceText; }

signals:
    void RecordingEnded(const RecordingResult &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every whole line into the line buffer; each hand-over to the scan
    // window and the recording's count.
    class LinesTap : public FrameTap
    {
    public:
        explicit LinesTap(CaptureTools &tools) : m_tools(tools) {}
        void FrameTaken(const uint8_t *frame, uint64_t takenMicros) override { lines.Push(frame, takenMicros); }
        void AtHandover(const Handover &handover) override;
        void ReaderEnded(ReaderEnd why) override;
        LineBuffer lines;

    private:
        CaptureTools &m_tools;
    };

    void AtHandover(const Handover &handover);
    void ReaderEnded(ReaderEnd why);
    void UseTap();
    void LeaveTapIfIdle();
    template <class ToolWindow>
    bool MadeOnFirstUse(QPointer<ToolWindow> &window);
    void Ended(const RecordingResult &result);
    void ReaderRunningChanged();
    void WatchSilence();
    void ShowRecordingText(const QString &text);
    void ShowRecordingCount();
    void ShowChartLabel();
    void PlaceChartLabel();
    void EnableActions();
    bool MayClose();

    QWidget *m_window;
    FrameChart *m_chart;
    LinesTap m_tap{*this};
    QPointer<ScanWindow> m_scan;
    QPointer<GrabWindow> m_grab;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<Publisher> m_publisher;
    PipeFullWatch m_pipeFull; // from one hand-over to the next
    bool m_pipeNearlyFull = false; // at the last hand-over, until lines pause
    QTimer m_countCatchUp;
    QString m_recordingText;
    QLabel *m_chartLabel = nullptr;
    CameraStreams m_cameraStreams;
    LineSilence m_silence;
    QTimer *m_silenceWatch;
    QString m_silenceText;
    QAction *m_show;
    QAction *m_record;
    QAction *m_stop;
    QAction *m_publish;
    QAction *m_stopPublishing;
    QAction *m_grabImage;
};

// The capture's entries for the chart's menu, owned by parent with the
// tools behind them.
QList<QAction *> MakeCaptureActions(QWidget *window, FrameChart *chart, const CameraStreams &cameraStreams, QObject *parent);

#endif
