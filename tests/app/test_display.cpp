// What the window shows of a frame: the chart, the two status panels, the
// start button's caption, and the byte sizes in the backlog panel.
//
// UpdateDisplay is called here on the GUI thread of a reader that never
// starts, which is where the hand-over runs it.
#include "apptest.h"

#include "chart/framechart.h"
#include "paintcounter.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Set in the run of the byte sizes under a German locale (tests/app/CMakeLists.txt).
constexpr char LocaleRunVariable[] = "LINESCOPE_TEST_LOCALE_RUN";

std::vector<qreal> YValues()
{
    std::vector<qreal> out;
    for (int i = 0; i < Form1->Chart1LineSeries1->Count(); ++i)
        out.push_back(Form1->Chart1LineSeries1->Point(i).y());
    return out;
}

// What the plot itself holds, which is what gets drawn.
std::vector<qreal> DrawnYValues()
{
    std::vector<qreal> out;
    for (const QPointF &point : ShownPoints())
        out.push_back(point.y());
    return out;
}

} // namespace

using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

class TestDisplay : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;
    std::unique_ptr<TThCamReader> reader;

private slots:
    void init()
    {
        app = std::make_unique<App>();
        reader = std::make_unique<TThCamReader>();
    }
    void cleanup()
    {
        reader.reset();
        app.reset();
    }

    void chartIsSetUpOnce();
    void frameChangesTheFirstBytesReadPoints_data();
    void frameChangesTheFirstBytesReadPoints();
    void frameIsOneRedraw();
    void newFrameReplacesTheDrawnLine();
    void pixelMarksStayCloseAndApart_data();
    void pixelMarksStayCloseAndApart();
    void extentDoesNotFollowTheData_data();
    void extentDoesNotFollowTheData();
    void panelsShowRateAndBacklog_data();
    void panelsShowRateAndBacklog();
    void oneShotResetsTheStartCaption_data();
    void oneShotResetsTheStartCaption();
    void formatsByteSizes_data();
    void formatsByteSizes();
};

void TestDisplay::chartIsSetUpOnce()
{
    FrameChart *chart = Form1->Chart1;
    QCOMPARE(chart->Title(), "Veltrix Line Camera 7406");
    QCOMPARE(chart->TitleColor(), QColor(Qt::blue));
    QCOMPARE(chart->Background(), chart->palette().color(QPalette::Button));
    QCOMPARE(chart->AxisTitle(Qt::Vertical), "Count");
    QCOMPARE(chart->AxisTitle(Qt::Horizontal), "Pixel");
    QCOMPARE(chart->ExtentMin(), QPointF(0, 0));
    QCOMPARE(chart->ExtentMax(), QPointF(101, 255));

    // A second InitChart starts over rather than adding to the line.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(Form1->Chart1LineSeries1->Count(), FrameLength);
        const QList<QPointF> shown = ShownPoints();
        QCOMPARE(shown.size(), FrameLength);
        for (int i = 0; i < FrameLength; ++i)
            QCOMPARE(shown.at(i), QPointF(i, 0));
        Form1->InitChart();
    }
}

void TestDisplay::frameChangesTheFirstBytesReadPoints_data()
{
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<int>("bytesRead");

    Bytes rising(FrameLength);
    for (int i = 0; i < FrameLength; ++i)
        rising[i] = static_cast<uint8_t>(i);
    QTest::newRow("a full frame 0..101 is a rising line") << rising << FrameLength;
    QTest::newRow("a partial frame keeps the points past it") << Bytes(FrameLength, 200) << 50;
    QTest::newRow("a one-byte frame changes the first point only") << Bytes(FrameLength, 9) << 1;
}

void TestDisplay::frameChangesTheFirstBytesReadPoints()
{
    QFETCH(Bytes, frame);
    QFETCH(int, bytesRead);

    // What an earlier frame left on the chart.
    constexpr uint8_t Earlier = 7;
    std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), Earlier);
    reader->BytesRead = FrameLength;
    reader->UpdateDisplay();

    std::copy(frame.begin(), frame.end(), reader->FrameBuffer);
    reader->BytesRead = bytesRead;
    reader->UpdateDisplay();

    std::vector<qreal> expected(FrameLength, Earlier);
    for (int i = 0; i < bytesRead; ++i)
        expected[i] = frame[i];
    QCOMPARE(YValues(), expected);
    QCOMPARE(DrawnYValues(), expected);
    const QList<QPointF> shown = ShownPoints();
    for (int i = 0; i < FrameLength; ++i)
        QCOMPARE(shown.at(i).x(), qreal(i));
}

