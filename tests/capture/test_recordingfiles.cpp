// What a recording does to the files there are: each format's writer on
// its own and under the recorder, fed by hand, in the test's folder and on
// small file systems, against device nodes, FIFOs and sockets, earlier
// recordings, full disks, removed folders and odd names; after each, what
// is on the disk.
#include "filekinds.h"
#include "readback.h"
#include "smallfs.h"
#include "capture/recorder.h"
#include "capture/recordingrules.h"
#include "core/frametap.h"
#include "core/regularfile.h"
#include "core/texts.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>

namespace {

// The name the next renames onto fail, as onto a busy mount point, and how
// many of them.
QByteArray RenameRefusedOnto;
int RenameRefusals = 0;
// Second links refused, as on a file system without them.
bool LinksRefused = false;

} // namespace

// Every rename and link of the program's files comes here first.
extern "C" int rename(const char *from, const char *to) noexcept
{
    if (RenameRefusals > 0 && RenameRefusedOnto == to) {
        --RenameRefusals;
        errno = EBUSY;
        return -1;
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int link(const char *from, const char *to) noexcept
{
    if (LinksRefused) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace {

constexpr int PatienceMs = 20000;
const RecordingMetadata Metadata = {{"camera", "by hand"}};

std::vector<uint8_t> Line(uint64_t number)
{
    std::vector<uint8_t> line(LineBytes);
    for (std::size_t p = 0; p < LineBytes; ++p)
        line[p] = uint8_t(number * 3 + p);
    return line;
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The next renames onto name refused, times of them, and second links
// refused unless links; all allowed again once what it gives goes.
[[nodiscard]] auto RefuseRenames(const QString &name, int times, bool links)
{
    RenameRefusedOnto = QFile::encodeName(name);
    RenameRefusals = times;
    LinksRefused = !links;
    return qScopeGuard([] {
        RenameRefusals = 0;
        LinksRefused = false;
    });
}

void Put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

qint64 SizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// A recording of a real format writer, lines pushed by hand; rows are a
// PNG part's or a TIFF page's.
struct Recording {
    explicit Recording(const QString &path, int rows = 0, Recorder::Limits limits = {})
        : recorder(buffer, MakeFormatWriter(path, Shape(rows)), limits), ended(&recorder, &Recorder::Ended)
    {}
    static WriterShape Shape(int rows)
    {
        return rows ? WriterShape{.partRows = rows, .pageLines = rows} : WriterShape{};
    }
    QString Start() { return recorder.Start(Metadata, MonotonicMicros()); }
    void Push(uint64_t count)
    {
        for (uint64_t end = pushed + count; pushed < end; ++pushed)
            buffer.Push(Line(pushed).data(), MonotonicMicros());
    }
    // The lines pushed so far handed to the writer.
    bool AwaitTaken() { return QTest::qWaitFor([this] { return recorder.Recorded() == pushed; }, PatienceMs); }
    std::optional<RecordingResult> Result()
    {
        if (ended.isEmpty() && !ended.wait(PatienceMs))
            return std::nullopt;
        return ended.at(0).at(0).value<RecordingResult>();
    }

    LineBuffer buffer;
    Recorder recorder;
    QSignalSpy ended;
    uint64_t pushed = 0;
};

// The raw lines in a file are lines 0, 1, ... whole.
void ExpectRawLines(const QString &path, uint64_t count)
{
    const QByteArray bytes = Contents(path);
    QCOMPARE(uint64_t(bytes.size()), count * LineBytes);
    for (uint64_t n = 0; n < count; ++n) {
        const std::vector<uint8_t> line = Line(n);
        QVERIFY(std::equal(line.begin(), line.end(), reinterpret_cast<const uint8_t *>(bytes.constData()) + n * LineBytes));
    }
}

// The pages of a TIFF file hold lines 0, 1, ... whole; how many.
uint64_t WholeTiffLines(const QString &path, QString &problem)
{
    const ReadBack back = ReadTiffPages(path);
    problem = back.problem;
    for (uint64_t n = 0; n < back.lines.size(); ++n)
        if (back.lines[n] != Line(n)) {
            problem = "page row " + QString::number(n) + " is not line " + QString::number(n);
            return n;
        }
    return back.lines.size();
}

// Rows of a CSV file that hold lines, and whether each is whole: numbered
// on from 0 with every count right.
uint64_t WholeCsvRows(const QString &path, QString &problem)
{
    const QByteArray bytes = Contents(path);
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        problem = "the last row is cut";
    uint64_t rows = 0;
    for (const QByteArray &row : bytes.split('\n')) {
        if (row.isEmpty() || row.startsWith('#') || row.startsWith("line,"))
            continue;
        const QList<QByteArray> fields = row.split(',');
        if (fields.size() != 2 + int(LineBytes) || fields[0].toULongLong() != rows) {
            problem = "row " + QString::number(rows) + " is not line " + QString::number(rows) + ": " + row.left(40);
            return rows;
        }
        const std::vector<uint8_t> line = Line(rows);
        for (std::size_t p = 0; p < LineBytes; ++p)
            if (fields[2 + int(p)].toUInt() != line[p])
                problem = "row " + QString::number(rows) + " has a wrong count";
        ++rows;
    }
    return rows;
}

} // namespace

class TestRecordingFiles : public QObject
{
    Q_OBJECT

private slots:
    void filesOfOtherKindsRefused_data();
    void filesOfOtherKindsRefused();
    void twoNamesOfOneFileRefused_data();
    void twoNamesOfOneFileRefused();
    void earlierRecordingNamedAndReplaced_data();
    void earlierRecordingNamedAndReplaced();
    void refusedStartKeepsOldFiles_data();
    void refusedStartKeepsOldFiles();
    void failedPlacingLeavesTheEarlierRecordingWhole_data();
    void failedPlacingLeavesTheEarlierRecordingWhole();
    void namesOfOneFileGetItBack_data();
    void namesOfOneFileGetItBack();
    void earlierFileNotPutBackIsNamed();
    void bytesWrittenAsOnTheDisk_data();
    void bytesWrittenAsOnTheDisk();
    void longNames_data();
    void longNames();
    void controlCharactersEscaped();
    void replacedFileKeepsMode_data();
    void replacedFileKeepsMode();
    void linkedFileReplacedWhereItIs_data();
    void linkedFileReplacedWhereItIs();
    void readOnlyFolderRefusesPng();
    void removedFolderSaysLinesAreGone_data();
    void removedFolderSaysLinesAreGone();
    void fullDiskByAnotherWriter_data();
    void fullDiskByAnotherWriter();
    void endFactsInEveryFormat_data();
    void endFactsInEveryFormat();
    void killedLosesAtMostASecond_data();
    void killedLosesAtMostASecond();
};

void TestRecordingFiles::filesOfOtherKindsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target"); // the recording's name
    QTest::addColumn<QString>("odd"); // the name that is no regular file
    QTest::addColumn<bool>("link");       // odd is a link to the node
    QTest::addColumn<bool>("reader");     // a FIFO with a reader
    const struct {
        const char *target, *odd;
    } places[] = {{"rec.raw", "rec.raw"}, {"rec.raw", "rec.raw.txt"}, {"rec.csv", "rec.csv"},
                  {"rec.png", "rec-0002.png"}, {"rec.png", "rec.png.txt"}, {"rec.tiff", "rec.tiff"},
                  {"rec.tiff", "rec.tiff.txt"}, {"rec.csv", "rec.calibration.csv"}};
    for (const char *kind : {"character device", "block device", "FIFO", "socket", "folder"})
        for (const auto &place : places)
            for (bool link : {false, true})
                QTest::addRow("%s as %s%s", kind, place.odd, link ? ", through a link" : "")
                    << kind << place.target << place.odd << link << false;
    QTest::newRow("FIFO with a reader as rec.raw") << "FIFO" << "rec.raw" << "rec.raw" << false << true;
    QTest::newRow("FIFO with a reader as rec.csv") << "FIFO" << "rec.csv" << "rec.csv" << false << true;
    QTest::newRow("FIFO with a reader as rec.tiff") << "FIFO" << "rec.tiff" << "rec.tiff" << false << true;
}

// Refused before anything is opened, naming the file; every node stays.
// The calibration in use goes beside the recording, as rec.calibration.csv.
void TestRecordingFiles::filesOfOtherKindsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QFETCH(QString, odd);
    QFETCH(bool, link);
    QFETCH(bool, reader);
    QTemporaryDir dir;
    const QString node = link ? dir.filePath("node") : dir.filePath(odd);
    if (const QString why = filekinds::Make(kind, node); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (link)
        QVERIFY(QFile::link(node, dir.filePath(odd)));
    const int readerFd = reader ? ::open(QFile::encodeName(node), O_RDONLY | O_NONBLOCK) : -1;
    const QStringList before = filekinds::State(dir.path());

    const QString path = dir.filePath(target);
    const QStringList besides{dir.filePath("rec.calibration.csv")};
    QVERIFY(ExistingRecordingFiles(path, besides).contains(dir.filePath(odd)));
    const QString refused = RecordingRefusal(false, true, path, besides);
    QVERIFY2(refused.contains('"' + odd + "\": it is "), qPrintable(refused));
    QVERIFY2(refused.contains("not a regular file"), qPrintable(refused));
    QCOMPARE(filekinds::State(dir.path()), before);
    if (readerFd >= 0) {
        char byte;
        QCOMPARE(::read(readerFd, &byte, 1), ssize_t(0)); // nothing came, and no writer ever opened it
        ::close(readerFd);
    }
}

void TestRecordingFiles::twoNamesOfOneFileRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("earlier"); // of the two linked names, the one written first
    QTest::addColumn<QString>("later");
    QTest::newRow("raw: its sidecar and the calibration") << "rec.raw" << "rec.raw.txt" << "rec.calibration.csv";
    QTest::newRow("tiff: the data file and its sidecar") << "rec.tiff" << "rec.tiff" << "rec.tiff.txt";
    QTest::newRow("png: its sidecar and its first part") << "rec.png" << "rec.png.txt" << "rec-0001.png";
    QTest::newRow("csv: the data file and the calibration") << "rec.csv" << "rec.csv" << "rec.calibration.csv";
}

// Links at two of a recording's names to one file: the later name would
// be written over the earlier. Refused, with nothing touched.
void TestRecordingFiles::twoNamesOfOneFileRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, earlier);
    QFETCH(QString, later);
    QTemporaryDir dir;
    Put(dir.filePath("real"), "real");
    for (const QString &linked : {earlier, later})
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath(linked)));
    const QStringList before = filekinds::State(dir.path());
    const QString refused = RecordingRefusal(false, true, dir.filePath(name), {dir.filePath("rec.calibration.csv")});
    QCOMPARE(refused, QString("The recording cannot write \"%1\": it leads to the same file as \"%2\", which it writes too")
                          .arg(later, earlier));
    QCOMPARE(filekinds::State(dir.path()), before);
}

