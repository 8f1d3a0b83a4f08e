// The scan window's history, fed by hand: the rows it makes, newest first,
// at each history length, step and way of combining, across the ring's
// wrap; a view scrolled back that stays on its lines; a new history length
// that keeps what fits.
#include "capture/linebuffer.h"
#include "capture/scanimage.h"

#include <QTest>

Q_DECLARE_METATYPE(ScanImage::Combine)

namespace {

// A line whose every byte is its number, taken at 100 µs a line, so a row
// tells which line it is.
void AddLines(ScanImage &image, int from, int count)
{
    uint8_t line[LineBytes];
    for (int number = from; number < from + count; ++number) {
        std::fill(std::begin(line), std::end(line), uint8_t(number));
        image.Add(line, uint64_t(number), uint64_t(number) * 100);
    }
}

QList<int> VisibleNumbers(const ScanImage &image, int height)
{
    QList<int> numbers;
    for (int row = 0; row < image.VisibleRows(height); ++row) {
        const uint8_t *bytes = image.VisibleRow(row);
        if (std::any_of(bytes, bytes + LineBytes, [bytes](uint8_t b) { return b != bytes[0]; }))
            return {-1}; // a row of mixed pixels
        numbers << bytes[0];
    }
    return numbers;
}

// Reads the last byte of each row, where VisibleNumbers() returns the first, so a picture row cut
// short shows. constScanLine() finds each row's start even where QImage pads the rows.
QList<int> PictureNumbers(const ScanImage &image)
{
    const QImage picture = image.Picture();
    QList<int> numbers;
    for (int row = 0; row < picture.height(); ++row)
        numbers << picture.constScanLine(row)[LineBytes - 1];
    return numbers;
}

// The number of the newest line of each row on show.
QList<int> VisibleNewest(const ScanImage &image, int height)
{
    QList<int> numbers;
    for (int row = 0; row < image.VisibleRows(height); ++row)
        numbers << int(image.VisibleRowNewest(row).number);
    return numbers;
}

} // namespace

class TestScanImage : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void rowsCombineTheirLines_data();
    void rowsCombineTheirLines();
    void scrolledBackHoldsStill_data();
    void scrolledBackHoldsStill();
    void newHistoryKeepsWhatFits();
    void scrolledBackStaysInside();
};

void TestScanImage::rows_data()
{
    QTest::addColumn<int>("history");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("step");
    QTest::addColumn<ScanImage::Combine>("combine");
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("visible"); // what each row shows, top row first
    QTest::addColumn<QList<int>>("newest");  // each row's newest line
    QTest::addColumn<QList<int>>("picture");
    const auto mean = ScanImage::Mean, max = ScanImage::Max;
    using L = QList<int>;
    QTest::newRow("empty") << 4 << 0 << 1 << mean << 0 << 10 << L() << L() << L();
    QTest::newRow("partly filled, newest first") << 4 << 3 << 1 << mean << 0 << 10 << L{2, 1, 0} << L{2, 1, 0} << L{2, 1, 0};
    QTest::newRow("full") << 4 << 4 << 1 << mean << 0 << 10 << L{3, 2, 1, 0} << L{3, 2, 1, 0} << L{3, 2, 1, 0};
    QTest::newRow("wrapped: the oldest make way") << 4 << 7 << 1 << mean << 0 << 10 << L{6, 5, 4, 3} << L{6, 5, 4, 3}
                                                  << L{6, 5, 4, 3};
    QTest::newRow("wrapped many times") << 3 << 100 << 1 << mean << 0 << 10 << L{99, 98, 97} << L{99, 98, 97} << L{99, 98, 97};
    QTest::newRow("a single line's history") << 1 << 5 << 1 << mean << 0 << 10 << L{4} << L{4} << L{4};
    QTest::newRow("lower than the rows") << 6 << 6 << 1 << mean << 0 << 2 << L{5, 4} << L{5, 4} << L{5, 4, 3, 2, 1, 0};
    QTest::newRow("scrolled back") << 6 << 6 << 1 << mean << 2 << 10 << L{3, 2, 1, 0} << L{3, 2, 1, 0} << L{5, 4, 3, 2, 1, 0};
    // Rows of two: lines 0-1, 2-3, 4-5; the mean rounds half up.
    QTest::newRow("mean of 2") << 6 << 6 << 2 << mean << 0 << 10 << L{5, 3, 1} << L{5, 3, 1} << L{5, 4, 3, 2, 1, 0};
    QTest::newRow("max of 2") << 6 << 6 << 2 << max << 0 << 10 << L{5, 3, 1} << L{5, 3, 1} << L{5, 4, 3, 2, 1, 0};
    // Rows of lines 0-2, 3-5 and 6, the newest still filling.
    QTest::newRow("mean of 3, the newest row part-filled") << 7 << 7 << 3 << mean << 0 << 10 << L{6, 4, 1} << L{6, 5, 2}
                                                           << L{6, 5, 4, 3, 2, 1, 0};
    QTest::newRow("max of 3, the newest row part-filled") << 7 << 7 << 3 << max << 0 << 10 << L{6, 5, 2} << L{6, 5, 2}
                                                          << L{6, 5, 4, 3, 2, 1, 0};
    // Lines 7-11 held: the row of 6 and 7 has lost line 6, and is no longer shown.
    QTest::newRow("mean of 2, wrapped") << 5 << 12 << 2 << mean << 0 << 10 << L{11, 9} << L{11, 9} << L{11, 10, 9, 8, 7};
    QTest::newRow("mean of 2, wrapped, scrolled back") << 5 << 12 << 2 << mean << 1 << 10 << L{9} << L{9}
                                                       << L{11, 10, 9, 8, 7};
}

