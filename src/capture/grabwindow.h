// The "Grab image" window: the next N lines the reader takes as one image,
// shown with its axes and saved as TIFF or PNG.
#ifndef LINESCOPE_GRABWINDOW_H
#define LINESCOPE_GRABWINDOW_H

#include "capture/linegrab.h"
#include "capture/recordformats.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class ImageAxesView;
class QLabel;
class QPushButton;
class QSpinBox;

class GrabWindow : public QWidget
{
    Q_OBJECT

public:
    GrabWindow(LineBuffer &buffer, QWidget *parent);
    ~GrabWindow() override;

    // Gathers the next Lines() lines, in place of the image held; facts
    // are what a saved TIFF says of it.
    void Grab(const RecordingMetadata &facts);
    bool Grabbing() const { return m_grab && !m_grab->Full(); }
    int Lines() const;
    // The lines taken so far, the first at the top.
    QImage Image() const;
    QString StatusText() const;
    ImageAxesView *View() const { return m_view; }

    // Saves the image as PNG when the name asks for it, otherwise as TIFF,
    // whole or not at all; the reason, naming the file, or "".
    QString SaveImage(const QString &path) const;

signals:
    // The lines are all there: the reader's line tap is no longer needed.
    void Grabbed();
    // "Grab again": the one who holds the line tap starts it.
    void GrabAsked();

private:
    void TakeLines();
    void ShowStatus();
    void SaveAs();

    LineBuffer &m_buffer;
    std::unique_ptr<LineGrab> m_grab;
    RecordingMetadata m_facts;
    QSpinBox *m_lines;
    QLabel *m_status;
    ImageAxesView *m_view;
    QPushButton *m_save;
    // Lines are taken on a timer of their own: with an external trigger the
    // reader's hand-overs wait for the next line.
    QTimer m_poll;
};

#endif