void TestRecordingFiles::earlierRecordingNamedAndReplaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("besides"); // written beside it once it has started
    QTest::addColumn<QStringList>("old");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("after"); // the folder after one new line
    const QStringList none;
    QTest::newRow("raw and its sidecar")
        << "ow.raw" << none << QStringList{"ow.raw", "ow.raw.txt"}
        << "The 2 files of an earlier recording are there already: \"ow.raw\", \"ow.raw.txt\". Replace them all?"
        << QStringList{"ow.raw", "ow.raw.txt"};
    QTest::newRow("csv") << "ow.csv" << none << QStringList{"ow.csv"} << "\"ow.csv\" is there already. Replace it?"
                         << QStringList{"ow.csv"};
    QTest::newRow("png parts")
        << "seq3.png" << none << QStringList{"seq3-0001.png", "seq3-0002.png", "seq3-0003.png"}
        << "The 3 files of an earlier recording are there already: \"seq3-0001.png\", \"seq3-0002.png\", "
           "\"seq3-0003.png\". Replace them all?"
        << QStringList{"seq3-0001.png", "seq3.png.txt"};
    QTest::newRow("png parts and sidecar, another name's left alone")
        << "seq3.png" << none << QStringList{"seq3-0001.png", "seq3-10000.png", "seq3.png.txt", "seq30-0001.png"}
        << "The 3 files of an earlier recording are there already: \"seq3.png.txt\", \"seq3-0001.png\", "
           "\"seq3-10000.png\". Replace them all?"
        << QStringList{"seq3-0001.png", "seq3.png.txt", "seq30-0001.png"};
    QTest::newRow("raw, its sidecar and the calibration beside")
        << "ow.raw" << QStringList{"ow.calibration.csv"} << QStringList{"ow.raw", "ow.raw.txt", "ow.calibration.csv"}
        << "The 3 files of an earlier recording are there already: \"ow.raw\", \"ow.raw.txt\", \"ow.calibration.csv\". "
           "Replace them all?"
        << QStringList{"ow.calibration.csv", "ow.raw", "ow.raw.txt"};
    QTest::newRow("png parts and the calibration beside, which stays for the new one")
        << "seq3.png" << QStringList{"seq3.calibration.csv"} << QStringList{"seq3-0001.png", "seq3-0002.png", "seq3.calibration.csv"}
        << "The 3 files of an earlier recording are there already: \"seq3.calibration.csv\", \"seq3-0001.png\", "
           "\"seq3-0002.png\". Replace them all?"
        << QStringList{"seq3-0001.png", "seq3.calibration.csv", "seq3.png.txt"};
    QTest::newRow("csv and the calibration beside")
        << "ow.csv" << QStringList{"ow.calibration.csv"} << QStringList{"ow.csv", "ow.calibration.csv"}
        << "The 2 files of an earlier recording are there already: \"ow.csv\", \"ow.calibration.csv\". Replace them all?"
        << QStringList{"ow.calibration.csv", "ow.csv"};
    QTest::newRow("tiff, its sidecar and the calibration beside")
        << "ow.tiff" << QStringList{"ow.calibration.csv"} << QStringList{"ow.tiff", "ow.calibration.csv"}
        << "The 2 files of an earlier recording are there already: \"ow.tiff\", \"ow.calibration.csv\". Replace them all?"
        << QStringList{"ow.calibration.csv", "ow.tiff", "ow.tiff.txt"};
    QTest::newRow("tiff and its sidecar")
        << "ow.tiff" << none << QStringList{"ow.tiff", "ow.tiff.txt"}
        << "The 2 files of an earlier recording are there already: \"ow.tiff\", \"ow.tiff.txt\". Replace them all?"
        << QStringList{"ow.tiff", "ow.tiff.txt"};
    QTest::newRow("nothing there") << "new.raw" << none << QStringList{} << "" << QStringList{"new.raw", "new.raw.txt"};
}

