// The "Scan" window: the last lines the reader took as an image, one row a
// line, the newest at the top, moving on as lines arrive.
#ifndef LINESCOPE_SCANWINDOW_H
#define LINESCOPE_SCANWINDOW_H

#include "capture/linebuffer.h"
#include "capture/scanimage.h"

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollBar;
class ScanView;

class ScanWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ScanWindow(LineBuffer &buffer, QWidget *parent);
    ~ScanWindow() override;

    // GUI thread, inside the reader's hand-over: copies the lines waiting
    // and asks for a paint, nothing more. backlog: bytes waiting in the
    // camera library's pipe of pipeSize bytes.
    void TakeLines(uint32_t backlog, uint32_t pipeSize);
    // What the recording says, shown here while this window is open.
    void ShowRecording(const QString &text);
    // "no lines for N s" while lines that should come do not; empty hides it.
    void ShowSilence(const QString &text);

    const ScanImage *Image() const { return &m_image; }
    // Where the rows on show are painted.
    QWidget *View() const;
    bool Frozen() const;
    uint64_t Lost() const { return m_ring.Lost(); }

    // Saves the history as a PNG, whole or not at all; the reason or "".
    QString SavePicture(const QString &path) const;

private:
    void SaveAs();
    void ShowCounts();
    void FollowScrollBar();
    void ChangeHistory(int lines);
    void ChangeStep(int lines);

    LineBuffer &m_buffer;
    LineRing m_ring;
    ScanImage m_image;
    ScanView *m_view;
    QScrollBar *m_scroll;
    QComboBox *m_history;
    QComboBox *m_colours;
    QComboBox *m_step;
    QCheckBox *m_freeze;
    QLabel *m_counts;
    QLabel *m_recording;
    QLabel *m_silence;
    QLabel *m_warning;
};

#endif
