// When the chart and the scan window say that lines have stopped: fed the
// times by hand, in microseconds.
#include "core/linesilence.h"

#include <QTest>

namespace {

constexpr uint64_t S = 1000000;

} // namespace

class TestLineSilence : public QObject
{
    Q_OBJECT

private slots:
    // Steps: "expect T [packet P]", "stop expecting T", "line T", then the text at the
    // time asked, in seconds from a start at 100 s.
    void told_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<double>("at");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing expected, nothing said") << QStringList{} << 50.0 << "";
        QTest::newRow("just under 2 s from the start") << QStringList{"expect 0"} << 1.999 << "";
        QTest::newRow("2 s from the start") << QStringList{"expect 0"} << 2.0 << "no lines for 2 s";
        QTest::newRow("whole seconds, cut down") << QStringList{"expect 0"} << 7.9 << "no lines for 7 s";
        QTest::newRow("counted from the last line") << QStringList{"expect 0", "line 5"} << 8.5 << "no lines for 3 s";
        QTest::newRow("a line ends it") << QStringList{"expect 0", "line 9"} << 9.5 << "";
        QTest::newRow("a line before lines were expected") << QStringList{"line 1", "expect 4"} << 5.0 << "";
        QTest::newRow("counted from when lines were expected") << QStringList{"line 1", "expect 4"} << 6.0
                                                               << "no lines for 2 s";
        QTest::newRow("an older time is no news") << QStringList{"expect 0", "line 5", "line 2"} << 7.5
                                                  << "no lines for 2 s";
        QTest::newRow("no longer expected") << QStringList{"expect 0", "stop expecting 3"} << 10.0 << "";
        QTest::newRow("expected again counts anew") << QStringList{"expect 0", "stop expecting 3", "expect 8"} << 9.0 << "";
        QTest::newRow("expected again, and silent") << QStringList{"expect 0", "stop expecting 3", "expect 8"} << 11.0
                                                    << "no lines for 3 s";
        QTest::newRow("expected on and on: its start stays") << QStringList{"expect 0", "expect 5"} << 6.0
                                                             << "no lines for 6 s";
        // Packets of 16 lines of 100 ms each come 1.6 s apart: told past 3.2 s.
        QTest::newRow("slow packets, within their pace") << QStringList{"expect 0 packet 1.6"} << 3.1 << "";
        QTest::newRow("slow packets, past twice their pace") << QStringList{"expect 0 packet 1.6"} << 3.3
                                                             << "no lines for 3 s";
        QTest::newRow("quick packets: 2 s all the same") << QStringList{"expect 0 packet 0.01"} << 2.0
                                                         << "no lines for 2 s";
        QTest::newRow("a clock behind the last line") << QStringList{"expect 0", "line 5"} << 4.0 << "";
    }
    void told()
    {
        QFETCH(QStringList, steps);
        QFETCH(double, at);
        QFETCH(QString, text);
        const auto time = [](double seconds) { return uint64_t(100 * S + seconds * S); };
        LineSilence silence;
        for (const QString &step : steps) {
            const double when = step.section(' ', 1, 1).toDouble();
            const double packet = step.section(' ', 3, 3).toDouble();
            if (step.startsWith("expect"))
                silence.Expect(true, time(when), uint64_t(packet * S));
            else if (step.startsWith("stop"))
                silence.Expect(false, time(step.section(' ', 2, 2).toDouble()));
            else
                silence.LineCame(time(when));
        }
        QCOMPARE(silence.Text(time(at)), text);
    }
};

QTEST_GUILESS_MAIN(TestLineSilence)
#include "test_linesilence.moc"