// One question names every file; once started, only the new recording's
// files are there.
void TestRecordingFiles::earlierRecordingNamedAndReplaced()
{
    QFETCH(QString, name);
    QFETCH(QStringList, besides);
    QFETCH(QStringList, old);
    QFETCH(QString, question);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    for (const QString &file : old)
        Put(dir.filePath(file), "old recording\n");
    for (QString &file : besides)
        file = dir.filePath(file);
    const QString path = dir.filePath(name);
    const QStringList existing = ExistingRecordingFiles(path, besides);
    QCOMPARE(ReplaceQuestion(existing), question);
    QCOMPARE(RecordingRefusal(false, true, path, besides), QString());

    WriterShape shape;
    for (const QString &file : besides)
        shape.besides.push_back({file, "new " + QFileInfo(file).fileName().toUtf8()});
    auto writer = MakeFormatWriter(path, shape);
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(writer->StartNote(), QString());
    for (const FileBeside &beside : shape.besides)
        QCOMPARE(Contents(beside.path), beside.bytes);
    QCOMPARE(writer->Add(0, 0, Line(0).data()), QString());
    QCOMPARE(writer->End({}), QString());
    QDir folder(dir.path());
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), after);
    QCOMPARE(writer->Saved(), 1u);
}

void TestRecordingFiles::refusedStartKeepsOldFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("old");
    QTest::newRow("raw") << "old.raw" << QStringList{"old.raw", "old.raw.txt"};
    QTest::newRow("raw without its sidecar") << "old.raw" << QStringList{"old.raw"};
    QTest::newRow("csv") << "old.csv" << QStringList{"old.csv"};
    QTest::newRow("png") << "old.png" << QStringList{"old-0001.png", "old-0002.png", "old.png.txt"};
    QTest::newRow("tiff") << "old.tiff" << QStringList{"old.tiff", "old.tiff.txt"};
    QTest::newRow("tiff without its sidecar") << "old.tiff" << QStringList{"old.tiff"};
}

