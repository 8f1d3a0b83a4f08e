// Recordings of the stand-in's test pattern at its fastest line rate, read
// back: every line there, whole and in order, in each format; and on a
// file system that fills up, what was written before stays readable.
#include "core/frametap.h"
#include "capture/recorder.h"
#include "recordingcheck.h"
#include "smallfs.h"
#include "systemtest.h"

#include <QStorageInfo>
#include <QTemporaryDir>

#include <optional>

namespace {

// The reader's lines into a line buffer, as the program's capture does.
class LinesTap : public FrameTap
{
public:
    void FrameTaken(const uint8_t *frame, uint64_t takenMicros) override { lines.Push(frame, takenMicros); }
    LineBuffer lines;
};

// Outlives every reader, as taps must.
LinesTap &Tap()
{
    static LinesTap tap;
    return tap;
}

// Streaming 10 000 lines a second.
void StreamFastest()
{
    STEP(EnumerateAndStart());
    Form1->ed_exptime->setText("100");
    QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
    STEP(ExpectFrames(2));
}

const RecordingMetadata Metadata = {{"camera", "stand-in"}, {"integration", "100 us"}};

// Records into path until the recording ends by itself, in PNG parts or
// TIFF pages of rows; its result.
std::optional<RecordingResult> Record(const QString &path, Recorder::Limits limits, int rows = 65535)
{
    Recorder recorder(Tap().lines, MakeFormatWriter(path, {.partRows = rows, .pageLines = rows}), limits);
    QSignalSpy ended(&recorder, &Recorder::Ended);
    const QString refused = recorder.Start(Metadata, MonotonicMicros());
    if (!refused.isEmpty()) {
        qWarning("not started: %s", qPrintable(refused));
        return std::nullopt;
    }
    if (!ended.wait(PatienceMs * 3))
        return std::nullopt;
    return ended.at(0).at(0).value<RecordingResult>();
}

// Fills the file system but for about `room` bytes.
bool FillAllBut(const QString &dir, qint64 room)
{
    QFile filler(dir + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const qint64 fill = QStorageInfo(dir).bytesAvailable() - room;
    const QByteArray block(4096, 'x');
    for (qint64 done = 0; done + block.size() <= fill; done += block.size())
        if (filler.write(block) != block.size())
            return false;
    return filler.flush();
}

} // namespace

class SystemRecording : public QObject
{
    Q_OBJECT

    PatternProgram m_program;

private slots:
    void init()
    {
        m_program.Start();
        ReaderTaps.Attach(FrameTaps::Lines, &Tap());
    }
    void cleanup() { m_program.End(); }

    void everyLineReadsBack_data();
    void everyLineReadsBack();
    void timeLimitEndsIt();
    void fullFileSystemKeepsWhatWasWritten_data();
    void fullFileSystemKeepsWhatWasWritten();
};

void SystemRecording::everyLineReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("parts"); // rows in each PNG part or TIFF page
    QTest::newRow("raw") << "scan.raw" << QList<int>();
    QTest::newRow("csv") << "scan.csv" << QList<int>();
    QTest::newRow("png in parts") << "scan.png" << QList<int>{10000, 10000, 5000};
    QTest::newRow("tiff in pages") << "scan.tiff" << QList<int>{10000, 10000, 5000};
}

void SystemRecording::everyLineReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, parts);
    constexpr uint64_t Lines = 25000;
    STEP(StreamFastest());
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const auto result = Record(path, {.lines = Lines}, 10000);
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::LimitReached);
    QCOMPARE(result->recorded, Lines);
    QCOMPARE(result->lost, 0u);
    QCOMPARE(result->taken, Lines);

    const ReadBack back = ReadRecording(path);
    STEP(ExpectUnbrokenPattern(back, Lines));
    QVERIFY2(back.comments.contains(name.endsWith(".png") || name.endsWith(".tiff") ? "camera: stand-in" : QString("%1camera: stand-in").arg(name.endsWith(".csv") ? "# " : "")),
             qPrintable(back.comments.join('\n')));
    if (name.endsWith(".raw")) {
        QVERIFY(back.comments.contains("lines: 25000"));
        QVERIFY(back.comments.filter(QRegularExpression("^lost: 0 ")).size() == 1);
    }
    if (name.endsWith(".csv")) {
        QVERIFY(back.comments.filter("not the time the line was exposed").size() == 1);
        // 25 000 lines at 10 000 a second: the times span about 2.5 s.
        QVERIFY2(back.micros.back() - back.micros.front() > 2000000, qPrintable(QString::number(back.micros.back())));
    }
    if (!parts.isEmpty()) {
        QList<int> heights;
        name.endsWith(".png") ? ReadPngParts(path, &heights) : ReadTiffPages(path, &heights);
        QCOMPARE(heights, parts);
    }
}