void TestScanImage::rows()
{
    QFETCH(int, history);
    QFETCH(int, added);
    QFETCH(int, step);
    QFETCH(ScanImage::Combine, combine);
    QFETCH(int, back);
    QFETCH(int, height);
    QFETCH(QList<int>, visible);
    QFETCH(QList<int>, newest);
    QFETCH(QList<int>, picture);
    ScanImage image(history);
    AddLines(image, 0, added);
    image.SetRows(step, combine);
    image.SetBack(back);
    QCOMPARE(image.History(), history);
    QCOMPARE(image.Held(), std::min(added, history));
    QCOMPARE(VisibleNumbers(image, height), visible);
    QCOMPARE(VisibleNewest(image, height), newest);
    QCOMPARE(PictureNumbers(image), picture);
    if (image.Held() > 0) {
        QCOMPARE(image.Picture().width(), int(LineBytes));
        QCOMPARE(image.Newest().number, uint64_t(added - 1));
        QCOMPARE(image.Newest().takenMicros, uint64_t(added - 1) * 100);
        QCOMPARE(image.Oldest().number, uint64_t(added - image.Held()));
    }
    // Made line by line with the step already chosen, the rows are the same.
    ScanImage growing(history);
    growing.SetRows(step, combine);
    AddLines(growing, 0, added);
    growing.SetBack(back);
    QCOMPARE(VisibleNumbers(growing, height), visible);
}

// A row shows all of its lines, never only one of them: an event shorter
// than a row shows in it. Lines of a dim 10 with one bright line among them.
void TestScanImage::rowsCombineTheirLines_data()
{
    QTest::addColumn<int>("bright");
    QTest::addColumn<ScanImage::Combine>("combine");
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("mean: a tenth of the bright line's excess") << 15 << ScanImage::Mean << QList<int>{10, 29, 10};
    QTest::newRow("max: the bright line itself") << 15 << ScanImage::Max << QList<int>{10, 200, 10};
    QTest::newRow("max, on a row's first line") << 10 << ScanImage::Max << QList<int>{10, 200, 10};
    QTest::newRow("max, on a row's last line") << 19 << ScanImage::Max << QList<int>{10, 200, 10};
}

void TestScanImage::rowsCombineTheirLines()
{
    QFETCH(int, bright);
    QFETCH(ScanImage::Combine, combine);
    QFETCH(QList<int>, visible);
    ScanImage image(1000);
    image.SetRows(10, combine);
    uint8_t line[LineBytes];
    for (int number = 0; number < 30; ++number) {
        std::fill(std::begin(line), std::end(line), uint8_t(number == bright ? 200 : 10));
        image.Add(line, uint64_t(number), 0);
    }
    QCOMPARE(VisibleNumbers(image, 10), visible);
    QCOMPARE(image.VisibleRowLines(0), 10);
    // The newest row holds the lines it has so far.
    AddLines(image, 30, 4);
    QCOMPARE(image.VisibleRowLines(0), 4);
    QCOMPARE(image.VisibleRowLines(1), 10);
}