// A frame draws the line's own layer again and leaves axes, grid and title
// as they are: one paint of the chart, no replot of all of it, and the
// points changed where they are kept.
void TestDisplay::frameIsOneRedraw()
{
    FrameChart *chart = Form1->Chart1;
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Whatever the making of the window left queued.
    QCoreApplication::processEvents();
    const PaintCounter paints(chart);
    QSignalSpy replots(chart, &QCustomPlot::afterReplot);
    QSignalSpy changed(chart, &FrameChart::PointsChanged);
    const QCPGraphDataContainer *container = chart->Graph()->data().data();
    const QCPGraphData *storage = &*container->constBegin();
    for (int i = 0; i < FrameLength; ++i)
        reader->FrameBuffer[i] = static_cast<uint8_t>(255 - i);
    reader->BytesRead = FrameLength;

    reader->UpdateDisplay();
    QTRY_VERIFY(paints.Count() > 0);
    QCoreApplication::processEvents();

    QCOMPARE(paints.Count(), 1);
    QCOMPARE(replots.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(chart->Graph()->data().data(), container);
    QCOMPARE(&*container->constBegin(), storage);
    QCOMPARE(ShownPoints().at(0).y(), 255.0);
    QCOMPARE(ShownPoints().at(101).y(), 154.0);
}

// The picture, not only the points: the line of the frame before is gone
// and the new one is there, in one column of the chart.
void TestDisplay::newFrameReplacesTheDrawnLine()
{
    FrameChart *chart = Form1->Chart1;
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCoreApplication::processEvents();
    reader->BytesRead = FrameLength;
    for (uint8_t count : {200, 50}) {
        std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), count);
        reader->UpdateDisplay();
    }

    const QImage picture = chart->grab().toImage();
    const int column = qRound(chart->xAxis->coordToPixel(50));
    const QColor line = chart->Graph()->pen().color();
    QList<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        if (picture.pixelColor(column, y) == line)
            rows << y;
    const int expected = qRound(chart->yAxis->coordToPixel(50));
    QVERIFY2(!rows.isEmpty(), "no line drawn");
    for (int y : rows)
        QVERIFY2(std::abs(y - expected) <= 1, qPrintable(QString("line colour at row %1, the frame is at %2").arg(y).arg(expected)));
}

void TestDisplay::pixelMarksStayCloseAndApart_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("the smallest window") << QSize(750, 450);
    QTest::newRow("maximised on a 1920 px screen") << QSize(1920, 1050);
}

// The marks of the pixel axis: at most MaxMarkDistance apart, in steps of
// 1, 2, 5, 10 or 20 from 0 to the end of the axis, their labels clear of
// each other.
void TestDisplay::pixelMarksStayCloseAndApart()
{
    QFETCH(QSize, window);
    FrameChart *chart = Form1->Chart1;
    Form1->resize(window);
    QTRY_COMPARE(Form1->PageControl1->width(), window.width());
    QTRY_COMPARE(chart->width(), Form1->TabSheet5->width() - Form1->Panel2->width());

    const QCPAxis *axis = chart->xAxis;
    const QVector<double> marks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    QVERIFY(marks.size() >= 2);
    const double step = marks[1] - marks[0];
    QVERIFY2(QList<double>({1, 2, 5, 10, 20}).contains(step), qPrintable(QString::number(step)));
    QCOMPARE(marks.first(), 0.0);
    QVERIFY(marks.last() + step > 101);
    const QFontMetrics metrics(axis->tickLabelFont());
    for (int i = 1; i < marks.size(); ++i) {
        QCOMPARE(marks[i] - marks[i - 1], step);
        const double apart = axis->coordToPixel(marks[i]) - axis->coordToPixel(marks[i - 1]);
        QVERIFY2(apart <= FrameChart::MaxMarkDistance, qPrintable(QString("%1 px at step %2").arg(apart).arg(step)));
        const double halfLabels = (metrics.horizontalAdvance(labels[i - 1]) + metrics.horizontalAdvance(labels[i])) / 2.0;
        QVERIFY2(apart > halfLabels, qPrintable(labels[i - 1] + " runs into " + labels[i]));
    }
}

void TestDisplay::extentDoesNotFollowTheData_data()
{
    QTest::addColumn<uint8_t>("count");
    QTest::newRow("all dark") << uint8_t(0);
    QTest::newRow("a dim flat line") << uint8_t(3);
    QTest::newRow("all saturated") << uint8_t(255);
}

