// Each recording format on a small file of its own, written by hand as the
// writer thread writes it: what the files hold, byte for byte where a
// reader depends on it, and what is there after a write fails.
#include "capture/linebuffer.h"
#include "capture/recordformats.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

const RecordingMetadata Metadata = {{"camera", "by hand"}, {"started", "2026-01-02T03:04:05.006+01:00"}};

// Line n: pixel p holds n + p, wrapping round.
std::vector<uint8_t> Line(uint64_t number)
{
    std::vector<uint8_t> line(LineBytes);
    for (std::size_t p = 0; p < LineBytes; ++p)
        line[p] = uint8_t(number + p);
    return line;
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot open)");
}

// Begins, adds lines first to first + count - 1 at 100 µs apart and ends;
// the first failure, or "".
QString WriteLines(FormatWriter &writer, uint64_t first, uint64_t count, const RecordingResult &result = {})
{
    if (QString failed = writer.Begin(Metadata); !failed.isEmpty())
        return failed;
    for (uint64_t n = first; n < first + count; ++n)
        if (QString failed = writer.Add(n, n * 100, Line(n).data()); !failed.isEmpty())
            return failed;
    return writer.End(result);
}

} // namespace

class TestRecordFormats : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void filesText_data();
    void filesText();
    void raw();
    void rawHoldsBackUntilFlushed();
    void csv();
    void csvLongestRow();
    void pngParts();
    void cannotOpen_data();
    void cannotOpen();
    void pngPartFails();

private:
    QTemporaryDir m_dir;
};

void TestRecordFormats::table_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix"); // empty: no format
    QTest::newRow("raw") << "a.raw" << "raw";
    QTest::newRow("csv in capitals") << "a.CSV" << "csv";
    QTest::newRow("png, dotted folder") << "/x.y/a.Png" << "png";
    QTest::newRow("tiff") << "a.TIFF" << "tiff";
    QTest::newRow("tif is not offered") << "a.tif" << "";
    QTest::newRow("text") << "a.txt" << "";
    QTest::newRow("none") << "a" << "";
    QTest::newRow("the extension only in the folder") << "/x.raw/a" << "";
}

void TestRecordFormats::table()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    const RecordFormat *format = FormatOfPath(name);
    QCOMPARE(format ? QString(format->suffix) : QString(), suffix);
    QCOMPARE(MakeFormatWriter(m_dir.filePath(QFileInfo(name).fileName())) != nullptr, !suffix.isEmpty());
    // The file dialog offers them in this order, the first the default.
    QCOMPARE(RecordFilters(), "Raw lines (*.raw);;CSV (*.csv);;PNG images in parts (*.png);;TIFF pages in one file (*.tiff)");
    QCOMPARE(QString(FormatOfFilter("").suffix), "raw");
    for (const RecordFormat &offered : RecordFormats())
        QCOMPARE(&FormatOfFilter(offered.filter), &offered);
}

void TestRecordFormats::filesText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("files");
    QTest::newRow("raw with its text") << "/d/scan.raw" << "scan.raw and scan.raw.txt";
    QTest::newRow("csv alone") << "/d/scan.csv" << "scan.csv";
    QTest::newRow("png in parts") << "/d/scan.png" << "scan-0001.png, scan-0002.png, ... and scan.png.txt";
    QTest::newRow("tiff with its text") << "/d/scan.tiff" << "scan.tiff and scan.tiff.txt";
}

void TestRecordFormats::filesText()
{
    QFETCH(QString, path);
    QFETCH(QString, files);
    QCOMPARE(FormatOfPath(path)->filesText(QFileInfo(path)), files);
}

