// A plot whose paint copies an opaque picture of its lower paint buffers
// and draws what changes over it. QCustomPlot's own paint fills the
// background and blends every buffer over the whole widget; a copy of the
// picture, without an alpha channel, is a plain one, and what lies in the
// picture is drawn again only by a full replot. The picture goes stale as
// a replot begins (replot() may paint before it ends); nothing else may
// draw into the buffers it is made of.
#ifndef LINESCOPE_PICTUREPLOT_H
#define LINESCOPE_PICTUREPLOT_H

#include <qcustomplot.h>

#include <QImage>

class PicturePlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit PicturePlot(QWidget *parent = nullptr);

protected:
    // False while the buffers wait for a replot, or for one at a new pixel
    // ratio: QCustomPlot's own paint is left to make it.
    bool PictureReady();
    // The lowest `buffers` paint buffers over `fill`, made anew on the
    // first call after a full replot.
    const QImage &Picture(int buffers, const QColor &fill);

private:
    QImage m_picture;
    bool m_pictureStale = true;
};

#endif
