// A measure's bands on the trend's plot: a line per screen column from the
// least to the greatest value of its lines, each reaching to the one
// before it so that a trace that jumps stays whole. Drawn as plain lines,
// this costs a replot far less than a filled channel between two graphs,
// whose polygon the raster engine fills across threads. The columns are
// held in vectors made when their count changes, never at a refresh.
#ifndef LINESCOPE_TRENDBANDS_H
#define LINESCOPE_TRENDBANDS_H

#include <qcustomplot.h>

#include <vector>

class TrendBands : public QCPAbstractPlottable
{
    Q_OBJECT

public:
    TrendBands(QCPAxis *keyAxis, QCPAxis *valueAxis);

    void Resize(int columns);
    int Size() const { return int(m_keys.size()); }
    // A column without lines has none (NaN) as its least and greatest.
    void Set(int column, double key, double min, double max);
    double Key(int column) const { return m_keys[column]; }
    double Min(int column) const { return m_min[column]; }
    double Max(int column) const { return m_max[column]; }

    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    std::vector<double> m_keys, m_min, m_max;
    std::vector<QLine> m_lines;
};

#endif