// Nothing but the lines, so that a reader finds line n at n * 102; what
// it is told goes beside it, brought up to date at the end.
void TestRecordFormats::raw()
{
    const QString path = m_dir.filePath("lines.raw");
    auto writer = MakeFormatWriter(path);
    QCOMPARE(writer->Begin(Metadata), QString());
    const QString during = QString::fromUtf8(Contents(path + ".txt"));
    QVERIFY2(during.contains("\nlines: (recording)\n"), qPrintable(during));
    for (uint64_t n = 0; n < 3; ++n)
        QCOMPARE(writer->Add(n, n * 100, Line(n).data()), QString());
    RecordingResult result;
    result.ending = RecordingResult::Failed;
    result.lost = 2;
    result.error = "lines.raw: No space left on device";
    result.firstUnsaved = 3;
    QCOMPARE(writer->End(result), QString());

    QByteArray expected;
    for (uint64_t n = 0; n < 3; ++n)
        expected.append(reinterpret_cast<const char *>(Line(n).data()), LineBytes);
    QCOMPARE(Contents(path), expected);
    const QStringList text = QString::fromUtf8(Contents(path + ".txt")).split('\n');
    QCOMPARE(text.first(), "linescope line recording");
    for (const char *fact : {"file: lines.raw", "camera: by hand", "started: 2026-01-02T03:04:05.006+01:00", "lines: 3"})
        QVERIFY2(text.contains(fact), qPrintable(fact + QString(" in\n") + text.join('\n')));
    QCOMPARE(text.filter(QRegularExpression("^format: raw, 102 bytes a line.*lines = file size / 102$")).size(), 1);
    QCOMPARE(text.filter(QRegularExpression("^lost: 2 ")).size(), 1);
    QVERIFY(text.contains("ended by: a fault: lines.raw: No space left on device; lines from 3 on are missing"));
}

// Lines wait in memory until a flush: only then do they count as saved.
void TestRecordFormats::rawHoldsBackUntilFlushed()
{
    const QString path = m_dir.filePath("held.raw");
    auto writer = MakeFormatWriter(path);
    QCOMPARE(writer->Begin(Metadata), QString());
    for (uint64_t n = 10; n < 13; ++n)
        QCOMPARE(writer->Add(n, 0, Line(n).data()), QString());
    QCOMPARE(writer->Saved(), 0u);
    QCOMPARE(writer->FirstUnsaved(), 10u);
    QCOMPARE(Contents(path).size(), 0);
    QCOMPARE(writer->Flush(), QString());
    QCOMPARE(writer->Saved(), 3u);
    QCOMPARE(writer->FirstUnsaved(), 13u);
    QCOMPARE(Contents(path).size(), 3 * int(LineBytes));
    QCOMPARE(writer->End({}), QString());
}

void TestRecordFormats::csv()
{
    const QString path = m_dir.filePath("lines.csv");
    auto writer = MakeFormatWriter(path);
    QCOMPARE(WriteLines(*writer, 7, 2), QString());
    QCOMPARE(writer->Saved(), 2u);
    const QList<QByteArray> rows = Contents(path).split('\n');
    QCOMPARE(rows.first(), "# linescope line recording");
    QVERIFY(rows.contains("# camera: by hand"));
    QVERIFY(rows.contains("# started: 2026-01-02T03:04:05.006+01:00"));
    QByteArray header = "line,micros";
    QByteArray row7 = "7,700", row8 = "8,800";
    for (std::size_t p = 0; p < LineBytes; ++p) {
        header += ",p" + QByteArray::number(qulonglong(p));
        row7 += "," + QByteArray::number(uint8_t(7 + p));
        row8 += "," + QByteArray::number(uint8_t(8 + p));
    }
    // The comments, the column names, a row a line, and the end of the last.
    const auto columns = rows.indexOf(header);
    QVERIFY(columns > 0);
    for (int i = 0; i < columns; ++i)
        QVERIFY2(rows[i].startsWith("# "), rows[i].constData());
    QCOMPARE(rows.mid(columns + 1, 2), (QList<QByteArray>{row7, row8}));
    // How it ended, in comments after the rows.
    const QList<QByteArray> trailer = rows.mid(columns + 3);
    QCOMPARE(trailer.last(), "");
    for (const QByteArray &row : trailer.first(trailer.size() - 1))
        QVERIFY2(row.startsWith("# "), row.constData());
    QVERIFY(trailer.contains("# lines: 2"));
    QVERIFY(trailer.contains("# ended by: stopped"));
}

