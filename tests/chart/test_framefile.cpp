// A frame as text: the saved CSV with its facts, the clipboard's lines, and
// reading a saved frame back as a reference. Run once more under a German
// locale (tests/app/CMakeLists.txt): the numbers keep their point.
#include "chart/framefile.h"
#include "core/texts.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <cstdio>

namespace {

constexpr char LocaleRunVariable[] = "LINESCOPE_TEST_LOCALE_RUN";

LineValues Rising(double step)
{
    LineValues values;
    for (int i = 0; i < LinePixels; ++i)
        values[i] = i * step;
    return values;
}

FrameFacts Facts()
{
    FrameFacts facts;
    facts.taken = QDateTime(QDate(2026, 12, 22), QTime(8, 1, 12, 345), QTimeZone(3600));
    facts.settings.Camera = {"Veltrix Line Camera 7406", "VX0042"};
    facts.settings.IntegrationTime = 10000;
    facts.settings.GainStep = 3;
    facts.settings.Offset = -5;
    facts.mode = "Free Running";
    facts.averagedOver = 16;
    facts.darkSubtracted = true;
    facts.frameRate = 98;
    return facts;
}

QStringList Lines(const QByteArray &csv)
{
    return QString::fromUtf8(csv).split('\n');
}

} // namespace

class TestFrameFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet(LocaleRunVariable)) {
            // Else this run would prove nothing.
            QCOMPARE(QLocale().decimalPoint(), ",");
            char cText[16];
            std::snprintf(cText, sizeof cText, "%.1f", 1.5);
            QCOMPARE(cText, "1,5");
        }
    }

    void csvStartsWithTheFramesFacts()
    {
        const QStringList lines = Lines(FrameCsv(Facts(), Rising(0.5)));
        const QStringList header{
            "# linescope frame",
            "# taken: 2026-12-22T08:01:12.345+01:00",
            "# camera: Veltrix Line Camera 7406",
            "# serial: VX0042",
            "# integration time: 10000 us",
            "# gain: step 3 (1.07)",
            "# offset: -5",
            "# mode: Free Running",
            "# average: 16 frames",
            "# dark frame: subtracted",
            "# frame rate: 98 frames/s",
            "pixel,count",
        };
        QCOMPARE(lines.mid(0, header.size()), header);
        QCOMPARE(lines.size(), header.size() + LinePixels + 1);
        QCOMPARE(lines.value(header.size()), "0,0");
        QCOMPARE(lines.value(header.size() + 3), "3,1.5");
        QCOMPARE(lines.value(header.size() + 101), "101,50.5");
        QCOMPARE(lines.last(), "");
    }

    void unknownSettingsSaySo()
    {
        FrameFacts facts;
        facts.taken = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-5 * 3600 - 1800));
        facts.settings.GainStep = 40; // past the table
        facts.darkSubtracted = true;
        facts.darkOfOtherSettings = true;
        const QString csv = QString::fromUtf8(FrameCsv(facts, Rising(1)));
        for (const char *line : {"# taken: 2026-01-02T03:04:05.000-05:30", "# camera: unknown", "# serial: unknown",
                                 "# integration time: unknown", "# gain: step 40 (no label)", "# offset: unknown",
                                 "# mode: unknown", "# average: off", "# dark frame: subtracted, taken at other settings",
                                 "# frame rate: 0 frames/s"})
            QVERIFY2(csv.contains(QString(line) + '\n'), line);
    }

    void timeCarriesTheOffsetFromUtc()
    {
        const QDateTime utc(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(TimeText(utc), "2026-06-01T12:00:00.000+00:00");
        const QDateTime local = QDateTime::currentDateTime();
        QVERIFY(QDateTime::fromString(TimeText(local), Qt::ISODateWithMs) == local);
        QVERIFY(TimeText(local).contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")));
    }

    void clipboardHasAPixelAndItsValuePerLine()
    {
        const QStringList lines = FrameClipboardText(Rising(0.25)).split('\n');
        QCOMPARE(lines.size(), LinePixels + 1);
        QCOMPARE(lines[0], "0\t0");
        QCOMPARE(lines[1], "1\t0.25");
        QCOMPARE(lines[101], "101\t25.25");
        QCOMPARE(lines[102], "");
    }

    void savedFrameReadsBack()
    {
        QString why;
        const std::optional<LineValues> values = ReadFrameCsv(FrameCsv(Facts(), Rising(2.5)), why);
        QVERIFY2(values, qPrintable(why));
        QCOMPARE(*values, Rising(2.5));
        // Line ends of another system.
        QVERIFY(ReadFrameCsv(FrameCsv(Facts(), Rising(1)).replace("\n", "\r\n"), why));
    }

    void otherFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("reason");
        const QByteArray good = FrameCsv(Facts(), Rising(1));
        QTest::newRow("empty") << QByteArray() << "no \"pixel,count\"";
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n") << "no \"pixel,count\"";
        QTest::newRow("a pixel short") << good.left(good.lastIndexOf("101,")) << "holds 101 pixels";
        QTest::newRow("a pixel too many") << good + "102,5\n" << "holds 103 pixels";
        QByteArray swapped = good;
        swapped.replace("\n5,5\n6,6\n", "\n6,6\n5,5\n");
        QTest::newRow("pixels out of order") << swapped << "\"5,count\"";
        QByteArray high = good;
        high.replace("\n7,7\n", "\n7,256\n");
        QTest::newRow("a count past 255") << high << "line 20";
        QByteArray comma = good;
        comma.replace("\n7,7\n", "\n7,7,5\n");
        QTest::newRow("a decimal comma") << comma << "line 20";
    }
    void otherFilesAreRefused()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!ReadFrameCsv(csv, why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestFrameFile)
#include "test_framefile.moc"
