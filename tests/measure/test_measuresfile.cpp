// The measures' recording as the writer thread writes it, fed by hand: its
// facts escaped, only regular files replaced, a refused start that keeps
// the old file, a removed folder noticed, a full disk that leaves whole
// rows; after each, what is on the disk.
#include "filekinds.h"
#include "smallfs.h"
#include "capture/linebuffer.h"
#include "core/trendhistory.h"
#include "measure/measuresfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const RecordingMetadata Facts = {{"camera", "by hand"}};

std::vector<uint8_t> Line(uint64_t number)
{
    std::vector<uint8_t> line(LineBytes);
    for (std::size_t p = 0; p < LineBytes; ++p)
        line[p] = uint8_t(number * 3 + p);
    return line;
}

std::unique_ptr<FormatWriter> Writer(const QString &path)
{
    return MakeMeasuresWriter(path, core::MeasureSettings{}, MeasuresCorrection{});
}

QString Add(FormatWriter &writer, uint64_t from, uint64_t to)
{
    for (uint64_t n = from; n < to; ++n)
        if (const QString failed = writer.Add(n, n * 100, Line(n).data()); !failed.isEmpty())
            return failed;
    return {};
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows after the header, each whole and numbered on from 0; how many.
uint64_t WholeRows(const QString &path, QString &problem)
{
    const QByteArray bytes = Contents(path);
    if (!bytes.endsWith('\n'))
        problem = "the last row is cut";
    const int fields = QByteArray::fromStdString(core::CsvHeader()).count(',') + 1;
    uint64_t rows = 0;
    for (const QByteArray &row : bytes.split('\n')) {
        if (row.isEmpty() || row.startsWith('#') || row.startsWith("line,"))
            continue;
        const QList<QByteArray> values = row.split(',');
        if (values.size() != fields || values[0].toULongLong() != rows) {
            problem = "row " + QString::number(rows) + " is not whole: " + row.left(40);
            return rows;
        }
        ++rows;
    }
    return rows;
}

} // namespace

class TestMeasuresFile : public QObject
{
    Q_OBJECT

private slots:
    void factsEscaped();
    void otherKindsRefused_data();
    void otherKindsRefused();
    void refusedStartKeepsOldFile();
    void removedFolderNoticed();
    void fullDiskLeavesWholeRows();
};

// A newline in a fact would write a header line of its own.
void TestMeasuresFile::factsEscaped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("measures.csv");
    auto writer = Writer(path);
    QCOMPARE(writer->Begin({{"camera", "one\n# lines: 9\x01"}}), QString());
    QCOMPARE(Add(*writer, 0, 3), QString());
    QCOMPARE(writer->End({}), QString());
    const QStringList lines = QString::fromUtf8(Contents(path)).split('\n');
    QVERIFY2(lines.contains("# camera: one\\n# lines: 9\\x01"), qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter(QRegularExpression("^# lines: ")).size(), 0);
    QString problem;
    QCOMPARE(WholeRows(path, problem), 3u);
    QCOMPARE(problem, QString());
}

void TestMeasuresFile::otherKindsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("link"); // the name is a link to it
    for (const char *kind : {"character device", "FIFO", "socket", "folder"})
        for (bool link : {false, true})
            QTest::addRow("%s%s", kind, link ? ", through a link" : "") << kind << link;
}

// Refused at the start, naming the file; the node stays as it was, and a
// FIFO's reader gets nothing.
void TestMeasuresFile::otherKindsRefused()
{
    QFETCH(QString, kind);
    QFETCH(bool, link);
    QTemporaryDir dir;
    const QString path = dir.filePath("measures.csv");
    const QString node = link ? dir.filePath("node") : path;
    if (const QString why = filekinds::Make(kind, node); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (link)
        QVERIFY(QFile::link(node, path));
    const int reader = kind == "FIFO" ? ::open(QFile::encodeName(node), O_RDONLY | O_NONBLOCK) : -1;
    const QStringList before = filekinds::State(dir.path());
    auto writer = Writer(path);
    const QString refused = writer->Begin(Facts);
    QVERIFY2(refused.startsWith("\"measures.csv\": it is ") && refused.contains("not a regular file"), qPrintable(refused));
    writer.reset();
    QCOMPARE(filekinds::State(dir.path()), before);
    if (reader >= 0) {
        char byte;
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0));
        ::close(reader);
    }
}

// With the folder out of inodes the start fails, and the old file is as it
// was, byte for byte.
void TestMeasuresFile::refusedStartKeepsOldFile()
{
    const SmallFileSystem small(SmallFileSystem::Writable, "2m,nr_inodes=64");
    if (!small.Why().isEmpty())
        QSKIP(qPrintable(small.Why()));
    const QString path = small.File("old.csv");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(QByteArray(5100, 'o')), 5100);
    }
    for (int i = 0;; ++i) {
        QFile filler(small.File(QString(".inode%1").arg(i)));
        if (!filler.open(QIODevice::WriteOnly))
            break;
        QVERIFY(i < 100);
    }
    const QStringList before = filekinds::State(small.Path());
    auto writer = Writer(path);
    const QString failed = writer->Begin(Facts);
    QVERIFY2(failed.contains("No space left on device"), qPrintable(failed));
    writer.reset();
    QCOMPARE(filekinds::State(small.Path()), before);
    QCOMPARE(Contents(path), QByteArray(5100, 'o'));
}

// The next flush finds the file gone and says so; nothing counts as saved.
void TestMeasuresFile::removedFolderNoticed()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("sub");
    QVERIFY(QDir().mkdir(folder));
    auto writer = Writer(folder + "/gone.csv");
    QCOMPARE(writer->Begin(Facts), QString());
    QCOMPARE(Add(*writer, 0, 5), QString());
    QCOMPARE(writer->Flush(), QString());
    QVERIFY(QDir(folder).removeRecursively());
    QCOMPARE(Add(*writer, 5, 10), QString());
    const QString failed = writer->Flush();
    QVERIFY2(failed.contains("gone.csv was removed"), qPrintable(failed));
    QVERIFY(!writer->FilesKept());
    QCOMPARE(writer->Saved(), 0u);
    QCOMPARE(writer->End({}), failed);
}

// Rows on the disk before it filled stay whole and counted; the reason
// says the disk is full.
void TestMeasuresFile::fullDiskLeavesWholeRows()
{
    const SmallFileSystem small(SmallFileSystem::Writable, "1m");
    if (!small.Why().isEmpty())
        QSKIP(qPrintable(small.Why()));
    const QString path = small.File("full.csv");
    auto writer = Writer(path);
    QCOMPARE(writer->Begin(Facts), QString());
    QCOMPARE(Add(*writer, 0, 200), QString());
    QCOMPARE(writer->Flush(), QString());
    QVERIFY(small.Fill());
    QString failed = Add(*writer, 200, 100000);
    if (failed.isEmpty())
        failed = writer->End({});
    else
        QCOMPARE(writer->End({}), failed);
    QVERIFY2(failed.contains("full.csv: No space left on device"), qPrintable(failed));
    QVERIFY(writer->Saved() >= 200);
    QCOMPARE(writer->FirstUnsaved(), writer->Saved());
    QString problem;
    QCOMPARE(WholeRows(path, problem), writer->Saved());
    QCOMPARE(problem, QString());
}

QTEST_GUILESS_MAIN(TestMeasuresFile)
#include "test_measuresfile.moc"