// A start that finds the folder out of inodes fails, and every old file
// is as it was, byte for byte.
void TestRecordingFiles::refusedStartKeepsOldFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, old);
    const SmallFileSystem small(SmallFileSystem::Writable, "2m,nr_inodes=64");
    if (!small.Why().isEmpty())
        QSKIP(qPrintable(small.Why()));
    for (const QString &file : old)
        Put(small.File(file), QByteArray(5100, 'o'));
    for (int i = 0;; ++i) {
        QFile filler(small.File(QString(".inode%1").arg(i)));
        if (!filler.open(QIODevice::WriteOnly))
            break;
        QVERIFY(i < 100);
    }
    const QStringList before = filekinds::State(small.Path());
    auto writer = MakeFormatWriter(small.File(name));
    const QString failed = writer->Begin(Metadata);
    QVERIFY2(failed.contains("No space left on device"), qPrintable(failed));
    writer.reset();
    QCOMPARE(filekinds::State(small.Path()), before);
    for (const QString &file : old)
        QCOMPARE(Contents(small.File(file)), QByteArray(5100, 'o'));
}

void TestRecordingFiles::failedPlacingLeavesTheEarlierRecordingWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("old");
    QTest::addColumn<QString>("refused"); // the file that cannot be put in its place
    QTest::addColumn<bool>("links");      // the file system has second links
    const QString calibration = "old.calibration.csv";
    const struct {
        const char *row;
        QString name;
        QStringList old;
        QString refused;
    } cases[] = {
        {"raw, its sidecar", "old.raw", {"old.raw", "old.raw.txt"}, "old.raw.txt"},
        {"tiff, its sidecar", "old.tiff", {"old.tiff", "old.tiff.txt"}, "old.tiff.txt"},
        {"png, its sidecar", "old.png", {"old-0001.png", "old.png.txt"}, "old.png.txt"},
        {"raw, the calibration after the sidecar", "old.raw", {"old.raw", "old.raw.txt", calibration}, calibration},
        {"raw, the calibration after a sidecar where there was none", "old.raw", {"old.raw", calibration}, calibration},
        {"csv, the calibration", "old.csv", {"old.csv", calibration}, calibration},
        {"png, the calibration", "old.png", {"old-0001.png", "old.png.txt", calibration}, calibration},
        {"tiff, the calibration", "old.tiff", {"old.tiff", "old.tiff.txt", calibration}, calibration},
        {"raw, the data file after all", "old.raw", {"old.raw", "old.raw.txt", calibration}, "old.raw"},
        {"csv, the data file after the calibration", "old.csv", {"old.csv"}, "old.csv"},
        {"tiff, the data file after all", "old.tiff", {"old.tiff", "old.tiff.txt", calibration}, "old.tiff"},
    };
    for (const bool links : {true, false})
        for (const auto &c : cases)
            QTest::newRow(QByteArray(c.row) + (links ? "" : ", without second links"))
                << c.name << c.old << c.refused << links;
}

