// The "Scan" window: the last lines the reader took as an image, one row a
// line (or the mean or maximum of several), the newest at the top, moving
// on as lines arrive, with its scales and a readout under the mouse.
#ifndef LINESCOPE_SCANWINDOW_H
#define LINESCOPE_SCANWINDOW_H

#include "capture/linebuffer.h"
#include "capture/scanimage.h"
#include "capture/scanview.h"
#include "core/linefacts.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSpinBox;

class ScanWindow : public QWidget
{
    Q_OBJECT

public:
    // Its choices are those it had when last closed.
    explicit ScanWindow(LineBuffer &buffer, QWidget *parent);
    ~ScanWindow() override;

    // GUI thread, inside the reader's hand-over: copies the lines waiting
    // and asks for a paint, nothing more. backlog: bytes waiting in the
    // camera library's pipe of pipeSize bytes, filled in packets of
    // packetBytes.
    void TakeLines(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes);
    // What the recording says, shown here while this window is open.
    void ShowRecording(const QString &text);
    // Whether "Stop recording" has a recording to stop.
    void SetRecordingRuns(bool runs);
    // The chart's flat field, for the rows shown when the user asks for it.
    void SetFlatFieldSource(ScanView::FlatFieldSource source);
    // "no lines for N s" while lines that should come do not; empty hides it.
    void ShowSilence(const QString &text);

    const ScanImage *Image() const { return &m_image; }
    // Where the rows on show are painted.
    ScanView *View() const { return m_view; }
    bool Frozen() const;
    uint64_t Lost() const { return m_ring.Lost(); }
    // Times the library's pipe was found full since the window opened.
    uint64_t PipeRanFull() const { return m_pipeRanFull; }

    // Saves as a PNG, whole or not at all, the view as shown (with its
    // scales) or the data (the history, grey, a row a line), with what it
    // is in its text chunks; the reason or "".
    enum SaveKind { AsShown, Data };
    QString SavePicture(const QString &path, SaveKind kind = Data) const;

signals:
    void StopRecordingAsked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Copies the lines waiting, at a hand-over or, while none comes, on
    // the catch-up timer.
    void TakeWaiting();
    void CatchUp();
    void ShowPipe(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes);
    void SaveAs();
    std::vector<std::pair<QString, QString>> PictureFacts(SaveKind kind) const;
    void ShowCounts();
    void FollowScrollBar();
    void ChangeHistory(int lines);
    void ChangeRows();
    void ChangeLevels();
    void ShowAutoLevels(int black, int white);
    void RestoreChoices();
    void KeepChoices() const;
    void OrderTabs();

    LineBuffer &m_buffer;
    LineRing m_ring;
    ScanImage m_image;
    ScanView *m_view;
    QScrollBar *m_scroll;
    QComboBox *m_history;
    QComboBox *m_rows;
    QComboBox *m_colours;
    QSpinBox *m_black;
    QSpinBox *m_white;
    QCheckBox *m_autoLevels;
    QCheckBox *m_flatField;
    QCheckBox *m_freeze;
    QPushButton *m_stopRecording;
    QPushButton *m_save;
    QPushButton *m_close;
    QLabel *m_readout;
    QLabel *m_counts;
    QLabel *m_recording;
    QLabel *m_silence;
    QLabel *m_warning;
    QLabel *m_ranFull;
    ScanView::FlatFieldSource m_chartFlatField;
    uint64_t m_pipeRanFull = 0;
    PipeFullWatch m_pipeFull; // from one hand-over to the next
    // Takes the lines when no hand-over came for a while: with lines that
    // pause (an external trigger) the reader hands over only with a new
    // frame.
    QTimer m_catchUp;
};

#endif
