// The trend's plot. Full replots draw the axes, their labels and the grid,
// and the window makes one only when an axis's range moves; new bands
// repaint the plot's area alone, as a copy of a picture of everything
// under the bands with the bands over it. QCustomPlot's own paint fills
// the background and blends every buffer over the whole widget, after a
// layer's replot has cleared and filled its buffer: five passes over the
// widget at every refresh, where this makes two over the area.
#ifndef LINESCOPE_TRENDPLOT_H
#define LINESCOPE_TRENDPLOT_H

#include <qcustomplot.h>

#include <QImage>

class TrendBands;

class TrendPlot : public QCustomPlot
{
    Q_OBJECT

public:
    // On top of all others, with a buffer of its own that full replots
    // fill and that is shown only until the first of them.
    static constexpr const char *BandsLayer = "bands";

    explicit TrendPlot(QWidget *parent = nullptr);

    // The bands, made on BandsLayer.
    void SetBands(TrendBands *bands) { m_bands = bands; }
    // A paint of the area with the bands as they are now; a full replot
    // while the buffers are not set up.
    void RedrawBands();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &UnderTheBands();

    TrendBands *m_bands = nullptr;
    QImage m_underTheBands;
    bool m_underTheBandsStale = true;
};

#endif