// The sidecar goes first, then the files beside, and the data file last;
// a start that cannot put one file in its place puts back the earlier
// recording's files it had replaced and removes the new ones it had
// placed, so that what is there is the earlier recording whole. No
// temporary file is left, then or after a start that works.
void TestRecordingFiles::failedPlacingLeavesTheEarlierRecordingWhole()
{
    QFETCH(QString, name);
    QFETCH(QStringList, old);
    QFETCH(QString, refused);
    QFETCH(bool, links);
    QTemporaryDir dir;
    for (const QString &file : old)
        Put(dir.filePath(file), "old " + file.toUtf8());
    const auto allowed = RefuseRenames(dir.filePath(refused), 1, links);
    WriterShape shape;
    shape.besides.push_back({dir.filePath("old.calibration.csv"), "new calibration\n"});
    auto writer = MakeFormatWriter(dir.filePath(name), shape);
    const QString failed = writer->Begin(Metadata);
    QVERIFY2(failed.contains(refused) && failed.contains(SystemErrorText(EBUSY)), qPrintable(failed));
    writer.reset();
    const auto there = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    QStringList expected = old;
    expected.sort();
    QCOMPARE(there(), expected);
    for (const QString &file : old)
        QCOMPARE(Contents(dir.filePath(file)), "old " + file.toUtf8());

    writer = MakeFormatWriter(dir.filePath(name), shape);
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(Contents(dir.filePath("old.calibration.csv")), QByteArray("new calibration\n"));
    const QRegularExpression temporary(QString("\\.[A-Za-z0-9]{%1}$").arg(SaveTemporaryNameBytes - 1));
    QCOMPARE(there().filter(temporary), QStringList());
}

void TestRecordingFiles::namesOfOneFileGetItBack_data()
{
    QTest::addColumn<bool>("links");
    QTest::newRow("second links") << true;
    QTest::newRow("without second links") << false;
}

// The sidecar and the calibration are links to one file, and the data
// file cannot be placed: that file holds what it held before.
void TestRecordingFiles::namesOfOneFileGetItBack()
{
    QFETCH(bool, links);
    QTemporaryDir dir;
    Put(dir.filePath("old.raw"), "old old.raw");
    Put(dir.filePath("real"), "old real");
    for (const QString name : {"old.raw.txt", "old.calibration.csv"})
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath(name)));
    const auto allowed = RefuseRenames(dir.filePath("old.raw"), 1, links);
    WriterShape shape;
    shape.besides.push_back({dir.filePath("old.calibration.csv"), "new calibration\n"});
    auto writer = MakeFormatWriter(dir.filePath("old.raw"), shape);
    const QString failed = writer->Begin(Metadata);
    QVERIFY2(failed.contains(SystemErrorText(EBUSY)), qPrintable(failed));
    writer.reset();
    QCOMPARE(Contents(dir.filePath("real")), QByteArray("old real"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"old.calibration.csv", "old.raw", "old.raw.txt", "real"}));
    QVERIFY(QFileInfo(dir.filePath("old.raw.txt")).isSymLink());
}

// Where even putting the earlier file back is refused, it stays whole
// under the name the refusal gives.
void TestRecordingFiles::earlierFileNotPutBackIsNamed()
{
    QTemporaryDir dir;
    for (const QString file : {"old.raw", "old.raw.txt"})
        Put(dir.filePath(file), "old " + file.toUtf8());
    const auto allowed = RefuseRenames(dir.filePath("old.raw.txt"), 2, false);
    auto writer = MakeFormatWriter(dir.filePath("old.raw"), {});
    const QString failed = writer->Begin(Metadata);
    writer.reset();
    const QStringList kept = QDir(dir.path()).entryList({"old.raw.txt.*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(Contents(dir.filePath(kept[0])), QByteArray("old old.raw.txt"));
    QCOMPARE(failed, QString("old.raw.txt: %1; the earlier old.raw.txt could not be put back (%1): it is kept as %2")
                         .arg(SystemErrorText(EBUSY), dir.filePath(kept[0])));
}

void TestRecordingFiles::bytesWrittenAsOnTheDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("raw") << "sizes.raw";
    QTest::newRow("csv") << "sizes.csv";
    QTest::newRow("png") << "sizes.png";
    QTest::newRow("tiff") << "sizes.tiff";
}

// What the recorder says its files hold, without a look at the folder, is
// what they hold once the lines paused; parts, pages and held-back lines
// included.
void TestRecordingFiles::bytesWrittenAsOnTheDisk()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    Recording recording(path, 100);
    QCOMPARE(recording.Start(), QString());
    QCOMPARE(recording.recorder.BytesWritten(), RecordingBytesOnDisk(path));
    recording.Push(250);
    QVERIFY(recording.AwaitTaken());
    // The held-back lines reach the disk at the pause.
    const auto flushed = [&] {
        const uint64_t there = RecordingBytesOnDisk(path);
        return there >= 200 * LineBytes && recording.recorder.BytesWritten() == there;
    };
    QVERIFY2(QTest::qWaitFor(flushed, PatienceMs),
             qPrintable(QString("%1 said, %2 there").arg(recording.recorder.BytesWritten()).arg(RecordingBytesOnDisk(path))));
    recording.recorder.Stop();
    QVERIFY(recording.Result());
}

