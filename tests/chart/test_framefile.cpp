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

// Only whether this variable is set counts; initTestCase does not look at its value.
constexpr char LocaleRunVariable[] = "LINESCOPE_TEST_LOCALE_RUN";

// A ramp, so that each pixel has a value of its own and a shifted or swapped row shows. The last
// pixel is 101, so at a step of 2.5 it holds 252.5; a step above about 2.52 would pass 255, which
// the reader refuses.
LineValues Rising(double step)
{
    LineValues values;
    for (int i = 0; i < LinePixels; ++i)
        values[i] = i * step;
    return values;
}

// The tests repeat these values as literal text. A changed gain or offset here must be changed in
// the expected header and in otherCalibrationsAreRefused too: a replacement that finds nothing
// leaves a good file, which is then accepted and fails the row.
FrameFacts Facts()
{
    FrameFacts facts;
    // A fixed offset of 3600 s, not the machine's zone, keeps the expected "+01:00" the same
    // everywhere.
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

// A dark of fractions of a count and a flat of an even light over it, with
// one weak pixel, as a 256-frame mean gives them.
CalibrationFacts Calibration()
{
    CalibrationFacts calibration;
    calibration.taken = Facts().taken;
    calibration.settings = Facts().settings;
    calibration.mode = "Free Running";
    calibration.flatFrames = 256;
    FlatFrame flat;
    for (int i = 0; i < LinePixels; ++i) {
        calibration.dark[i] = 8 + i / 256.0;
        // Steps of 1/256 need many decimals but are exact in a double: pixel 6 is 136.0234375. A
        // writer that rounds to a few places fails the comparison on reading back.
        flat.mean[i] = 136 + (i % 7) / 256.0;
    }
    // 120.5 less a dark of about 8.13 leaves 112.37 against a mean signal near 127.66, so this
    // pixel's gain is about 1.14 while the others stay near 1.
    flat.mean[33] = 120.5;
    calibration.flat = flat.mean;
    // The gains have to come from JudgeFlat: the reader works them out again from dark and flat
    // and refuses a file whose gains differ.
    calibration.gains = JudgeFlat(flat, calibration.dark).gains;
    return calibration;
}

// Empty parts are kept, so a text ending in a newline gives one empty entry at the end.
QStringList Lines(const QByteArray &csv)
{
    return QString::fromUtf8(csv).split('\n');
}

} // namespace

// Lets a data row carry the settings as a column. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CameraSettings)

