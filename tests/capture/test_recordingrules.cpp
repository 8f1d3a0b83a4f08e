// What the capture tools decide about a recording, without a window or a
// camera: whether it may start, the file's name, the folder it goes into,
// the size the free-space check expects and how it is said, the numbers
// the limits dialog takes, and what is said once it ended.
#include "capture/recordingrules.h"

#include "core/texts.h"
#include "smallfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestRecordingRules : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void folderRefusals_data();
    void folderRefusals();
    void readOnlyDiskIsNamedBeforeTheFiles();
    void chosenPath_data();
    void chosenPath();
    void expectedSize_data();
    void expectedSize();
    void expectedText_data();
    void expectedText();
    void freeSpaceQuestion_data();
    void freeSpaceQuestion();
    void typedNumbers_data();
    void typedNumbers();
    void mostLines_data();
    void mostLines();
    void endText_data();
    void endText();
};

void TestRecordingRules::refusals_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("readerRunning");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");
    // The capitals in .CSV show that the extension's case does not matter; an empty text stands
    // for no refusal.
    QTest::newRow("may start") << false << true << "/tmp/a.CSV" << "";
    // All three inputs would be refused here, with no reader and a .txt name too, so the row
    // passes only when the running recording is answered first.
    QTest::newRow("one already running, before all else") << true << false << "/tmp/a.txt" << "A recording is already running.";
    QTest::newRow("no camera open") << false << false << "/tmp/a.raw"
                                    << "No camera is open: open one first, and its lines will be recorded.";
    // The refusal names the file without its folder: /tmp/lines.txt is told as lines.txt.
    QTest::newRow("an unknown extension") << false << true << "/tmp/lines.txt"
                                          << "Recordings are .raw, .csv, .png or .tiff files: lines.txt";
    QTest::newRow("no extension") << false << true << "/tmp/lines" << "Recordings are .raw, .csv, .png or .tiff files: lines";
}

void TestRecordingRules::refusals()
{
    QFETCH(bool, running);
    QFETCH(bool, readerRunning);
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QCOMPARE(RecordingRefusal(running, readerRunning, path), refusal);
}

// Named as what is wrong with the folder, before any file in it is looked
// at. Kinds: "missing", "missing above", "a file", "fine".
void TestRecordingRules::folderRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // FOLDER stands for the folder's path
    QTest::newRow("a missing folder") << "missing" << "The folder \"FOLDER\" is missing.";
    QTest::newRow("a folder missing above it") << "missing above" << "The folder \"FOLDER\" is missing.";
    QTest::newRow("a file where the folder should be") << "a file" << "\"FOLDER\" is no folder.";
    QTest::newRow("a folder that takes files") << "fine" << "";
}

void TestRecordingRules::folderRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QString folder = dir.path();
    if (kind == "missing")
        folder = dir.filePath("gone");
    else if (kind == "missing above")
        folder = dir.filePath("gone/deeper");
    else if (kind == "a file") {
        folder = dir.filePath("plain");
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = folder + "/r.raw";
    QCOMPARE(RecordingFolderRefusal(path), QString(refusal).replace("FOLDER", folder));
    // The whole check says the same, before the name's.
    QCOMPARE(RecordingRefusal(false, true, folder + "/r.txt"),
             refusal.isEmpty() ? QString("Recordings are .raw, .csv, .png or .tiff files: r.txt")
                               : QString(refusal).replace("FOLDER", folder));
}

void TestRecordingRules::readOnlyDiskIsNamedBeforeTheFiles()
{
    const SmallFileSystem disk(SmallFileSystem::ReadOnly);
    if (!disk.Why().isEmpty())
        QSKIP(qPrintable(disk.Why()));
    const QString refusal = "The folder \"" + disk.Path() + "\" is read-only: its disk is mounted read-only.";
    QCOMPARE(RecordingFolderRefusal(disk.File("r.raw")), refusal);
    QCOMPARE(RecordingRefusal(false, true, disk.File("r.tiff")), refusal);
}