void TestRecordingFiles::longNames_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("bytes"); // of the whole name
    QTest::addColumn<bool>("takes");
    // The sidecar adds 4 bytes, a temporary name 7, a part's number 5 more
    // than ".png" and room for two more digits.
    QTest::newRow("raw 244") << "raw" << 244 << true;
    QTest::newRow("raw 245") << "raw" << 245 << false;
    QTest::newRow("raw 255") << "raw" << 255 << false;
    QTest::newRow("csv 248") << "csv" << 248 << true;
    QTest::newRow("csv 249") << "csv" << 249 << false;
    QTest::newRow("png 241") << "png" << 241 << true;
    QTest::newRow("png 242") << "png" << 242 << false;
    QTest::newRow("tiff 244") << "tiff" << 244 << true;
    QTest::newRow("tiff 245") << "tiff" << 245 << false;
}

// A name with no room for the files made beside it is refused at the start
// with the reason; one that fits records.
void TestRecordingFiles::longNames()
{
    QFETCH(QString, suffix);
    QFETCH(int, bytes);
    QFETCH(bool, takes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(bytes - suffix.size() - 1, 'n') + '.' + suffix);
    const QString refused = RecordingRefusal(false, true, path);
    if (!takes) {
        QVERIFY2(refused.contains("bytes long") && refused.contains("at most 255"), qPrintable(refused));
        QVERIFY(QDir(dir.path()).isEmpty());
        return;
    }
    QCOMPARE(refused, QString());
    Recording recording(path);
    QCOMPARE(recording.Start(), QString());
    recording.Push(3);
    QVERIFY(recording.AwaitTaken());
    recording.recorder.Stop();
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->error, QString());
    QCOMPARE(result->recorded, 3u);
}

// A newline in a name or a value would write lines of its own.
void TestRecordingFiles::controlCharactersEscaped()
{
    QTemporaryDir dir;
    const RecordingMetadata odd = {{"camera", "one\nlines: 99\nfirst line: 5\x01"}};
    for (const char *name : {"a\nlines: 7.raw", "a\nline,micros.csv", "a\nlines: 7.png", "a\nlines: 7.tiff"}) {
        const QString path = dir.filePath(name);
        auto writer = MakeFormatWriter(path);
        QCOMPARE(writer->Begin(odd), QString());
        QCOMPARE(writer->Add(0, 0, Line(0).data()), QString());
        QCOMPARE(writer->End({}), QString());
        const bool csv = path.endsWith(".csv");
        const QStringList text = QString::fromUtf8(Contents(csv ? path : path + ".txt")).split('\n');
        QVERIFY2(text.contains(QString(csv ? "# " : "") + "camera: one\\nlines: 99\\nfirst line: 5\\x01"),
                 qPrintable(text.join('\n')));
        QCOMPARE(text.filter(QRegularExpression("^(# )?lines: ")).size(), 1);
        if (path.endsWith(".raw") || path.endsWith(".tiff"))
            QVERIFY(text.contains("file: " + QFileInfo(path).fileName().replace('\n', "\\n")));
        // And the page's own description, which holds the same facts.
        if (path.endsWith(".tiff")) {
            const QStringList description = ReadTiffPages(path).comments;
            QVERIFY2(description.contains("camera: one\\nlines: 99\\nfirst line: 5\\x01"), qPrintable(description.join('\n')));
            QCOMPARE(description.filter(QRegularExpression("^first line: ")).size(), 1);
        }
    }
}

void TestRecordingFiles::replacedFileKeepsMode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("raw") << "ro.raw" << "ro.raw";
    QTest::newRow("raw's sidecar") << "ro.raw" << "ro.raw.txt";
    QTest::newRow("csv") << "ro.csv" << "ro.csv";
    QTest::newRow("png's sidecar") << "ro.png" << "ro.png.txt";
    QTest::newRow("tiff") << "ro.tiff" << "ro.tiff";
    QTest::newRow("tiff's sidecar") << "ro.tiff" << "ro.tiff.txt";
}

// Root may write over a 0444 file; what replaces it is 0444 too.
void TestRecordingFiles::replacedFileKeepsMode()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    if (geteuid() != 0)
        QSKIP("only root may replace a 0444 file");
    QTemporaryDir dir;
    Put(dir.filePath(file), "old\n");
    QVERIFY(QFile::setPermissions(dir.filePath(file), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    auto writer = MakeFormatWriter(dir.filePath(name));
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(writer->Add(0, 0, Line(0).data()), QString());
    QCOMPARE(writer->End({}), QString());
    QCOMPARE(PermissionBits(dir.filePath(file)), std::optional<unsigned>(0444));
    QVERIFY(Contents(dir.filePath(file)) != "old\n");
}

void TestRecordingFiles::linkedFileReplacedWhereItIs_data()
{
    replacedFileKeepsMode_data();
}

// Through a link to a regular file in another folder, that file is
// replaced, there, as a whole-file save replaces it; the link stays.
void TestRecordingFiles::linkedFileReplacedWhereItIs()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
    const QString real = dir.filePath("elsewhere/real");
    Put(real, "old\n");
    QVERIFY(QFile::link(real, dir.filePath(file)));
    QCOMPARE(RecordingRefusal(false, true, dir.filePath(name)), QString());
    auto writer = MakeFormatWriter(dir.filePath(name));
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(writer->Add(0, 0, Line(0).data()), QString());
    QCOMPARE(writer->End({}), QString());
    QCOMPARE(QFileInfo(dir.filePath(file)).symLinkTarget(), real);
    QVERIFY(Contents(real).size() > 4);
    QCOMPARE(QDir(dir.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"real"});
}

