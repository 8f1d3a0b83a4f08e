// The bands of the measures on show, on the trend's plot: a pixel column
// per screen column from the least to the greatest value of its lines,
// each reaching to the band before it so that a trace that jumps stays
// whole, a later measure over an earlier one.
//
// They are painted into an image of the plot's area, a slot per column in
// a ring by the column's number as the window keeps the bands, and the
// image is copied onto the plot in two pieces. A refresh paints only the
// columns that are new or took lines since: drawn as lines, every pixel of
// every band went through Qt's line stepper and was blended at each
// refresh, which was most of what the open trend cost while lines arrive.
// The whole image is painted again when the area, the values' range or
// the measures on show change.
#ifndef LINESCOPE_TRENDBANDS_H
#define LINESCOPE_TRENDBANDS_H

#include "core/trendhistory.h"

#include <qcustomplot.h>

#include <QImage>

#include <array>
#include <functional>
#include <vector>

class TrendBands : public QCPLayerable
{
    Q_OBJECT

public:
    // A measure's band in a column counted from time 0; null when none is
    // held for it.
    using BandOf = std::function<const core::Band *(core::Measure measure, int64_t column)>;

    TrendBands(QCPAxis *valueAxis, const QString &layer, BandOf bandOf);

    void SetColour(core::Measure measure, const QColor &colour);
    void SetShown(core::Measure measure, bool shown);
    // The columns on show, the newest last; the bands of the columns from
    // `changed` on may differ from those painted.
    void Show(int64_t last, int64_t count, int64_t changed);
    // The columns that changed painted, and the bands copied onto the
    // plot's area.
    void Paint(QPainter &painter);
    // What Paint() copies, the oldest column at the left, painted up to
    // date; null with nothing to paint on.
    QImage Drawn();

    // The ring's slot of a column, for a ring of `count` slots.
    static int SlotOf(int64_t column, int64_t count);

protected:
    void applyDefaultAntialiasingHint(QCPPainter *) const override {}
    void draw(QCPPainter *painter) override;

private:
    bool PaintWhatChanged();
    void PaintColumn(int64_t column, uchar *bits);
    int Row(double value) const;
    int64_t First() const { return m_last - m_count + 1; }
    void ForgetPainted();
    void CopyOnto(QPainter &painter, const QRect &target) const;

    QCPAxis *m_values;
    BandOf m_bandOf;
    std::array<QRgb, core::MeasureCount> m_colours{};
    std::array<bool, core::MeasureCount> m_shown{};
    int64_t m_last = -1;
    int64_t m_count = 0;
    // A slot's pixels, and the column they were painted for (INT64_MIN:
    // none), for the area and the values' range below.
    QImage m_image;
    std::vector<int64_t> m_painted;
    QRect m_area;
    QCPRange m_range;
};

#endif