// Scrolled back, the rows on show stay on their lines while lines arrive,
// at any step; back at the top, the view follows the newest again.
void TestScanImage::scrolledBackHoldsStill_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("a line a row") << 1;
    QTest::newRow("rows of 10") << 10;
}

void TestScanImage::scrolledBackHoldsStill()
{
    QFETCH(int, step);
    ScanImage image(1000);
    image.SetRows(step, ScanImage::Mean);
    AddLines(image, 0, 40 * step);
    image.SetBack(5);
    QVERIFY(!image.Following());
    const QList<int> shown = VisibleNewest(image, 8);
    QCOMPARE(shown.first(), 35 * step - 1);
    AddLines(image, 40 * step, 3 * step + 1);
    QCOMPARE(VisibleNewest(image, 8), shown);
    QCOMPARE(image.Back(), 5 + 4); // four rows more, the newest begun
    image.SetBack(0);
    QVERIFY(image.Following());
    AddLines(image, 43 * step + 1, 2);
    QCOMPARE(VisibleNewest(image, 1), QList<int>{43 * step + 2});
}

void TestScanImage::newHistoryKeepsWhatFits()
{
    ScanImage image(10);
    AddLines(image, 0, 8);
    image.SetHistory(3);
    QCOMPARE(image.History(), 3);
    QCOMPARE(image.Held(), 3);
    QCOMPARE(PictureNumbers(image), (QList<int>{7, 6, 5}));
    QCOMPARE(image.Newest().takenMicros, 700u);
    // More room keeps them all, and takes the next lines beside them.
    image.SetHistory(10);
    QCOMPARE(image.Held(), 3);
    AddLines(image, 20, 4);
    QCOMPARE(PictureNumbers(image), (QList<int>{23, 22, 21, 20, 7, 6, 5}));
    QCOMPARE(VisibleNewest(image, 10), (QList<int>{23, 22, 21, 20, 7, 6, 5}));
    // Rows of several lines are made again from the lines kept.
    image.SetRows(2, ScanImage::Mean);
    image.SetHistory(4);
    QCOMPARE(VisibleNumbers(image, 10), (QList<int>{23, 21}));
    // No room is no history: it keeps at least a line.
    image.SetHistory(0);
    QCOMPARE(image.History(), 1);
    AddLines(image, 30, 2);
    QCOMPARE(PictureNumbers(image), QList<int>{31});
}

// However far the scroll bar asks, the rows on show begin at a row there
// is; scrolled back at another step, the same line stays at the top.
void TestScanImage::scrolledBackStaysInside()
{
    ScanImage image(100);
    image.SetBack(5);
    QCOMPARE(image.Back(), 0);
    AddLines(image, 0, 10);
    image.SetRows(3, ScanImage::Mean); // rows 0-2, 3-5, 6-8, 9
    image.SetBack(50);
    QCOMPARE(image.Back(), 3);
    QCOMPARE(VisibleNumbers(image, 10), QList<int>{1});
    image.SetBack(-4);
    QCOMPARE(image.Back(), 0);
    QCOMPARE(image.VisibleRows(0), 0);
    QCOMPARE(image.VisibleRows(-1), 0);

    image.SetRows(1, ScanImage::Mean);
    image.SetBack(4); // line 5 at the top
    image.SetRows(3, ScanImage::Mean);
    QCOMPARE(VisibleNewest(image, 1), QList<int>{5});
    image.SetRows(1, ScanImage::Mean);
    QCOMPARE(VisibleNewest(image, 1), QList<int>{5});

    // Lines it stayed on that leave the history leave the oldest on show.
    ScanImage small(5);
    AddLines(small, 0, 5);
    small.SetBack(3);
    AddLines(small, 5, 10);
    QCOMPARE(VisibleNewest(small, 10), QList<int>{10});
}

// QImage works in memory without a GUI application, so the guiless main is enough here too.
QTEST_GUILESS_MAIN(TestScanImage)
#include "test_scanimage.moc"