// Half a second of the camera's lines comes at once, and then none: all
// of them are in, and the recording's own second ends it.
void SystemRecording::timeLimitEndsIt()
{
    STEP(m_program.RestartOnManualClocks());
    // A program made again starts with no tap.
    ReaderTaps.Attach(FrameTaps::Lines, &Tap());
    QTemporaryDir dir;
    Recorder recorder(Tap().lines, MakeFormatWriter(dir.filePath("scan.raw")), {.seconds = 1});
    QSignalSpy ended(&recorder, &Recorder::Ended);
    QCOMPARE(recorder.Start(Metadata, MonotonicMicros()), QString());
    const uint64_t before = vxsim_read_counters().produced;
    vxsim_advance_clock(500ms);
    const uint64_t lines = vxsim_read_counters().produced - before;
    QVERIFY2(lines >= 4900, qPrintable(QString::number(lines)));

    QVERIFY(ended.wait(PatienceMs));
    const auto result = ended.at(0).at(0).value<RecordingResult>();
    QCOMPARE(result.ending, RecordingResult::LimitReached);
    QCOMPARE(result.lost, 0u);
    QCOMPARE(result.recorded, lines);
    QCOMPARE(result.taken, lines);
    STEP(ExpectUnbrokenPattern(ReadRaw(dir.filePath("scan.raw")), lines));
}

void SystemRecording::fullFileSystemKeepsWhatWasWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<int>("partRows");
    QTest::newRow("raw") << "scan.raw" << qint64(300000) << 0;
    QTest::newRow("csv") << "scan.csv" << qint64(300000) << 0;
    QTest::newRow("png") << "scan.png" << qint64(500000) << 1000;
    QTest::newRow("tiff") << "scan.tiff" << qint64(500000) << 1000;
}

void SystemRecording::fullFileSystemKeepsWhatWasWritten()
{
    QFETCH(QString, name);
    QFETCH(qint64, room);
    QFETCH(int, partRows);
    const SmallFileSystem small(SmallFileSystem::Writable, "1m");
    if (!small.Why().isEmpty())
        QSKIP(qPrintable(small.Why()));
    QVERIFY(FillAllBut(small.Path(), room));
    STEP(StreamFastest());
    const QString path = small.File(name);
    const auto result = Record(path, {}, partRows ? partRows : 65535);
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::Failed);
    QVERIFY2(result->error.contains("No space left on device"), qPrintable(result->error));
    QVERIFY2(result->recorded > 0, "nothing was written before the file system was full");
    QCOMPARE(result->lost, 0u);
    // Nothing lost before the fault: the first line missing is the one
    // after the last in the files.
    QCOMPARE(result->firstUnsaved, result->recorded);
    STEP(ExpectUnbrokenPattern(ReadRecording(path), result->recorded));
    if (name.endsWith(".png")) {
        // Only whole parts: no half-written file under any name.
        const QStringList files = QDir(small.Path()).entryList(QDir::Files);
        QCOMPARE(files.filter(QRegularExpression("^scan-\\d{4}\\.png$")).size(), int(result->recorded / partRows));
        QCOMPARE(files.size(), int(result->recorded / partRows) + 2); // and the filler and the sidecar
        // Its end facts went over the room kept for them.
        QFile sidecar(path + ".txt");
        QVERIFY(sidecar.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(sidecar.readAll());
        QVERIFY2(text.contains(QString("\nlines: %1\n").arg(result->recorded)), qPrintable(text));
        QVERIFY2(text.contains("\nended by: a fault: "), qPrintable(text));
    }
}

QTEST_MAIN(SystemRecording)
#include "tst_system_recording.moc"