// A PNG recording that could write no part fails at its start, not at its
// end.
void TestRecordingFiles::readOnlyFolderRefusesPng()
{
    const SmallFileSystem small(SmallFileSystem::ReadOnly);
    if (!small.Why().isEmpty())
        QSKIP(qPrintable(small.Why()));
    const QString path = small.File("ro.png");
    // Named as read-only, before any of its files is looked at.
    const QString refused = RecordingRefusal(false, true, path);
    QCOMPARE(refused, "The folder \"" + small.Path() + "\" is read-only: its disk is mounted read-only.");
    Recording recording(path);
    const QString failed = recording.Start();
    QVERIFY2(failed.contains("Read-only file system"), qPrintable(failed));
}

void TestRecordingFiles::removedFolderSaysLinesAreGone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows"); // a PNG part's or a TIFF page's; 0: the default
    QTest::newRow("raw") << "gone.raw" << 0;
    QTest::newRow("csv") << "gone.csv" << 0;
    QTest::newRow("png, a part written") << "gone.png" << 2;
    QTest::newRow("tiff") << "gone.tiff" << 0;
}

// The recording notices within a second, says the lines are gone, and
// promises nothing.
void TestRecordingFiles::removedFolderSaysLinesAreGone()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    QTemporaryDir dir;
    const QString folder = dir.filePath("sub");
    QVERIFY(QDir().mkdir(folder));
    Recording recording(folder + '/' + name, rows);
    QCOMPARE(recording.Start(), QString());
    recording.Push(5);
    QVERIFY(recording.AwaitTaken());
    QVERIFY(QDir(folder).removeRecursively());
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::Failed);
    QVERIFY2(result->error.contains("was removed"), qPrintable(result->error));
    QCOMPARE(result->recorded, 0u);
    const QString told = RecordingFailureText(*result);
    QVERIFY2(told.contains("gone") && !told.contains("stays readable"), qPrintable(told));
    QVERIFY(!QFileInfo::exists(folder));
}

void TestRecordingFiles::fullDiskByAnotherWriter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows"); // a PNG part's or a TIFF page's; 0: the default
    QTest::newRow("raw") << "full.raw" << 0;
    QTest::newRow("csv") << "full.csv" << 0;
    QTest::newRow("png") << "full.png" << 100;
    QTest::newRow("tiff") << "full.tiff" << 100;
}

// Lines on the disk before it filled stay whole and counted; the end facts
// reach the sidecar all the same, and CSV, which has none, says they could
// not be written.
void TestRecordingFiles::fullDiskByAnotherWriter()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    const SmallFileSystem small(SmallFileSystem::Writable, "1m");
    if (!small.Why().isEmpty())
        QSKIP(qPrintable(small.Why()));
    const QString path = small.File(name);
    Recording recording(path, rows);
    QCOMPARE(recording.Start(), QString());
    recording.Push(200);
    QVERIFY(recording.AwaitTaken());
    // The lines pause: the recorder puts them on the disk.
    const auto onDisk = [&] {
        QString problem;
        return name.endsWith(".raw")    ? SizeOf(path) == 200 * qint64(LineBytes)
               : name.endsWith(".csv")  ? WholeCsvRows(path, problem) == 200
               : name.endsWith(".tiff") ? WholeTiffLines(path, problem) == 200
                                        : QFileInfo::exists(PartPath(path, 2));
    };
    QVERIFY(QTest::qWaitFor(onDisk, PatienceMs));
    QVERIFY(small.Fill());
    recording.Push(20000);
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::Failed);
    QVERIFY2(result->error.contains("No space left on device"), qPrintable(result->error));
    QVERIFY(result->recorded >= 200);
    QCOMPARE(result->firstUnsaved, result->recorded);
    if (name.endsWith(".raw"))
        ExpectRawLines(path, result->recorded);
    if (name.endsWith(".tiff")) {
        QString problem;
        QCOMPARE(WholeTiffLines(path, problem), result->recorded);
        QCOMPARE(problem, QString());
    }
    if (name.endsWith(".csv")) {
        QString problem;
        QCOMPARE(WholeCsvRows(path, problem), result->recorded);
        QCOMPARE(problem, QString());
        QVERIFY2(result->error.contains("the end facts could not be written into full.csv"), qPrintable(result->error));
        return;
    }
    const QString text = QString::fromUtf8(Contents(path + ".txt"));
    QVERIFY2(text.contains(QString("\nlines: %1\n").arg(result->recorded)), qPrintable(text));
    QVERIFY2(text.contains("\nended by: a fault: "), qPrintable(text));
    QVERIFY(!text.contains("(recording)"));
}