void TestDisplay::extentDoesNotFollowTheData()
{
    QFETCH(uint8_t, count);
    std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), count);
    reader->BytesRead = FrameLength;

    reader->UpdateDisplay();
    // Whatever the chart does on its next layout and paint.
    Form1->Chart1->grab();

    QCOMPARE(Form1->Chart1->ExtentMin(), QPointF(0, 0));
    QCOMPARE(Form1->Chart1->ExtentMax(), QPointF(101, 255));
}

void TestDisplay::panelsShowRateAndBacklog_data()
{
    QTest::addColumn<uint32_t>("frameRate");
    QTest::addColumn<uint32_t>("backlog");
    QTest::addColumn<QString>("ratePanel");
    QTest::addColumn<QString>("backlogPanel");
    QTest::newRow("nothing left") << 0u << 0u << "FPS: 0" << "MEM: 0 Bytes";
    QTest::newRow("bytes") << 5u << 398u << "FPS: 5" << "MEM: 398 Bytes";
    QTest::newRow("kilobytes") << 98039u << 4898u << "FPS: 98039" << "MEM: 4.78 KB";
    QTest::newRow("backlog past 2^31 shows as signed") << 1u << 0xFFFFFFFBu << "FPS: 1" << "MEM: -5 Bytes";
}

void TestDisplay::panelsShowRateAndBacklog()
{
    QFETCH(uint32_t, frameRate);
    QFETCH(uint32_t, backlog);
    QFETCH(QString, ratePanel);
    QFETCH(QString, backlogPanel);
    reader->FrameRate = frameRate;
    reader->PipeBacklog = backlog;
    reader->BytesRead = FrameLength;

    reader->UpdateDisplay();

    QCOMPARE(Status(1), ratePanel);
    QCOMPARE(Status(2), backlogPanel);
    QCOMPARE(Status(0), QString());
}

void TestDisplay::oneShotResetsTheStartCaption_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::newRow("One Shot: the shot is over") << 0 << "Start";
    QTest::newRow("Ext. Trigger leaves it") << 1 << "Stop";
    QTest::newRow("Free Running leaves it") << 2 << "Stop";
}

void TestDisplay::oneShotResetsTheStartCaption()
{
    QFETCH(int, mode);
    QFETCH(QString, caption);
    {
        const QSignalBlocker quiet(Form1->cb_mode);
        Form1->cb_mode->setCurrentIndex(mode);
    }
    Form1->btn_start->setText("Stop");
    reader->BytesRead = FrameLength;

    reader->UpdateDisplay();

    QCOMPARE(Form1->btn_start->text(), caption);
}

void TestDisplay::formatsByteSizes_data()
{
    QTest::addColumn<int32_t>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0 Bytes";
    QTest::newRow("negative stays in bytes") << -5 << "-5 Bytes";
    QTest::newRow("1024 is still bytes") << 1024 << "1024 Bytes";
    QTest::newRow("1025 is the first KB") << 1025 << "1.00 KB";
    QTest::newRow("one and a half KB") << 1536 << "1.50 KB";
    QTest::newRow("KB rounds to two places") << 4898 << "4.78 KB";
    QTest::newRow("1024000 is still KB") << 1024000 << "1000.00 KB";
    QTest::newRow("1024001 is the first MB") << 1024001 << "1.00 MB";
    QTest::newRow("a binary MB is decimal MB") << 1048576 << "1.02 MB";
    QTest::newRow("1024000000 is still MB") << 1024000000 << "1000.00 MB";
    QTest::newRow("1024000001 is the first GB") << 1024000001 << "1.00 GB";
    QTest::newRow("a binary GB") << 1073741824 << "1.05 GB";
    QTest::newRow("the largest") << 2147483647 << "2.10 GB";
}

void TestDisplay::formatsByteSizes()
{
    QFETCH(int32_t, bytes);
    QFETCH(QString, text);
    if (qEnvironmentVariableIsSet(LocaleRunVariable)) {
        // Else this run would prove nothing: the locale must really be one
        // that writes a decimal comma, for Qt and for the C library alike.
        QCOMPARE(QLocale().decimalPoint(), ",");
        QCOMPARE(QLocale::system().decimalPoint(), ",");
        char cText[16];
        std::snprintf(cText, sizeof cText, "%.2f", 1.5);
        QCOMPARE(cText, "1,50");
    }
    QCOMPARE(Form1->FormatByteSize(bytes), text);
}

QTEST_MAIN(TestDisplay)
#include "test_display.moc"
