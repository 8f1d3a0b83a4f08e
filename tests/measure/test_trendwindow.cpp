// The trend window on a history filled by hand: bands that keep a single
// line's spike, columns kept while the span moves on and read the same as
// a fresh window reads them, the spans, freeze, the readout and the
// statistics of what is on show.
#include "measure/trendbands.h"
#include "measure/trendplot.h"
#include "measure/trendwindow.h"

#include <qcustomplot.h>

#include <QRegularExpression>
#include <QTest>

#include <memory>

using core::Measure;

namespace {

constexpr int64_t LineMicros = 1000;

core::LineMeasures Measures(double mean)
{
    core::LineMeasures measures;
    measures.values.fill(core::None);
    measures[Measure::Mean] = mean;
    return measures;
}

// Lines from..to (not included), a millisecond apart, 100 and 200 by turns,
// but for one spike of 250 at line spike.
void Feed(core::TrendHistory &history, uint64_t from, uint64_t to, uint64_t spike = UINT64_MAX)
{
    for (uint64_t line = from; line < to; ++line)
        history.Add(line, int64_t(line) * LineMicros, Measures(line == spike ? 250 : line % 2 ? 200 : 100));
}

// The mean's bands on show, their greatest or their least values, none
// as -1, so that lists compare.
QVector<double> Values(const TrendWindow &window, double core::Band::*end)
{
    QVector<double> values;
    for (int column = 0; column < window.Columns(); ++column) {
        const core::Band *band = window.ShownBand(Measure::Mean, column);
        values << (!band || core::IsNone(band->*end) ? -1 : band->*end);
    }
    return values;
}
QVector<double> Highs(const TrendWindow &window)
{
    return Values(window, &core::Band::max);
}
QVector<double> Lows(const TrendWindow &window)
{
    return Values(window, &core::Band::min);
}

// The row of the bands' image a value is painted in.
int RowOf(const TrendWindow &window, double value)
{
    return int(std::lround(window.Plot()->yAxis->coordToPixel(value))) - window.Plot()->axisRect()->top();
}

double Greatest(const QVector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

double Least(const QVector<double> &values)
{
    double least = INFINITY;
    for (double value : values)
        if (value >= 0)
            least = std::min(least, value);
    return least;
}

} // namespace

class TestTrendWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<core::TrendHistory> history;
    std::unique_ptr<TrendWindow> window;

private slots:
    void initTestCase() { history = std::make_unique<core::TrendHistory>(); }
    void init()
    {
        history->Clear();
        window = std::make_unique<TrendWindow>(*history);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    // Refreshes that leave the values' axis as it was draw the bands alone;
    // a band past the axis must move it.
    void theValuesAxisHoldsWhileTheBandsFitAndMovesForOneThatDoesNot()
    {
        const auto values = [this] { return window->Plot()->yAxis->range(); };
        Feed(*history, 0, 20000);
        window->Refresh();
        const QCPRange fitted = values();
        QVERIFY2(fitted.lower <= 100 && fitted.upper >= 200, qPrintable(QString("%1 to %2").arg(fitted.lower).arg(fitted.upper)));
        Feed(*history, 20000, 21000);
        window->Refresh();
        QCOMPARE(values(), fitted);
        Feed(*history, 21000, 22000, 21500);
        window->Refresh();
        QVERIFY(values().upper >= 250);
        QVERIFY(values().lower <= 100);
    }

    void aSingleLinesSpikeShowsInItsColumn()
    {
        Feed(*history, 0, 20000, 12345);
        window->Refresh();
        QCOMPARE(window->Columns(), window->Plot()->axisRect()->width());
        const QVector<double> highs = Highs(*window);
        QCOMPARE(highs.size(), window->Columns());
        QCOMPARE(Greatest(highs), 250.0);
        QCOMPARE(std::count(highs.begin(), highs.end(), 250.0), 1);
        const QVector<double> lows = Lows(*window);
        QCOMPARE(Least(lows), 100.0);
        // Painted from its greatest value down, with nothing above it.
        const QImage drawn = window->Bands()->Drawn();
        QCOMPARE(drawn.size(), window->Plot()->axisRect()->rect().size());
        const int spike = int(highs.indexOf(250.0));
        const QRgb mean = drawn.pixel(spike, RowOf(*window, 200));
        QVERIFY(qAlpha(mean) == 255);
        QCOMPARE(drawn.pixel(spike, RowOf(*window, 250)), mean);
        QCOMPARE(drawn.pixel(spike, RowOf(*window, 250) - 1), 0u);
        QCOMPARE(drawn.pixel(spike + 1, RowOf(*window, 200) - 1), 0u);
        QCOMPARE(drawn.pixel(spike + 1, RowOf(*window, 100)), mean);
        // The newest at the right: the span ends with the newest line.
        QCOMPARE(window->Plot()->xAxis->range().upper, 0.0);
        QCOMPARE(window->Plot()->xAxis->range().lower, -10.0);
        QVERIFY(window->Shown().end >= history->NewestMicros());
        QVERIFY(window->Shown().end - window->Shown().length < history->NewestMicros() - 9900 * LineMicros);
    }

    // Each refresh reads only the newest columns; what it keeps must be
    // what a reading of the whole span gives.
    void keptColumnsReadAsAFreshWindowReadsThem_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::newRow("1 s") << qint64(1000000);
        QTest::newRow("10 s") << qint64(10000000);
        QTest::newRow("1 min") << qint64(60000000);
    }
    void keptColumnsReadAsAFreshWindowReadsThem()
    {
        QFETCH(qint64, span);
        window->SetSpan(span);
        uint64_t line = 0;
        // Each feed's first line a spike, which may fall in the column
        // that held the newest line before; the last feeds keep a spike on
        // show, and with it the values' range.
        for (uint64_t step : {1u, 7u, 333u, 5000u, 20000u, 61000u, 2u, 1u, 3u, 1u, 5u, 1u, 2u}) {
            Feed(*history, line, line + step, line);
            line += step;
            window->Refresh();
            // Painted as the screen would be, before the next lines come.
            window->Plot()->grab();
        }
        TrendWindow fresh(*history);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        fresh.SetSpan(span);
        QCOMPARE(fresh.Shown().end, window->Shown().end);
        QCOMPARE(Highs(*window), Highs(fresh));
        QCOMPARE(Lows(*window), Lows(fresh));
        // Painted a few columns at a time, the bands show as those painted
        // at once.
        fresh.Plot()->yAxis->setRange(window->Plot()->yAxis->range());
        fresh.Refresh();
        QCOMPARE(fresh.Plot()->yAxis->range(), window->Plot()->yAxis->range());
        QVERIFY(fresh.Bands()->Drawn() == window->Bands()->Drawn());
        // The plot's paint, a picture of what lies under the bands with the
        // bands over it, shows the area as the plot's layers drawn in turn.
        const QRect area = window->Plot()->axisRect()->rect();
        QCOMPARE(window->Plot()->grab(area).toImage().convertToFormat(QImage::Format_RGB32),
                 window->Plot()->toPixmap().toImage().copy(area).convertToFormat(QImage::Format_RGB32));
    }

