// The trend's history fed by hand: a minute of lines at 10 kHz, where the
// last 100 000 are kept line by line and the older ones per 10 ms.
#include "core/trendhistory.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using core::Measure;
using core::Span;
using core::TrendHistory;
using core::TrendRow;

// Lets a data table hold these types as columns: QTest::addColumn keeps the values as QVariants,
// and QFETCH takes them out by the same type.
Q_DECLARE_METATYPE(Span)
Q_DECLARE_METATYPE(Measure)
using Columns = std::vector<int>;
Q_DECLARE_METATYPE(Columns)

namespace {

constexpr int64_t LineMicros = 100;
constexpr uint64_t MinuteLines = 600000;
constexpr int64_t MinuteEnd = (MinuteLines - 1) * LineMicros;

// Line 100 000 is long forgotten at full rate when the minute ends, line
// 595 000 still kept: one spike up in each, and one down.
double MaxOf(uint64_t line)
{
    switch (line) {
    case 100000:
    case 595000:
        return 250;
    case 300000:
        return -5;
    default:
        return 10;
    }
}

// The mean is the line's number, so that a span's figures are those of a
// run of whole numbers; the edge exists on even lines only, the width on
// none.
core::LineMeasures MeasuresOf(uint64_t line)
{
    core::LineMeasures measures;
    // Measures not set below are 0, which counts as a value; None is what marks a line without a
    // measure.
    measures.values.fill(0);
    measures[Measure::Mean] = double(line);
    measures[Measure::Max] = MaxOf(line);
    measures[Measure::Edge] = line % 2 == 0 ? double(line) : core::None;
    measures[Measure::Width] = core::None;
    return measures;
}

// Adds lines first, first + 1 and so on, step apart in time; a step of 0 puts them all at one
// time. QVERIFY leaves by a plain return, so this must be void, and a refused line ends the
// feeding while the calling test runs on with the failure noted.
void Feed(TrendHistory &history, uint64_t lines, int64_t step = LineMicros, uint64_t first = 0, int64_t from = 0)
{
    for (uint64_t i = 0; i < lines; ++i)
        QVERIFY(history.Add(first + i, from + int64_t(i) * step, MeasuresOf(first + i)));
}

// The tests rely on the order Rows gives: the kept 10 ms from the oldest on, then single lines up
// to the newest.
std::vector<TrendRow> RowsOf(const TrendHistory &history)
{
    std::vector<TrendRow> rows;
    history.Rows([&](const TrendRow &row) { rows.push_back(row); });
    return rows;
}

// The mean and sigma of the whole numbers first..last.
double MeanOfRun(double first, double last)
{
    return (first + last) / 2;
}

// A run of n whole numbers has the variance (n * n - 1) / 12, dividing by n and not by n - 1. For
// 0 and 1 that is 3 / 12, a sigma of 0.5.
double SigmaOfRun(double first, double last)
{
    const double n = last - first + 1;
    return std::sqrt((n * n - 1) / 12);
}

} // namespace

