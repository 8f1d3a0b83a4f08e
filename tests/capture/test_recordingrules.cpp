// What the capture tools decide about a recording, without a window or a
// camera: whether it may start, the file's name, the size the free-space
// check expects, and what is said once it ended.
#include "capture/recordingrules.h"

#include <QTest>

class TestRecordingRules : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void chosenPath_data();
    void chosenPath();
    void expectedSize_data();
    void expectedSize();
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
    QTest::newRow("may start") << false << true << "/tmp/a.CSV" << "";
    QTest::newRow("one already running, before all else") << true << false << "/tmp/a.txt" << "A recording is already running.";
    QTest::newRow("no camera open") << false << false << "/tmp/a.raw"
                                    << "No camera is open: open one first, and its lines will be recorded.";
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

void TestRecordingRules::chosenPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("chosen");
    for (const RecordFormat &format : RecordFormats())
        QTest::addRow("no extension, %s chosen", format.suffix) << "/d/lines" << format.filter << QString("/d/lines.") + format.suffix;
    QTest::newRow("a known one stays, whatever was chosen") << "/d/lines.PNG" << "CSV (*.csv)" << "/d/lines.PNG";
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
    const uint64_t csvLine = FormatOfPath("a.csv")->bytesPerLine;
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("lines");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<quint64>("expected"); // at 10 000 lines a second
    QTest::newRow("raw, 1 000 lines") << "a.raw" << quint64(1000) << quint64(0) << quint64(102000);
    QTest::newRow("png, a minute") << "a.png" << quint64(0) << quint64(60) << quint64(61200000);
    QTest::newRow("csv, the smaller of the two limits") << "a.csv" << quint64(5000) << quint64(60) << quint64(5000 * csvLine);
    QTest::newRow("csv, the time the smaller") << "a.csv" << quint64(100000) << quint64(2) << quint64(20000 * csvLine);
    QTest::newRow("raw without a limit: ten minutes") << "a.raw" << quint64(0) << quint64(0) << quint64(612000000);
    QTest::newRow("a name no format takes") << "a.txt" << quint64(1000) << quint64(0) << quint64(0);
}

void TestRecordingRules::expectedSize()
{
    QFETCH(QString, name);
    QFETCH(quint64, lines);
    QFETCH(quint64, seconds);
    QFETCH(quint64, expected);
    QCOMPARE(ExpectedRecordingBytes(name, {.lines = lines, .seconds = seconds}, 10000), uint64_t(expected));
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
    QTest::newRow("the reader ended") << int(RecordingResult::Stopped) << ReaderEndedWhy << 0ull << true
                                      << "Recorded 12\u2009345 lines, 7 lost (the camera was closed)" << "";
    QTest::newRow("the window closed") << int(RecordingResult::Stopped) << WindowClosedWhy << 0ull << true
                                       << "Recorded 12\u2009345 lines, 7 lost (the window was closed)" << "";
    // What the recording tells of itself comes before what the program asked.
    QTest::newRow("a limit") << int(RecordingResult::LimitReached) << ReaderEndedWhy << 0ull << true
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

QTEST_GUILESS_MAIN(TestRecordingRules)
#include "test_recordingrules.moc"