    // A column of lines at 200 after one at 100 reaches down to it, until
    // it is the oldest on show, with nothing before it to reach to. A dip
    // to 100 later keeps the values' range meanwhile.
    void aTraceThatJumpsStaysWhole()
    {
        window->SetSpan(1000000);
        constexpr uint64_t jump = 600, dip = 900;
        uint64_t line = 0;
        const auto feedTo = [&](uint64_t end) {
            for (; line < end; ++line)
                history->Add(line, int64_t(line) * LineMicros, Measures(line < jump || line == dip ? 100 : 200));
            window->Refresh();
            window->Plot()->grab();
        };
        // The first column of lines at 200 only.
        const auto jumpColumn = [this] {
            int at = 0;
            while (at < window->Columns() && !(window->ShownBand(Measure::Mean, at) && window->ShownBand(Measure::Mean, at)->firstLine >= jump))
                ++at;
            return at;
        };
        feedTo(1000);
        const int at = jumpColumn();
        QVERIFY(at > 2 && at < window->Columns());
        const int middle = RowOf(*window, 150);
        QImage drawn = window->Bands()->Drawn();
        QVERIFY(qAlpha(drawn.pixel(at, middle)) == 255);
        QCOMPARE(drawn.pixel(at - 2, middle), 0u);
        QCOMPARE(drawn.pixel(at + 2, middle), 0u);
        const QCPRange values = window->Plot()->yAxis->range();
        while (jumpColumn() > 0)
            feedTo(line + 1);
        QCOMPARE(window->Plot()->yAxis->range(), values);
        drawn = window->Bands()->Drawn();
        QVERIFY(qAlpha(drawn.pixel(0, RowOf(*window, 200))) == 255);
        QCOMPARE(drawn.pixel(0, middle), 0u);
    }