void TestRecordingRules::chosenPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("chosen");
    // One row for each format in the table, so a new format is tested without an edit here. The
    // suffix carries no dot, which is why the expected path adds it.
    for (const RecordFormat &format : RecordFormats())
        QTest::addRow("no extension, %s chosen", format.suffix) << "/d/lines" << format.filter << QString("/d/lines.") + format.suffix;
    // The extension already typed wins over the chosen filter, and its capitals are left as they
    // are.
    QTest::newRow("a known one stays, whatever was chosen") << "/d/lines.PNG" << "CSV (*.csv)" << "/d/lines.PNG";
    // .txt is not replaced: the chosen format's suffix goes after it, so the typed name stays
    // whole.
    QTest::newRow("an unknown one is kept and added to") << "/d/lines.txt" << "CSV (*.csv)" << "/d/lines.txt.csv";
    QTest::newRow("no entry: the first") << "/d/lines" << "" << "/d/lines.raw";
}

void TestRecordingRules::chosenPath()
{
    QFETCH(QString, path);
    QFETCH(QString, filter);
    QFETCH(QString, chosen);
    QCOMPARE(ChosenRecordingPath(path, filter), chosen);
}

void TestRecordingRules::expectedSize_data()
{
    // Taken from the format's own entry, so the csv rows check which limit wins and not how wide a
    // csv line is.
    const uint64_t csvLine = FormatOfPath("a.csv")->bytesPerLine;
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("lines");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<quint64>("expected"); // at 10 000 lines a second
    // 1000 lines at 102 bytes give 102 000. A zero limit means that limit is not set.
    QTest::newRow("raw, 1 000 lines") << "a.raw" << quint64(1000) << quint64(0) << quint64(102000);
    // 60 s at 10 000 lines a second are 600 000 lines, and at 102 bytes each that is 61 200 000:
    // png is reckoned at the size of raw, with nothing taken off for compression.
    QTest::newRow("png, a minute") << "a.png" << quint64(0) << quint64(60) << quint64(61200000);
    // A minute would allow 600 000 lines, so the 5000 decide.
    QTest::newRow("csv, the smaller of the two limits") << "a.csv" << quint64(5000) << quint64(60) << quint64(5000 * csvLine);
    // Two seconds allow 20 000 lines, fewer than the 100 000 asked for.
    QTest::newRow("csv, the time the smaller") << "a.csv" << quint64(100000) << quint64(2) << quint64(20000 * csvLine);
    // With neither limit set, 600 s are assumed: 600 × 10 000 × 102 = 612 000 000.
    QTest::newRow("raw without a limit: ten minutes") << "a.raw" << quint64(0) << quint64(0) << quint64(612000000);
    QTest::newRow("a name no format takes") << "a.txt" << quint64(1000) << quint64(0) << quint64(0);
}

void TestRecordingRules::expectedSize()
{
    QFETCH(QString, name);
    QFETCH(quint64, lines);
    QFETCH(quint64, seconds);
    QFETCH(quint64, expected);
    // quint64 and uint64_t may be different types of the same width, and QCOMPARE wants one type
    // on both sides, hence the cast.
    QCOMPARE(ExpectedRecordingBytes(name, {.lines = lines, .seconds = seconds}, 10000), uint64_t(expected));
}

// What the limits dialog says as the numbers change, in binary units.
void TestRecordingRules::expectedText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("lines");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<quint64>("rate");
    QTest::addColumn<QString>("text");
    const QString k = "10\u2009000 lines a second";
    QTest::newRow("raw without a limit") << "a.raw" << 0ull << 0ull << 10000ull
                                         << "Without a limit, ten minutes at " + k + " would take 584 MiB.";
    QTest::newRow("csv without a limit") << "a.csv" << 0ull << 0ull << 10000ull
                                         << "Without a limit, ten minutes at " + k + " would take "
                                                + BinarySizeText(6000000 * FormatOfPath("a.csv")->bytesPerLine) + ".";
    QTest::newRow("without a limit or lines") << "a.raw" << 0ull << 0ull << 0ull
                                              << "Without a limit it grows by 102 bytes a line; no lines come now to tell how fast.";
    // Past 32 bits: 36.72 GB.
    QTest::newRow("ten hours at 10 000 a second") << "a.raw" << 0ull << 36000ull << 10000ull
                                                  << "Expected: 360\u2009000\u2009000 lines, 34.2 GiB, about 10:00:00 at " + k + ".";
    QTest::newRow("half a second rounds up") << "a.raw" << 5000ull << 0ull << 10000ull
                                             << "Expected: 5\u2009000 lines, 498 KiB, about 0:00:01 at " + k + ".";
    QTest::newRow("the lines come first") << "a.raw" << 1000ull << 60ull << 100ull
                                          << "Expected: 1\u2009000 lines, 99.6 KiB, about 0:00:10 at 100 lines a second.";
    QTest::newRow("one line") << "a.raw" << 1ull << 0ull << 1ull
                              << "Expected: 1 line, 102 bytes, about 0:00:01 at 1 line a second.";
    QTest::newRow("lines, and none come") << "a.raw" << 1000ull << 0ull << 0ull
                                          << "Expected: 1\u2009000 lines, 99.6 KiB; no lines come now to tell how long.";
    QTest::newRow("a time, and none come") << "a.raw" << 0ull << 90ull << 0ull
                                           << "At most 0:01:30; no lines come now to tell its size (102 bytes a line).";
    QTest::newRow("a name no format takes") << "a.txt" << 0ull << 0ull << 10000ull << "";
}

