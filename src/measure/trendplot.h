// The trend's plot. Full replots draw the axes, their labels and the grid,
// and the window makes one only when an axis's range moves; new bands
// repaint the plot's area alone, as a copy of the picture of everything
// under the bands with the bands over it. A layer's replot clears and
// fills its buffer, and QCustomPlot's paint then fills and blends the whole
// widget: five passes over the widget at every refresh, where this makes
// two over the area.
#ifndef LINESCOPE_TRENDPLOT_H
#define LINESCOPE_TRENDPLOT_H

#include "chart/pictureplot.h"

class TrendBands;

class TrendPlot : public PicturePlot
{
    Q_OBJECT

public:
    // On top of all others, with a buffer of its own that full replots
    // fill, shown only by QCustomPlot's own paint while the buffers wait
    // for a replot.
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
    TrendBands *m_bands = nullptr;
};

#endif