// The free-space check counts a CSV line at the longest a row can be: the
// largest numbers and every count at 255 make a row of exactly that.
void TestRecordFormats::csvLongestRow()
{
    const QString path = m_dir.filePath("longest.csv");
    auto writer = MakeFormatWriter(path);
    QCOMPARE(writer->Begin({}), QString());
    const std::vector<uint8_t> bright(LineBytes, 255);
    constexpr uint64_t Most = std::numeric_limits<uint64_t>::max();
    QCOMPARE(writer->Add(Most, Most, bright.data()), QString());
    QCOMPARE(writer->End({}), QString());
    const QByteArray contents = Contents(path);
    const QByteArray last = contents.mid(contents.indexOf("\n1844") + 1).split('#').first();
    QVERIFY(last.startsWith("18446744073709551615,18446744073709551615,255,"));
    QCOMPARE(uint64_t(last.size()), FormatOfPath(path)->bytesPerLine);
}

// Parts of at most partRows rows, each a whole grey image, the first with
// what the recording says about itself; the last part holds what is left.
void TestRecordFormats::pngParts()
{
    const QString path = m_dir.filePath("scan.png");
    auto writer = MakeFormatWriter(path, {.partRows = 2});
    QCOMPARE(writer->Begin(Metadata), QString());
    for (uint64_t n = 0; n < 5; ++n) {
        QCOMPARE(writer->Add(n, 0, Line(n).data()), QString());
        // A part counts once it is written whole.
        QCOMPARE(writer->Saved(), (n + 1) / 2 * 2);
        QCOMPARE(writer->FirstUnsaved(), (n + 1) / 2 * 2);
    }
    QVERIFY(!QFile::exists(m_dir.filePath("scan-0003.png")));
    QCOMPARE(writer->End({}), QString());
    QCOMPARE(writer->Saved(), 5u);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(m_dir.filePath("scan-0004.png")));
    uint64_t number = 0;
    for (int part = 1; part <= 3; ++part) {
        const QImage image(m_dir.filePath(QString("scan-%1.png").arg(part, 4, 10, QChar('0'))));
        QCOMPARE(image.format(), QImage::Format_Grayscale8);
        QCOMPARE(image.width(), int(LineBytes));
        QCOMPARE(image.height(), part < 3 ? 2 : 1);
        QCOMPARE(image.text("camera"), part == 1 ? "by hand" : "");
        for (int row = 0; row < image.height(); ++row, ++number)
            QVERIFY(std::equal(image.constScanLine(row), image.constScanLine(row) + LineBytes, Line(number).begin()));
    }
}

void TestRecordFormats::cannotOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("raw") << "lines.raw";
    QTest::newRow("csv") << "lines.csv";
    QTest::newRow("tiff") << "lines.tiff";
}

// The reason names the file and says what the system said.
void TestRecordFormats::cannotOpen()
{
    QFETCH(QString, name);
    auto writer = MakeFormatWriter(m_dir.filePath("missing/" + name));
    const QString failed = writer->Begin(Metadata);
    QVERIFY2(failed.startsWith('"' + name + "\": its folder ") && failed.endsWith(": No such file or directory"),
             qPrintable(failed));
}

// A part that cannot be written ends the recording there: the parts before
// stay, and the lines of the failed part count as unsaved.
void TestRecordFormats::pngPartFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.png");
    auto writer = MakeFormatWriter(path, {.partRows = 2});
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(writer->Add(0, 0, Line(0).data()), QString());
    QCOMPARE(writer->Add(1, 0, Line(1).data()), QString());
    QVERIFY(QDir(dir.path()).mkdir("scan-0002.png")); // the next part's name is taken by a folder
    QCOMPARE(writer->Add(2, 0, Line(2).data()), QString());
    const QString failed = writer->Add(3, 0, Line(3).data());
    QVERIFY2(failed.contains("scan-0002.png"), qPrintable(failed));
    QCOMPARE(writer->Saved(), 2u);
    QCOMPARE(writer->FirstUnsaved(), 2u);
    QCOMPARE(writer->End({}), failed);
    QCOMPARE(QImage(dir.filePath("scan-0001.png")).height(), 2);
}

QTEST_GUILESS_MAIN(TestRecordFormats)
#include "test_recordformats.moc"