void TestRecordingRules::expectedText()
{
    QFETCH(QString, name);
    QFETCH(quint64, lines);
    QFETCH(quint64, seconds);
    QFETCH(quint64, rate);
    QFETCH(QString, text);
    QCOMPARE(ExpectedRecordingText(name, {.lines = lines, .seconds = seconds}, rate), text);
}

void TestRecordingRules::freeSpaceQuestion_data()
{
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<QString>("question");
    QTest::newRow("ten hours on a 10 GiB disk, past 32 bits")
        << 36000ull << (10ull << 30)
        << "The recording is expected to reach 34.2 GiB, and 10.0 GiB are free on /d. Record all the same?";
    QTest::newRow("it fits to the byte") << 36000ull << 36720000000ull << "";
    QTest::newRow("without a limit, the assumption said")
        << 0ull << 612000000ull - 1
        << "The recording has no limit: without a limit, ten minutes at 10\u2009000 lines a second would take 584 MiB, "
           "and 584 MiB are free on /d. Record all the same?";
}

void TestRecordingRules::freeSpaceQuestion()
{
    QFETCH(quint64, seconds);
    QFETCH(quint64, freeBytes);
    QFETCH(QString, question);
    QCOMPARE(FreeSpaceQuestion("a.raw", {.seconds = seconds}, 10000, freeBytes, "/d"), question);
}

void TestRecordingRules::typedNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("refusal");
    const QString range = "from 1 to 604\u2009800 seconds.";
    QTest::newRow("a number") << "5000" << 5000ull << "";
    QTest::newRow("grouped as shown") << "5\u2009000" << 5000ull << "";
    QTest::newRow("with blanks") << " 60 0 " << 600ull << "";
    QTest::newRow("the least") << "1" << 1ull << "";
    QTest::newRow("the most") << "604800" << 604800ull << "";
    QTest::newRow("0 is refused, never made 100000") << "0" << 0ull << "\"0\" is too few seconds: " + range;
    QTest::newRow("one past the most") << "604801" << 0ull << "\"604801\" is too many seconds: " + range;
    QTest::newRow("past 64 bits") << "99999999999999999999999" << 0ull
                                  << "\"99999999999999999999999\" is too many seconds: " + range;
    QTest::newRow("negative") << "-5" << 0ull << "\"-5\" is no whole number of seconds.";
    QTest::newRow("a fraction") << "1.5" << 0ull << "\"1.5\" is no whole number of seconds.";
    QTest::newRow("letters") << "ten" << 0ull << "\"ten\" is no whole number of seconds.";
    QTest::newRow("nothing") << "" << 0ull << "Type a number of seconds, " + range;
}

void TestRecordingRules::typedNumbers()
{
    QFETCH(QString, typed);
    QFETCH(quint64, value);
    QFETCH(QString, refusal);
    const TypedNumber number = ReadTypedNumber(typed, 1, MostLimitSeconds, "seconds");
    QCOMPARE(number.refusal, refusal);
    if (refusal.isEmpty())
        QCOMPARE(number.value, uint64_t(value));
}

