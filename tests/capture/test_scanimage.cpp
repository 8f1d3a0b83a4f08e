// The scan window's history, fed by hand: the rows it makes, newest first,
// at each history length and step, across the ring's wrap.
#include "capture/linebuffer.h"
#include "capture/scanimage.h"

#include <QTest>

namespace {

// A line whose every byte is its number, so a row tells which line it is.
void AddLines(ScanImage &image, int from, int count)
{
    // One buffer is refilled for each line and gone on return, so the rows read back later match
    // only if Add() keeps its own copy.
    uint8_t line[LineBytes];
    for (int number = from; number < from + count; ++number) {
        // The cast wraps at 256, so line numbers in these tests have to stay below that; the
        // highest used is 99.
        std::fill(std::begin(line), std::end(line), uint8_t(number));
        image.Add(line);
    }
}

QList<int> VisibleNumbers(const ScanImage &image, int height)
{
    QList<int> numbers;
    for (int row = 0; row < image.VisibleRows(height); ++row) {
        const uint8_t *bytes = image.VisibleRow(row);
        // Comparing the whole row with its first byte catches one pieced together from two lines.
        // No byte can be -1, so that result matches no expected list.
        if (std::any_of(bytes, bytes + LineBytes, [bytes](uint8_t b) { return b != bytes[0]; }))
            return {-1}; // a row of mixed lines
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

} // namespace

class TestScanImage : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void newHistoryForgets();
    void scrolledBackStaysInside();
};

void TestScanImage::rows_data()
{
    QTest::addColumn<int>("history");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("visible"); // line numbers, top row first
    QTest::addColumn<QList<int>>("picture");
    QTest::newRow("empty") << 4 << 0 << 1 << 0 << 10 << QList<int>() << QList<int>();
    QTest::newRow("partly filled, newest first") << 4 << 3 << 1 << 0 << 10 << QList<int>{2, 1, 0} << QList<int>{2, 1, 0};
    QTest::newRow("full") << 4 << 4 << 1 << 0 << 10 << QList<int>{3, 2, 1, 0} << QList<int>{3, 2, 1, 0};
    // Seven lines into room for four: 0 to 2 are overwritten and 3 to 6 remain.
    QTest::newRow("wrapped: the oldest make way") << 4 << 7 << 1 << 0 << 10 << QList<int>{6, 5, 4, 3} << QList<int>{6, 5, 4, 3};
    QTest::newRow("wrapped many times") << 3 << 100 << 1 << 0 << 10 << QList<int>{99, 98, 97} << QList<int>{99, 98, 97};
    QTest::newRow("a single line's history") << 1 << 5 << 1 << 0 << 10 << QList<int>{4} << QList<int>{4};
    // The height limits the rows on show but not the picture, which holds the whole history.
    QTest::newRow("lower than the rows") << 6 << 6 << 1 << 0 << 2 << QList<int>{5, 4} << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("scrolled back") << 6 << 6 << 1 << 2 << 10 << QList<int>{3, 2, 1, 0} << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("every second line") << 6 << 6 << 2 << 0 << 10 << QList<int>{5, 3, 1} << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("every third, the last row part-filled") << 7 << 7 << 3 << 0 << 10 << QList<int>{6, 3, 0}
                                                             << QList<int>{6, 5, 4, 3, 2, 1, 0};
    // Twelve lines into five leave 7 to 11. Step 2 gives rows 11, 9, 7, and scrolling back by 1
    // skips a row, not a line, so 9 and 7 remain.
    QTest::newRow("every second, wrapped, scrolled back") << 5 << 12 << 2 << 1 << 10 << QList<int>{9, 7}
                                                            << QList<int>{11, 10, 9, 8, 7};
}

void TestScanImage::rows()
{
    QFETCH(int, history);
    QFETCH(int, added);
    QFETCH(int, step);
    QFETCH(int, back);
    QFETCH(int, height);
    QFETCH(QList<int>, visible);
    QFETCH(QList<int>, picture);
    ScanImage image(history);
    AddLines(image, 0, added);
    image.SetStep(step);
    // Set after the lines and the step, because the scroll position is held to the rows that exist
    // at that moment.
    image.SetBack(back);
    QCOMPARE(image.History(), history);
    QCOMPARE(image.Held(), std::min(added, history));
    QCOMPARE(image.Rows(), (image.Held() + step - 1) / step);
    QCOMPARE(VisibleNumbers(image, height), visible);
    QCOMPARE(PictureNumbers(image), picture);
    if (image.Held() > 0)
        QCOMPARE(image.Picture().width(), int(LineBytes));
}

void TestScanImage::newHistoryForgets()
{
    ScanImage image(10);
    AddLines(image, 0, 8);
    image.SetBack(3);
    // A new length drops the eight lines held and the scroll position with them.
    image.SetHistory(3);
    QCOMPARE(image.History(), 3);
    QCOMPARE(image.Held(), 0);
    QCOMPARE(image.Back(), 0);
    QVERIFY(image.Picture().isNull() || image.Picture().height() == 0);
    // Numbers from 20 cannot be mistaken for the earlier 0 to 7. Four lines into three push out
    // 20.
    AddLines(image, 20, 4);
    QCOMPARE(PictureNumbers(image), (QList<int>{23, 22, 21}));
    // No room is no history: it keeps at least a line.
    image.SetHistory(0);
    QCOMPARE(image.History(), 1);
    AddLines(image, 30, 2);
    QCOMPARE(PictureNumbers(image), QList<int>{31});
}

// However far the scroll bar asks, the rows on show begin at a row there is.
void TestScanImage::scrolledBackStaysInside()
{
    ScanImage image(100);
    // With no lines there is no row to scroll to, so 5 becomes 0.
    image.SetBack(5);
    QCOMPARE(image.Back(), 0);
    AddLines(image, 0, 10);
    image.SetStep(3); // rows 9, 6, 3, 0
    image.SetBack(50);
    QCOMPARE(image.Back(), 3);
    QCOMPARE(VisibleNumbers(image, 10), QList<int>{0});
    image.SetBack(-4);
    QCOMPARE(image.Back(), 0);
    // A window with no height, or a negative one, shows no rows, so a loop over them does not run.
    QCOMPARE(image.VisibleRows(0), 0);
    QCOMPARE(image.VisibleRows(-1), 0);
}

// QImage works in memory without a GUI application, so the guiless main is enough here too.
QTEST_GUILESS_MAIN(TestScanImage)
#include "test_scanimage.moc"