void TestRecordingFiles::endFactsInEveryFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");       // given to Stop; "limit": the line limit ends it
    QTest::addColumn<QString>("endedBy");
    QTest::addColumn<QString>("factsFile"); // beside name, or in it
    for (const char *name : {"end.raw", "end.csv", "end.png", "end.tiff"}) {
        const QString facts = QString(name).endsWith(".csv") ? name : QString(name) + ".txt";
        QTest::addRow("%s stopped", name) << name << "" << "stopped" << facts;
        QTest::addRow("%s, the camera closed", name) << name << CameraClosedWhy << CameraClosedWhy << facts;
        QTest::addRow("%s, the cameras listed again", name) << name << CamerasListedWhy << CamerasListedWhy << facts;
        QTest::addRow("%s, the window closed", name) << name << WindowClosedWhy << WindowClosedWhy << facts;
        QTest::addRow("%s at its limit", name) << name << "limit" << "its limit was reached" << facts;
    }
}

// Each format says when and why it ended, how long it ran and how fast,
// what it holds and what was lost, and that the library's pipe ran full.
void TestRecordingFiles::endFactsInEveryFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    QFETCH(QString, endedBy);
    QFETCH(QString, factsFile);
    QTemporaryDir dir;
    Recorder::Limits limits;
    if (why == "limit")
        limits.lines = 40;
    Recording recording(dir.filePath(name), 16, limits);
    QCOMPARE(recording.Start(), QString());
    recording.recorder.NotePipeFull();
    recording.recorder.NotePipeFull();
    // The limit is seen at the line after the last.
    recording.Push(why == "limit" ? 41 : 40);
    if (why != "limit") {
        QVERIFY(recording.AwaitTaken());
        recording.recorder.Stop(why);
    }
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->recorded, 40u);
    QCOMPARE(result->pipeRanFull, 2u);
    const QString prefix = name.endsWith(".csv") ? "# " : "";
    const QStringList text = QString::fromUtf8(Contents(dir.filePath(factsFile))).split('\n');
    const QString all = text.join('\n');
    for (const QString &fact : QStringList{"lines: 40", "lost: 0 (lines that found the recording's buffer full; lines lost inside "
                                             "the camera library are not in this count)",
                                "camera library: the camera library's pipe ran full 2 times: lines may be missing there",
                                "ended by: " + endedBy})
        QVERIFY2(text.contains(prefix + fact), qPrintable(prefix + fact + " in\n" + all));
    for (const char *fact : {"ended: 2", "duration: ", "mean line rate: "})
        QCOMPARE(text.filter(QRegularExpression('^' + prefix + fact)).size(), 1);
    QVERIFY(!all.contains("(recording)"));
}

void TestRecordingFiles::killedLosesAtMostASecond_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("linesPerSecond");
    for (const char *name : {"killed.raw", "killed.csv", "killed.tiff"})
        for (int rate : {100, 10000})
            QTest::addRow("%s at %d lines a second", name, rate) << name << rate;
}

// A recording killed mid-way: its file holds every line but those of the
// last second, each whole.
void TestRecordingFiles::killedLosesAtMostASecond()
{
#if defined(LINESCOPE_UNDER_EMULATOR) || defined(__SANITIZE_THREAD__)
    // A forked child cannot start the recorder's thread under qemu-user (the
    // emulator asserts in its vCPU set-up) nor under ThreadSanitizer (no
    // thread after a fork of a threaded process); the other builds run it.
    QSKIP("a forked child cannot start a thread under the emulator or ThreadSanitizer");
#endif
    QFETCH(QString, name);
    QFETCH(int, linesPerSecond);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    auto *pushed = static_cast<std::atomic<uint64_t> *>(
        ::mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    QVERIFY(pushed != MAP_FAILED);
    new (pushed) std::atomic<uint64_t>(0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Lines in hand-overs of 10 ms, as the reader gives them.
        LineBuffer buffer;
        Recorder recorder(buffer, MakeFormatWriter(path), {});
        if (!recorder.Start(Metadata, MonotonicMicros()).isEmpty())
            ::_exit(1);
        const int perHandover = std::max(1, linesPerSecond / 100);
        for (uint64_t n = 0;;) {
            for (int i = 0; i < perHandover; ++i, ++n)
                buffer.Push(Line(n).data(), MonotonicMicros());
            pushed->store(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    QVERIFY(child > 0);
    QTest::qSleep(1500);
    const uint64_t taken = pushed->load();
    QCOMPARE(::kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::munmap(pushed, sizeof(std::atomic<uint64_t>));
    QVERIFY(WIFSIGNALED(status));
    QVERIFY(taken > uint64_t(linesPerSecond));

    uint64_t there = 0;
    if (name.endsWith(".raw")) {
        QCOMPARE(SizeOf(path) % qint64(LineBytes), 0);
        there = uint64_t(SizeOf(path)) / LineBytes;
        ExpectRawLines(path, there);
    } else {
        QString problem;
        there = name.endsWith(".tiff") ? WholeTiffLines(path, problem) : WholeCsvRows(path, problem);
        QCOMPARE(problem, QString());
    }
    QVERIFY2(there + uint64_t(linesPerSecond) >= taken,
             qPrintable(QString("%1 of %2 lines in the file").arg(there).arg(taken)));
}

QTEST_GUILESS_MAIN(TestRecordingFiles)
#include "test_recordingfiles.moc"