// The bound decides TIFF's offsets: it may be too high, never too low.
void TestRecordingRules::mostLines_data()
{
    QTest::addColumn<quint64>("lines");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<quint64>("most"); // 0: no bound
    // What waits in the library's pipe at the start comes on top of the time's.
    const quint64 pipe = LibraryPipeBytes / LineBytes;
    QTest::newRow("no limit") << quint64(0) << quint64(0) << quint64(0);
    QTest::newRow("lines") << quint64(5000) << quint64(0) << quint64(5000);
    QTest::newRow("seconds, at a line a microsecond, and a full pipe") << quint64(0) << quint64(3) << 3000000 + pipe;
    QTest::newRow("lines the smaller") << quint64(5000) << quint64(3) << quint64(5000);
    QTest::newRow("seconds the smaller") << quint64(9000000) << quint64(3) << 3000000 + pipe;
    QTest::newRow("lines within the pipe's share") << 3000000 + pipe - 1 << quint64(3) << 3000000 + pipe - 1;
}

void TestRecordingRules::mostLines()
{
    QFETCH(quint64, lines);
    QFETCH(quint64, seconds);
    QFETCH(quint64, most);
    QCOMPARE(MostRecordedLines({.lines = lines, .seconds = seconds}), uint64_t(most));
}

void TestRecordingRules::endText_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<QString>("why");
    QTest::addColumn<quint64>("pipeRanFull");
    QTest::addColumn<bool>("filesKept");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure"); // what the user is told of a fault
    const QString keptText = "The recording stopped: a.raw: No space left on device.\n"
                             "Lines from 12\u2009345 on are not in the files; what was written before stays readable.";
    QTest::newRow("the user stopped it") << int(RecordingResult::Stopped) << "" << 0ull << true
                                         << "Recorded 12\u2009345 lines, 7 lost" << "";
    QTest::newRow("the reader ended") << int(RecordingResult::Stopped) << CameraClosedWhy << 0ull << true
                                      << "Recorded 12\u2009345 lines, 7 lost (the camera was closed)" << "";
    QTest::newRow("the window closed") << int(RecordingResult::Stopped) << WindowClosedWhy << 0ull << true
                                       << "Recorded 12\u2009345 lines, 7 lost (the window was closed)" << "";
    // What the recording tells of itself comes before what the program asked.
    QTest::newRow("a limit") << int(RecordingResult::LimitReached) << CameraClosedWhy << 0ull << true
                             << "Recorded 12\u2009345 lines, 7 lost (limit reached)" << "";
    QTest::newRow("a fault") << int(RecordingResult::Failed) << WindowClosedWhy << 0ull << true
                             << "Recorded 12\u2009345 lines, 7 lost (stopped by a fault)" << keptText;
    // Lines the library dropped are in no count, but said.
    QTest::newRow("the pipe ran full once") << int(RecordingResult::Stopped) << "" << 1ull << true
                                            << "Recorded 12\u2009345 lines, 7 lost; the camera library's pipe ran full "
                                               "1 time: lines may be missing there"
                                            << "";
    QTest::newRow("the pipe ran full, a fault") << int(RecordingResult::Failed) << "" << 3ull << true
                                                << "Recorded 12\u2009345 lines, 7 lost (stopped by a fault); the camera "
                                                   "library's pipe ran full 3 times: lines may be missing there"
                                                << keptText;
    // No promise that is not kept.
    QTest::newRow("the files removed") << int(RecordingResult::Failed) << "" << 0ull << false
                                       << "Recorded 12\u2009345 lines, 7 lost (stopped by a fault)"
                                       << "The recording stopped: a.raw: No space left on device.\n"
                                          "The lines recorded are gone with the files.";
}

void TestRecordingRules::endText()
{
    QFETCH(int, ending);
    QFETCH(QString, why);
    QFETCH(quint64, pipeRanFull);
    QFETCH(bool, filesKept);
    QFETCH(QString, text);
    QFETCH(QString, failure);
    RecordingResult result;
    result.ending = RecordingResult::Ending(ending);
    result.recorded = 12345;
    result.lost = 7;
    result.error = "a.raw: No space left on device";
    result.firstUnsaved = 12345;
    result.pipeRanFull = pipeRanFull;
    result.filesKept = filesKept;
    result.why = why;
    QCOMPARE(RecordingEndText(result), text);
    if (result.ending == RecordingResult::Failed)
        QCOMPARE(RecordingFailureText(result), failure);
}

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below it
// is required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecordingRules)
#include "test_recordingrules.moc"