    void spansReachFromASecondToTheHour()
    {
        Feed(*history, 0, 1000);
        window->SetSpan(3600LL * 1000000);
        QCOMPARE(window->Plot()->xAxis->range().lower, -3600.0);
        QCOMPARE(window->Shown().length, window->Columns() * (3600LL * 1000000 / window->Columns()));
        window->SetSpan(1);
        QCOMPARE(window->SpanLength(), 1000000);
        window->SetSpan(100LL * 3600 * 1000000);
        QCOMPARE(window->SpanLength(), core::TrendHistory::KeptMicros);
    }

    void frozenItKeepsWhatItShows()
    {
        Feed(*history, 0, 5000);
        window->Refresh();
        window->SetFrozen(true);
        const core::Span shown = window->Shown();
        const QVector<double> highs = Highs(*window);
        Feed(*history, 5000, 8000, 6000);
        window->Refresh();
        QCOMPARE(window->Shown().end, shown.end);
        QCOMPARE(Highs(*window), highs);
        // Made wider, it stretches what it shows to the new width.
        window->resize(window->width() + 200, window->height());
        QTRY_VERIFY(window->Plot()->axisRect()->width() > window->Columns());
        const QRect area = window->Plot()->axisRect()->rect();
        const QImage wider = window->Plot()->grab(area).toImage();
        const QRgb band = wider.pixel(area.width() * 3 / 4, RowOf(*window, 150));
        QVERIFY(band != qRgb(255, 255, 255));
        QCOMPARE(wider.pixel(area.width() - 1, RowOf(*window, 150)), band);
        // Another span, up to the line it held.
        window->SetSpan(1000000);
        QVERIFY(window->Shown().end >= 4999 * LineMicros && window->Shown().end < 6000 * LineMicros);
        QCOMPARE(Greatest(Highs(*window)), 200.0);
        QCOMPARE(Least(Lows(*window)), 100.0);
        window->SetSpan(10000000);
        window->SetFrozen(false);
        QVERIFY(window->Shown().end > shown.end);
        QCOMPARE(Greatest(Highs(*window)), 250.0);
    }

    void theReadoutNamesTimeValueAndLine()
    {
        window->SetSpan(1000000);
        Feed(*history, 0, 1000);
        window->Refresh();
        // Under the mouse, line 500's column: a column holds a line or two.
        const double x = double(500 * LineMicros - window->Shown().end) / 1e6;
        const QRect area = window->Plot()->axisRect()->rect();
        const QString readout = window->ReadoutAt(QPoint(qRound(window->Plot()->xAxis->coordToPixel(x)), area.center().y()));
        const QRegularExpressionMatch match = QRegularExpression("^(-0\\.[0-9]{3}) s, Mean ([0-9 to]+) \\(lines? ([0-9]+)(?: to ([0-9]+))?\\)$").match(readout);
        QVERIFY2(match.hasMatch(), qPrintable(readout));
        QVERIFY(qAbs(match.captured(1).toDouble() - x) < 0.002);
        const uint64_t first = match.captured(3).toULongLong();
        const uint64_t last = match.captured(4).isEmpty() ? first : match.captured(4).toULongLong();
        QVERIFY2(first <= 500 && 500 <= last && last - first <= 2, qPrintable(readout));
        QVERIFY(window->ReadoutAt(QPoint(area.left() - 5, area.center().y())).isEmpty());
    }

    void statisticsAreOfTheSpanOnShow()
    {
        Feed(*history, 0, 30000);
        window->Refresh();
        const core::Span shown = window->Shown();
        int64_t lines = 0;
        for (int64_t line = 0; line < 30000; ++line)
            lines += line * LineMicros > shown.end - shown.length && line * LineMicros <= shown.end;
        const QRegularExpressionMatch match =
            QRegularExpression("^Mean: mean ([0-9.]+), σ ([0-9.]+), min 100, max 200, count ([0-9\u2009]+)$").match(window->StatisticsText());
        QVERIFY2(match.hasMatch(), qPrintable(window->StatisticsText()));
        QVERIFY(qAbs(match.captured(1).toDouble() - 150) < 0.01);
        QVERIFY(qAbs(match.captured(2).toDouble() - 50) < 0.01);
        QCOMPARE(match.captured(3).remove(QChar(0x2009)).toLongLong(), lines);
        window->SetChosen(Measure::Position, true);
        QVERIFY(window->StatisticsText().endsWith("Position: mean none, σ none, min none, max none, count 0"));
    }
};

QTEST_MAIN(TestTrendWindow)
#include "test_trendwindow.moc"
