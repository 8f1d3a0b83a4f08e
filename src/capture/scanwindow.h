// The "Scan" window: the last lines the reader took as an image, one row a
// line, the newest at the top, moving on as lines arrive.
#ifndef LINESCOPE_SCANWINDOW_H
#define LINESCOPE_SCANWINDOW_H

#include "capture/linebuffer.h"

#include <QImage>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollBar;

// The history as a ring of bytes, and the picture of its visible rows.
class ScanImage : public QWidget
{
    Q_OBJECT

public:
    explicit ScanImage(QWidget *parent = nullptr);

    // Takes the room for this many lines at once and forgets what it held.
    void SetHistory(int lines);
    int History() const { return m_capacity; }
    int Held() const { return m_held; }
    void Add(const uint8_t *line);

    void SetFalseColour(bool on);
    // Lines a screen row stands for: every step-th line is drawn.
    void SetStep(int lines);
    // Rows back from the newest, where the picture begins.
    void SetBack(int rows);
    int Rows() const; // rows the history makes at this step
    int VisibleRows() const;

    // The whole history, 102 wide, a row a line, the newest at the top.
    QImage Picture() const;

signals:
    void Changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const uint8_t *Line(int age) const; // 0: the newest

    std::vector<uint8_t> m_ring;
    int m_capacity = 0;
    int m_next = 0; // where the next line goes
    int m_held = 0;
    int m_step = 1;
    int m_back = 0;
    QVector<QRgb> m_grey;
    QVector<QRgb> m_falseColour;
    bool m_falseColourOn = false;
    QImage m_visible; // the rows on show; its room is kept from paint to paint
};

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

    ScanImage *Image() const { return m_image; }
    bool Frozen() const;
    uint64_t Lost() const { return m_ring.Lost(); }

    // Saves the history as a PNG, whole or not at all; the reason or "".
    QString SavePicture(const QString &path) const;

private:
    void SaveAs();
    void ShowCounts();
    void FollowScrollBar();

    LineBuffer &m_buffer;
    LineRing m_ring;
    ScanImage *m_image;
    QScrollBar *m_scroll;
    QComboBox *m_history;
    QComboBox *m_colours;
    QComboBox *m_step;
    QCheckBox *m_freeze;
    QLabel *m_counts;
    QLabel *m_recording;
    QLabel *m_warning;
};

#endif