class TestTrendHistory : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. A test that added to m_minute or cleared it would change
    // the figures for those after it.
    void initTestCase()
    {
        m_minute = std::make_unique<TrendHistory>();
        Feed(*m_minute, MinuteLines);
    }

    // Rows are the kept 10 ms before the full rate's first, then its lines.
    void theLastLinesAreKeptAtFullRate_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("binRows");
        QTest::addColumn<int>("firstFullRateLine");
        QTest::newRow("fewer than the full rate keeps") << 1000 << 100 << 0 << 0;
        QTest::newRow("exactly as many") << TrendHistory::FullRateLines << 100 << 0 << 0;
        // Line 0 goes, and with it the rest of its 10 ms, lines 0 to 333.
        QTest::newRow("one more, every 30 us") << TrendHistory::FullRateLines + 1 << 30 << 1 << 334;
        QTest::newRow("15 s at 10 kHz") << 150000 << 100 << 500 << 50000;
    }
    void theLastLinesAreKeptAtFullRate()
    {
        QFETCH(int, lines);
        QFETCH(int, step);
        QFETCH(int, binRows);
        QFETCH(int, firstFullRateLine);
        auto history = std::make_unique<TrendHistory>();
        Feed(*history, lines, step);
        const std::vector<TrendRow> rows = RowsOf(*history);
        // A row for each bin, then one for each line still kept: 500 + 150 000 - 50 000 = 100 500
        // in the last case.
        QCOMPARE(int(rows.size()), binRows + lines - firstFullRateLine);
        uint64_t inBins = 0;
        // Bins start at multiples of BinMicros from time 0. Their lines must add up to the number
        // of the first full-rate line, or some were lost or counted twice where bins and lines
        // meet.
        for (int i = 0; i < binRows; ++i) {
            QCOMPARE(rows[i].micros, i * TrendHistory::BinMicros);
            inBins += rows[i].lines;
        }
        QCOMPARE(inBins, uint64_t(firstFullRateLine));
        QCOMPARE(rows[binRows].line, uint64_t(firstFullRateLine));
        QCOMPARE(rows[binRows].micros, int64_t(firstFullRateLine) * step);
        QCOMPARE(rows[binRows].lines, 1u);
        QCOMPARE(rows.back().line, uint64_t(lines - 1));
    }

    // A kept 10 ms has each measure's mean, least and greatest over the
    // lines that had it.
    void aKeptTenMillisecondsHasItsLinesFigures()
    {
        const std::vector<TrendRow> rows = RowsOf(*m_minute);
        // 10 ms at 10 kHz: 100 lines a row; line 300 000 is in row 3000.
        const TrendRow &row = rows[3000];
        QCOMPARE(row.line, 300000u);
        QCOMPARE(row.micros, 30000000);
        QCOMPARE(row.lines, 100u);
        const int mean = int(Measure::Mean), max = int(Measure::Max), edge = int(Measure::Edge);
        // The mean of 300 000 to 300 099. A float holds halves exactly up to 2^23, about 8.4
        // million, so nothing is rounded here.
        QCOMPARE(row.mean[mean], 300049.5f);
        QCOMPARE(row.min[mean], 300000.0f);
        QCOMPARE(row.max[mean], 300099.0f);
        // One line in 100 is enough to set the row's least, while its greatest stays at the 10 of
        // the other 99.
        QCOMPARE(row.min[max], -5.0f);
        QCOMPARE(row.max[max], 10.0f);
        // Even lines only.
        QCOMPARE(row.mean[edge], 300049.0f);
        QCOMPARE(row.max[edge], 300098.0f);
        QVERIFY(core::IsNone(row.mean[int(Measure::Width)]));
        QCOMPARE(m_minute->FullRateFrom(), 50000000);
        QCOMPARE(rows.size(), std::size_t(5000 + TrendHistory::FullRateLines));
    }

    // 200 lines a second, after 1000 lines in the first 5 s when there is
    // a gap; the last 500 s are at full rate.
    void tenMillisecondsAreKeptForAnHour_data()
    {
        QTest::addColumn<int>("gapSeconds");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("oldestKeptMillis");
        QTest::addColumn<int>("keptSeconds");
        QTest::newRow("an hour and ten minutes: the first ten are forgotten") << 0 << 4200 * 200 << 600000 << 3600;
        // The hour starts in the middle of a second.
        QTest::newRow("and half a second") << 0 << 4200 * 200 + 100 << 600500 << 3600;
        // These lines run from 5400 s to 9600 s, and an hour back from their end is 6000 s. The 5
        // s before the gap must be gone as well.
        QTest::newRow("after a gap of an hour and a half") << 5400 << 4200 * 200 << 6000000 << 3600;
        // Their slots are not taken yet, but they are over an hour old.
        QTest::newRow("ten minutes after a gap of an hour and a half") << 5400 << 600 * 200 << 5400000 << 600;
    }
    void tenMillisecondsAreKeptForAnHour()
    {
        QFETCH(int, gapSeconds);
        QFETCH(int, lines);
        QFETCH(int, oldestKeptMillis);
        QFETCH(int, keptSeconds);
        auto history = std::make_unique<TrendHistory>();
        // A line every 5 ms gives 200 a second, two to a bin.
        const int64_t step = 5000;
        if (gapSeconds > 0)
            Feed(*history, 1000, step, 0, 0);
        // Numbering from 1 000 000 keeps these lines above the 0 to 999 fed before the gap, so
        // numbers and times both go on rising.
        Feed(*history, uint64_t(lines), step, 1000000, int64_t(gapSeconds) * 1000000);
        const std::vector<TrendRow> rows = RowsOf(*history);
        QCOMPARE(rows.front().micros, int64_t(oldestKeptMillis) * 1000);
        const int64_t fullRateSeconds = TrendHistory::FullRateLines / 200;
        // The newest 100 000 lines cover 500 s with a row each, and the rest of the kept time has
        // 100 rows a second. For an hour: 3100 * 100 + 100 000 = 410 000.
        QCOMPARE(int64_t(rows.size()), (keptSeconds - fullRateSeconds) * 100 + TrendHistory::FullRateLines);
        const int64_t end = history->NewestMicros();
        const core::SpanStatistics hour = history->Statistics({end, TrendHistory::KeptMicros}, Measure::Mean);
        QCOMPARE(hour.count, uint64_t(keptSeconds) * 200);
        // A span of two hours reaches back past what is kept and must find nothing more there.
        const core::SpanStatistics older = history->Statistics({end, 2 * TrendHistory::KeptMicros}, Measure::Mean);
        QCOMPARE(older.count, hour.count);
    }

    // A line every 2 s is kept at full rate for longer than the 10 ms
    // are: the lines older than their hour count all the same.
    void slowLinesCountBeyondTheHour()
    {
        auto history = std::make_unique<TrendHistory>();
        Feed(*history, 5400, 2000000);
        const core::SpanStatistics all = history->Statistics({history->NewestMicros(), 3 * TrendHistory::KeptMicros}, Measure::Mean);
        QCOMPARE(all.count, uint64_t(5400));
        QCOMPARE(all.mean, MeanOfRun(0, 5399));
    }

    void statisticsOfASpan_data()
    {
        QTest::addColumn<Span>("span");
        QTest::addColumn<Measure>("measure");
        QTest::addColumn<uint64_t>("count");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("sigma");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("the last second, at full rate")
            << Span{MinuteEnd, 1000000} << Measure::Mean << uint64_t(10000) << MeanOfRun(590000, 599999)
            << SigmaOfRun(590000, 599999) << 590000.0 << 599999.0;
        QTest::newRow("the minute: 10 ms kept, then full rate")
            << Span{MinuteEnd, 60000000} << Measure::Mean << MinuteLines << MeanOfRun(0, 599999)
            << SigmaOfRun(0, 599999) << 0.0 << 599999.0;
        // From 58.762 s exclusive to 59.99655 s: lines 587 621 to 599 965.
        QTest::newRow("a span that cuts 10 ms at both ends, at full rate")
            << Span{MinuteEnd - 3350, 1234550} << Measure::Mean << uint64_t(12345) << MeanOfRun(587621, 599965)
            << SigmaOfRun(587621, 599965) << 587621.0 << 599965.0;
        QTest::newRow("20 s to 30 s, in 10 ms only")
            << Span{30000000 - 1, 10000000} << Measure::Mean << uint64_t(100000) << MeanOfRun(200000, 299999)
            << SigmaOfRun(200000, 299999) << 200000.0 << 299999.0;
        QTest::newRow("a span into a 10 ms takes it whole")
            << Span{30000000 - 1, 10005000} << Measure::Mean << uint64_t(100100) << MeanOfRun(199900, 299999)
            << SigmaOfRun(199900, 299999) << 199900.0 << 299999.0;
        QTest::newRow("spikes count in min and max")
            << Span{MinuteEnd, 60000000} << Measure::Max << MinuteLines << 10.0 + (240.0 + 240.0 - 15.0) / MinuteLines
            << std::sqrt((2 * 240.0 * 240 + 15.0 * 15) / MinuteLines - std::pow((480.0 - 15) / MinuteLines, 2))
            << -5.0 << 250.0;
        // Lines 500 000 to 599 998 at full rate, 0 to 499 998 in 10 ms.
        QTest::newRow("lines without the measure do not count")
            << Span{MinuteEnd, 60000000} << Measure::Edge << MinuteLines / 2 << 299999.0
            << 2 * SigmaOfRun(0, 299999) << 0.0 << 599998.0;
        QTest::newRow("a measure no line had") << Span{MinuteEnd, 60000000} << Measure::Width << uint64_t(0)
                                               << core::None << core::None << core::None << core::None;
        QTest::newRow("a span after the lines")
            << Span{MinuteEnd + 2000000, 1000000} << Measure::Mean << uint64_t(0) << core::None << core::None
            << core::None << core::None;
        QTest::newRow("an empty span") << Span{MinuteEnd, 0} << Measure::Mean << uint64_t(0) << core::None
                                       << core::None << core::None << core::None;
    }
    void statisticsOfASpan()
    {
        QFETCH(Span, span);
        QFETCH(Measure, measure);
        QFETCH(uint64_t, count);
        QFETCH(double, mean);
        QFETCH(double, sigma);
        QFETCH(double, min);
        QFETCH(double, max);
        const core::SpanStatistics statistics = m_minute->Statistics(span, measure);
        QCOMPARE(statistics.count, count);
        const auto near = [](double actual, double expected) {
            return std::isnan(expected) ? std::isnan(actual)
                                        : std::abs(actual - expected) <= 1e-6 * std::max(1.0, std::abs(expected));
        };
        QVERIFY2(near(statistics.mean, mean), qPrintable(QString::number(statistics.mean, 'f', 6)));
        QVERIFY2(near(statistics.sigma, sigma), qPrintable(QString::number(statistics.sigma, 'f', 6)));
        QVERIFY(near(statistics.min, min));
        QVERIFY(near(statistics.max, max));
    }

    // Each column's least and greatest; the spike's column shows it.
    void bandsHideNoSpike_data()
    {
        QTest::addColumn<Span>("span");
        QTest::addColumn<int>("columns");
        QTest::addColumn<uint64_t>("linesPerColumn");
        QTest::addColumn<Columns>("spikeColumns");
        QTest::addColumn<double>("spike");
        QTest::newRow("1 s in 100 columns, at full rate")
            << Span{MinuteEnd, 1000000} << 100 << uint64_t(100) << Columns{50} << 250.0;
        // Line 100 000 from its 10 ms, line 595 000 at full rate.
        QTest::newRow("the minute in 600 columns, up")
            << Span{MinuteEnd, 60000000} << 600 << uint64_t(1000) << Columns{100, 595} << 250.0;
        QTest::newRow("the minute in 600 columns, down")
            << Span{MinuteEnd, 60000000} << 600 << uint64_t(1000) << Columns{300} << -5.0;
        // Columns of 600 lines: 100 000 / 600 = 166.7 and 595 000 / 600 = 991.7, both rounded
        // down.
        QTest::newRow("the minute in 1000 columns, up")
            << Span{MinuteEnd, 60000000} << 1000 << uint64_t(600) << Columns{166, 991} << 250.0;
        // Whole seconds in a column, read as one.
        QTest::newRow("the minute in 10 columns, up")
            << Span{MinuteEnd, 60000000} << 10 << uint64_t(60000) << Columns{1, 9} << 250.0;
        QTest::newRow("the minute in 10 columns, down")
            << Span{MinuteEnd, 60000000} << 10 << uint64_t(60000) << Columns{5} << -5.0;
        // Columns of 8.57 s: seconds cut by their ends; 0 lines a column
        // is not checked, only their sum.
        QTest::newRow("the minute in 7 columns, up")
            << Span{MinuteEnd, 60000000} << 7 << uint64_t(0) << Columns{1, 6} << 250.0;
        // A column has about 85 714 lines, and 300 000 / 85 714 = 3.5.
        QTest::newRow("the minute in 7 columns, down")
            << Span{MinuteEnd, 60000000} << 7 << uint64_t(0) << Columns{3} << -5.0;
    }
    void bandsHideNoSpike()
    {
        QFETCH(Span, span);
        QFETCH(int, columns);
        QFETCH(uint64_t, linesPerColumn);
        QFETCH(Columns, spikeColumns);
        QFETCH(double, spike);
        std::vector<core::Band> bands(columns);
        m_minute->Bands(span, Measure::Max, bands);
        uint64_t lines = 0;
        for (int c = 0; c < columns; ++c) {
            const core::Band &band = bands[c];
            if (linesPerColumn > 0)
                QCOMPARE(band.count, linesPerColumn);
            const bool spiked = std::find(spikeColumns.begin(), spikeColumns.end(), c) != spikeColumns.end();
            // A table row looks at one side only: the greatest for a spike up, the least for one
            // down. Other columns must show 10, even one that holds a spike the other way.
            QCOMPARE(spike > 0 ? band.max : band.min, spiked ? spike : 10.0);
            // This holds because every line has Measure::Max, so the count is that of an unbroken
            // run of lines. With the next check, columns neither overlap nor leave a line out
            // between them.
            QCOMPARE(band.lastLine - band.firstLine + 1, band.count);
            if (c > 0)
                QCOMPARE(band.firstLine, bands[c - 1].lastLine + 1);
            lines += band.count;
        }
        QCOMPARE(lines, uint64_t(span.length / LineMicros));
        QCOMPARE(bands.back().lastLine, MinuteLines - 1);
    }

    // Over 100 000 lines in one 10 ms: the open bin is read before the
    // full rate's first line, and the second it is in bin by bin.
    void theOpenTenMillisecondsCountAsTheyStand()
    {
        auto history = std::make_unique<TrendHistory>();
        // One line each in bins 0 to 98, the last at 980 000. The next feed puts 100 001 lines at
        // 990 000, all in bin 99.
        Feed(*history, 99, TrendHistory::BinMicros);
        Feed(*history, TrendHistory::FullRateLines + 1, 0, 99, 99 * TrendHistory::BinMicros);
        // One line more than the full rate keeps pushes out the oldest, and the rest of its 10 ms
        // goes with it. Here that is the bin still being filled, so the full rate starts after the
        // newest line and all figures come from bins.
        QCOMPARE(history->FullRateFrom(), 1000000);
        const core::SpanStatistics all = history->Statistics({1000000, 2000000}, Measure::Mean);
        QCOMPARE(all.count, uint64_t(99 + TrendHistory::FullRateLines + 1));
        QCOMPARE(all.max, double(99 + TrendHistory::FullRateLines));
    }

    // Columns where no line is are empty, not zero.
    void bandsBeforeTheFirstLineAreEmpty()
    {
        auto history = std::make_unique<TrendHistory>();
        Feed(*history, 1000, LineMicros, 0, 1000000);
        std::vector<core::Band> bands(4);
        // Four columns of 100 000 from 699 900 on. The last starts just after 999 900, so it gets
        // all 1000 lines, the first of them at 1 000 000.
        history->Bands({history->NewestMicros(), 400000}, Measure::Mean, bands);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(bands[c].count, 0u);
            QVERIFY(core::IsNone(bands[c].min) && core::IsNone(bands[c].max));
        }
        QCOMPARE(bands[3].count, 1000u);
        QCOMPARE(bands[3].min, 0.0);
        QCOMPARE(bands[3].max, 999.0);
    }

    // The ten lines are at 5000 to 5900. Times of 5800 and -1 are refused and leave no row; 5900
    // again is accepted, as time may stand still. Line numbers may skip, here from 9 to 12.
    void timeGoingBackIsRefused()
    {
        auto history = std::make_unique<TrendHistory>();
        Feed(*history, 10, LineMicros, 0, 5000);
        QVERIFY(!history->Add(10, 5000 + 8 * LineMicros, MeasuresOf(10)));
        QVERIFY(!history->Add(11, -1, MeasuresOf(11)));
        QVERIFY(history->Add(12, 5000 + 9 * LineMicros, MeasuresOf(12)));
        const std::vector<TrendRow> rows = RowsOf(*history);
        QCOMPARE(rows.size(), std::size_t(11));
        QCOMPARE(rows.back().line, 12u);
        history->Clear();
        QVERIFY(history->Empty());
        QVERIFY(RowsOf(*history).empty());
        QCOMPARE(history->Statistics({10000, 10000}, Measure::Mean).count, 0u);
    }

    void rowsAsText()
    {
        // Three columns for the row, then mean, least and greatest of eight measures, in the order
        // the values below are listed: 27 in all.
        QCOMPARE(core::CsvHeader(), "line,micros,lines,mean,mean_min,mean_max,min,min_min,min_max,max,max_min,max_max,"
                                    "sum,sum_min,sum_max,position,position_min,position_max,centroid,centroid_min,"
                                    "centroid_max,edge,edge_min,edge_max,width,width_min,width_max\n");
        core::LineMeasures measures;
        measures.values = {40.37, 0, 255, 4117.74, 51.5, core::None, -0.125, 1e-7};
        std::string text;
        // A row of one line has the same mean, least and greatest. None becomes empty fields, and
        // 40.37, which binary cannot hold exactly, must still come out in its short form. The line
        // and the time are both too big for 32 bits.
        core::AppendCsvRow(text, core::RowOfLine(12345678901, 987654321012, measures));
        QCOMPARE(text, "12345678901,987654321012,1,40.37,40.37,40.37,0,0,0,255,255,255,4117.74,4117.74,4117.74,"
                       "51.5,51.5,51.5,,,,-0.125,-0.125,-0.125,1e-07,1e-07,1e-07\n");
    }

private:
    std::unique_ptr<TrendHistory> m_minute;
};

QTEST_GUILESS_MAIN(TestTrendHistory)
#include "test_trendhistory.moc"