class TestFrameFile : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before the first test, and a failure here keeps the others from running.
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet(LocaleRunVariable)) {
            // Else this run would prove nothing.
            QCOMPARE(QLocale().decimalPoint(), ",");
            // The C library has a locale of its own beside QLocale's, so both are checked: a
            // number written through either could turn its point into a comma.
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
        // 12 header lines, 102 pixels and the empty entry after the final newline: 115.
        QCOMPARE(lines.size(), header.size() + LinePixels + 1);
        QCOMPARE(lines.value(header.size()), "0,0");
        QCOMPARE(lines.value(header.size() + 3), "3,1.5");
        QCOMPARE(lines.value(header.size() + 101), "101,50.5");
        QCOMPARE(lines.last(), "");
    }

    void unknownSettingsSaySo()
    {
        FrameFacts facts;
        // Both parts of the offset carry the minus sign: -18000 - 1800 s is -05:30, while +1800
        // would give -04:30.
        facts.taken = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-5 * 3600 - 1800));
        facts.settings.GainStep = 40; // past the table
        facts.darkSubtracted = true;
        facts.darkOfOtherSettings = true;
        const QString csv = QString::fromUtf8(FrameCsv(facts, Rising(1)));
        // Each line is looked for together with its line end, so a longer line that merely starts
        // the same does not pass.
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
        // Equality of QDateTime compares moments, and a text without an offset would be read as
        // local time and still match. The pattern checked next is what proves the offset is
        // written.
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

    // As written, and as another system or an editor may have left it.
    void savedFrameReadsBack_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<double>("step");
        const QByteArray csv = FrameCsv(Facts(), Rising(2.5));
        QTest::newRow("as written") << csv << 2.5;
        // replace() changes the array it is called on, hence the copy: the later rows still need
        // the original.
        QTest::newRow("with the line ends of another system") << QByteArray(csv).replace("\n", "\r\n") << 2.5;
        QTest::newRow("behind a byte order mark") << "\xEF\xBB\xBF" + csv << 2.5;
        QTest::newRow("both") << "\xEF\xBB\xBF" + QByteArray(csv).replace("\n", "\r\n") << 2.5;
        // Means of 256 frames, less a dark frame of other settings.
        QTest::newRow("a mean of 256 frames") << FrameCsv(Facts(), Rising(1.0 / 256)) << 1.0 / 256;
        // The step is 1/65280, about 0.0000153, so pixels 1 to 6 lie below 0.0001, where the usual
        // short number format changes to an exponent, a form the reader refuses.
        QTest::newRow("a mean of a few millionths") << FrameCsv(Facts(), Rising(1.0 / 256 / 255)) << 1.0 / 256 / 255;
        // A third ends neither in binary nor in decimal, so it comes back equal only if enough
        // digits are written to identify the double.
        QTest::newRow("a third") << FrameCsv(Facts(), Rising(1.0 / 3)) << 1.0 / 3;
    }
    void savedFrameReadsBack()
    {
        QFETCH(QByteArray, csv);
        QFETCH(double, step);
        QString why;
        const std::optional<LineValues> values = ReadFrameCsv(csv, why);
        QVERIFY2(values, qPrintable(why));
        // The lines are compared whole; the tolerance QCOMPARE allows two single doubles does not
        // apply.
        QCOMPARE(*values, Rising(step));
        // sizeof counts the literal's closing NUL, which here makes up for the newline after the
        // column line: 11 characters + 1. The column line has to be skipped because "pixel" itself
        // contains an e.
        const QByteArray counts = csv.mid(csv.indexOf("pixel,count") + int(sizeof "pixel,count"));
        QVERIFY2(!counts.contains('e'), "a count written with an exponent");
    }

    // What a loaded reference has been through, as its file says.
    void darkSubtractionReadsBack_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<int>("said"); // -1: nothing said
        FrameFacts facts = Facts();
        QTest::newRow("subtracted") << FrameCsv(facts, Rising(1)) << 1;
        facts.darkOfOtherSettings = true;
        QTest::newRow("subtracted, of other settings") << FrameCsv(facts, Rising(1)) << 1;
        // darkOfOtherSettings stays true from the row before: without a subtraction that flag must
        // not make the file say there was one.
        facts.darkSubtracted = false;
        QTest::newRow("not subtracted") << FrameCsv(facts, Rising(1)) << 0;
        QTest::newRow("with the line ends of another system") << FrameCsv(facts, Rising(1)).replace("\n", "\r\n") << 0;
        QTest::newRow("no such line") << QByteArray("# linescope frame\npixel,count\n0,1\n") << -1;
        // The facts end at the column line, so the same words below it say nothing.
        QTest::newRow("such a line among the counts") << QByteArray("pixel,count\n# dark frame: subtracted\n") << -1;
    }
    void darkSubtractionReadsBack()
    {
        QFETCH(QByteArray, csv);
        QFETCH(int, said);
        const std::optional<bool> subtracted = DarkSubtractedIn(csv);
        // A file that is silent differs from one that says no, so presence is compared first; the
        // value is looked at only when there is one.
        QCOMPARE(subtracted.has_value(), said >= 0);
        if (subtracted)
            QCOMPARE(*subtracted, said == 1);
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
        // Pixel 6 now stands where 5 is due, so the reason names the pixel expected, not the one
        // found.
        swapped.replace("\n5,5\n6,6\n", "\n6,6\n5,5\n");
        QTest::newRow("pixels out of order") << swapped << "\"5,count\"";
        QByteArray high = good;
        high.replace("\n7,7\n", "\n7,256\n");
        QTest::newRow("a count past 255") << high << "line 20";
        QByteArray comma = good;
        // Written with a decimal comma, 7.5 becomes a third field, so the row no longer has the
        // form "7,count".
        comma.replace("\n7,7\n", "\n7,7,5\n");
        QTest::newRow("a decimal comma") << comma << "line 20";
        // Puts another row in pixel 7's place in a copy of the good file. Most of the forms below
        // are ones a general number parser accepts, so the reader has to check the spelling as
        // well as the value.
        const auto withLine7 = [&good](const QByteArray &line) { return QByteArray(good).replace("\n7,7\n", "\n" + line + "\n"); };
        QTest::newRow("a plus sign") << withLine7("7,+7") << "line 20 is not \"7,count\"";
        QTest::newRow("a minus zero") << withLine7("7,-0") << "line 20 is not \"7,count\"";
        QTest::newRow("an exponent") << withLine7("7,7e0") << "line 20 is not \"7,count\"";
        QTest::newRow("a point without digits after it") << withLine7("7,7.") << "line 20 is not \"7,count\"";
        QTest::newRow("a point without digits before it") << withLine7("7,.5") << "line 20 is not \"7,count\"";
        QTest::newRow("a space before the count") << withLine7("7, 7") << "line 20 is not \"7,count\"";
        QTest::newRow("a pixel with a sign") << withLine7("+7,7") << "line 20 is not \"7,count\"";
        QTest::newRow("a pixel with a leading zero") << withLine7("07,7") << "line 20 is not \"7,count\"";
        // The length is given because a QByteArray made from a plain literal would stop at the NUL
        // and hold just "7".
        QTest::newRow("a pixel cut at a NUL") << withLine7(QByteArray("7\0x,7", 5)) << "line 20 holds a NUL byte";
        QTest::newRow("a count cut at a NUL") << withLine7(QByteArray("7,7\0x", 5)) << "line 20 holds a NUL byte";
        QTest::newRow("a NUL in the facts") << QByteArray(good).replace("# serial", QByteArray("#\0serial", 8)) << "line 4 holds a NUL byte";
        // Only the two mark bytes are put in front; the text behind them stays as it was, and the
        // file is refused all the same.
        QTest::newRow("a byte order mark of UTF-16") << "\xFF\xFE" + good << "no \"pixel,count\"";
    }
    void otherFilesAreRefused()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!ReadFrameCsv(csv, why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void calibrationReadsBack_data()
    {
        QTest::addColumn<CameraSettings>("settings");
        QTest::newRow("known settings") << Calibration().settings;
        // Settings that were not known must come back as unknown, not as some default that looks
        // like a real one.
        QTest::newRow("settings never seen") << CameraSettings{};
    }
    void calibrationReadsBack()
    {
        QFETCH(CameraSettings, settings);
        CalibrationFacts written = Calibration();
        written.settings = settings;
        const QByteArray csv = CalibrationCsv(written);
        QVERIFY(csv.startsWith("# linescope calibration\n# taken: 2026-12-22T08:01:12.345+01:00\n"));
        QVERIFY(csv.contains("\n# flat frames: 256\n"));
        QString why;
        const std::optional<CalibrationFacts> read = ReadCalibrationCsv(csv, why);
        QVERIFY2(read, qPrintable(why));
        QCOMPARE(read->dark, written.dark);
        QCOMPARE(read->flat, written.flat);
        QCOMPARE(read->gains, written.gains);
        QCOMPARE(read->settings.IntegrationTime, settings.IntegrationTime);
        QCOMPARE(read->settings.GainStep, settings.GainStep);
        QCOMPARE(read->settings.Offset, settings.Offset);
        QCOMPARE(read->settings.Camera.Serial, settings.Camera.Serial);
        QCOMPARE(read->taken, written.taken);
    }

    void otherCalibrationsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("reason");
        const QByteArray good = CalibrationCsv(Calibration());
        // Works on a copy, so each row differs from the good file in its own change alone.
        const auto replaced = [&good](const QByteArray &from, const QByteArray &to) { return QByteArray(good).replace(from, to); };
        QTest::newRow("a frame") << FrameCsv(Facts(), Rising(1)) << "no \"pixel,dark,flat,gain\" line";
        QTest::newRow("a pixel short") << good.left(good.lastIndexOf("101,")) << "holds 101 pixels";
        QTest::newRow("no gain fact") << replaced("# gain: step 3 (1.07)\n", "") << "no \"# gain:\" line";
        QTest::newRow("a gain fact not as written") << replaced("# gain: step 3 (1.07)", "# gain: 3") << "\"# gain:\" line is not as linescope writes it";
        QTest::newRow("an offset not as written") << replaced("# offset: -5", "# offset: minus 5") << "\"# offset:\" line";
        // Cuts out pixel 7's row without its newlines. With the newline before it at p and the one
        // after it at q, the row starts at p + 1 and is q - p - 1 long.
        const QByteArray row7 = good.mid(good.indexOf("\n7,") + 1, good.indexOf('\n', good.indexOf("\n7,") + 1) - good.indexOf("\n7,") - 1);
        const QList<QByteArray> fields = row7.split(',');
        const auto withRow7 = [&](const QByteArray &row) { return replaced("\n" + row7 + "\n", "\n" + row + "\n"); };
        QTest::newRow("a field missing") << withRow7(fields[0] + ',' + fields[1] + ',' + fields[2]) << "line 19 is not \"7,dark,flat,gain\"";
        QTest::newRow("a dark past 255") << withRow7("7,256," + fields[2] + ',' + fields[3]) << "line 19";
        QTest::newRow("a gain with an exponent") << withRow7(fields[0] + ',' + fields[1] + ',' + fields[2] + ",1e0") << "line 19";
        // 1.5 lies within the 0.5 to 2 allowed for a gain, so only working it out again, to just
        // under 1, finds the change.
        QTest::newRow("a gain changed by hand") << withRow7(fields[0] + ',' + fields[1] + ',' + fields[2] + ",1.5")
                                                << "the gain of pixel 7 is not the one its dark and flat give";
        // 12 less a dark of about 8.03 leaves some 4 counts, under the 10 a flat needs. The row's
        // old gain no longer fits either, but the reason has to name the darkness.
        QTest::newRow("a flat that cannot serve") << withRow7("7," + fields[1] + ",12," + fields[3]) << "pixel 7 too dark";
        // This row lacks its commas too; the NUL is the reason that must be told.
        QTest::newRow("a NUL") << withRow7(QByteArray("7\0", 2) + fields[1]) << "line 19 holds a NUL byte: it is not a calibration";
    }
    void otherCalibrationsAreRefused()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!ReadCalibrationCsv(csv, why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestFrameFile)
#include "test_framefile.moc"
