// The ticks of the capture windows' scales: steps of 1, 2, 5 times a power
// of ten far enough apart on the screen, the last pixel named without
// crowding the last step's, each tick at the middle of its pixel.
#include "capture/axisticks.h"

#include <QTest>

class TestAxisTicks : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void ticks_data();
    void ticks();
    void tickAtTheMiddle();
};

void TestAxisTicks::steps_data()
{
    QTest::addColumn<double>("least");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<double>("step");
    QTest::newRow("a step of its own") << 2.0 << 0 << 2.0;
    QTest::newRow("up to the next") << 37.0 << 0 << 50.0;
    QTest::newRow("from the next decade") << 5.5 << 0 << 10.0;
    QTest::newRow("none below the lowest") << 0.2 << 0 << 1.0;
    QTest::newRow("thousandths") << 0.0123 << -3 << 0.02;
    QTest::newRow("no finer than a thousandth") << 0.0001 << -3 << 0.001;
}

void TestAxisTicks::steps()
{
    QFETCH(double, least);
    QFETCH(int, lowest);
    QFETCH(double, step);
    QCOMPARE(TickStep(least, lowest), step);
}

void TestAxisTicks::ticks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("perItem");
    QTest::addColumn<std::vector<int>>("ticks");
    QTest::newRow("a line, a screen pixel each") << 102 << 1.0 << std::vector<int>{0, 50, 101};
    QTest::newRow("four screen pixels each") << 102 << 4.0 << std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 101};
    QTest::newRow("the last apart from the last step") << 150 << 1.0 << std::vector<int>{0, 50, 100, 149};
    QTest::newRow("the last step a tick of its own") << 101 << 1.0 << std::vector<int>{0, 50, 100};
    QTest::newRow("each its own tick") << 5 << 100.0 << std::vector<int>{0, 1, 2, 3, 4};
    QTest::newRow("room for the first only") << 102 << 0.1 << std::vector<int>{0};
    QTest::newRow("one line") << 1 << 40.0 << std::vector<int>{0};
    QTest::newRow("nothing to mark") << 0 << 1.0 << std::vector<int>{};
    QTest::newRow("no room") << 102 << 0.0 << std::vector<int>{};
}

void TestAxisTicks::ticks()
{
    QFETCH(int, count);
    QFETCH(double, perItem);
    QFETCH(std::vector<int>, ticks);
    QCOMPARE(AxisTicks(count, perItem), ticks);
}

void TestAxisTicks::tickAtTheMiddle()
{
    QCOMPARE(TickAt(0, 102, 10, 204), 11.0);
    QCOMPARE(TickAt(101, 102, 10, 204), 213.0);
    QCOMPARE(TickAt(2, 4, 0, 2), 1.25);
}

QTEST_GUILESS_MAIN(TestAxisTicks)
#include "test_axisticks.moc"
