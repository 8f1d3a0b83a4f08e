// TIFF recordings written by hand as the writer thread writes them and read
// back with libtiff: every page, every line once, the page's facts, the
// choice of BigTIFF, what a kill leaves of the page being written; and a
// grabbed image saved whole or not at all.
#include "filekinds.h"
#include "smallfs.h"
#include "capture/linebuffer.h"
#include "capture/recordformats.h"
#include "capture/tiffwriter.h"
#include "core/regularfile.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <csignal>
#include <optional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const RecordingMetadata Metadata = {{"started", "2026-01-02T03:04:05.006+01:00"}, {"camera", "by hand \xc2\xb5\xf0\x9f\x93\xb7"}};

// Line n: pixel p holds n + 3p, wrapping round, so that a row out of place
// or twice shows.
std::vector<uint8_t> Line(uint64_t number)
{
    std::vector<uint8_t> line(LineBytes);
    for (std::size_t p = 0; p < LineBytes; ++p)
        line[p] = uint8_t(number + 3 * p);
    return line;
}

// Line i of a recording with a gap of lost lines after every tenth.
uint64_t NumberOf(uint64_t i)
{
    return i + (i / 10) * 2;
}

QString Add(FormatWriter &writer, uint64_t from, uint64_t to, uint64_t microsPerLine = 100)
{
    for (uint64_t i = from; i < to; ++i)
        if (QString failed = writer.Add(NumberOf(i), i * microsPerLine, Line(NumberOf(i)).data()); !failed.isEmpty())
            return failed;
    return {};
}

struct Page {
    uint32_t width = 0, length = 0, rowsPerStrip = 0, subfileType = 0;
    uint16_t bits = 0, samples = 0, resolutionUnit = 0;
    float xResolution = 0, yResolution = 0;
    QString software, dateTime, description;
    std::vector<std::vector<uint8_t>> rows;
};

QString Tag(TIFF *tiff, uint32_t tag)
{
    const char *text = nullptr;
    return TIFFGetField(tiff, tag, &text) && text ? QString::fromLatin1(text) : QString();
}

// Every page of the file; nothing when libtiff cannot open it.
std::optional<std::vector<Page>> ReadPages(const QString &path, bool *big = nullptr)
{
    TIFFSetWarningHandler(nullptr);
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return std::nullopt;
    if (big)
        *big = TIFFIsBigTIFF(tiff);
    std::vector<Page> pages;
    do {
        Page page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.length);
        TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
        TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &page.subfileType);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
        page.software = Tag(tiff, TIFFTAG_SOFTWARE);
        page.dateTime = Tag(tiff, TIFFTAG_DATETIME);
        page.description = Tag(tiff, TIFFTAG_IMAGEDESCRIPTION);
        for (uint32_t row = 0; row < page.length; ++row) {
            std::vector<uint8_t> bytes(TIFFScanlineSize(tiff));
            if (TIFFReadScanline(tiff, bytes.data(), row) != 1)
                break;
            page.rows.push_back(std::move(bytes));
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

// The pages hold lines 0 to lines - 1 in order, each once, each page at
// most pageLines long and naming its first line.
void ComparePages(const std::vector<Page> &pages, uint64_t lines, uint32_t pageLines)
{
    uint64_t i = 0;
    for (const Page &page : pages) {
        QCOMPARE(page.rows.size(), std::size_t(page.length));
        QVERIFY(page.length <= pageLines);
        QVERIFY2(page.description.contains(QString("first line: %1\n").arg(NumberOf(i))), qPrintable(page.description));
        for (const auto &row : page.rows) {
            QVERIFY(i < lines);
            QVERIFY2(row == Line(NumberOf(i)), qPrintable(QString("line %1").arg(i)));
            ++i;
        }
    }
    QCOMPARE(i, lines);
}

} // namespace

class TestTiffWriter : public QObject
{
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void facts();
    void bigTiff_data();
    void bigTiff();
    void failures_data();
    void failures();
    void imageWholeOrNothing_data();
    void imageWholeOrNothing();
    void imageWithoutRowsRefused();
    void killed_data();
    void killed();

private:
    QTemporaryDir m_dir;
};

void TestTiffWriter::pages_data()
{
    QTest::addColumn<int>("pageLines");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("big");
    QTest::newRow("one page, short of a strip") << 100 << 37 << false;
    QTest::newRow("pages whole") << 112 << 336 << false;
    QTest::newRow("a short last page, BigTIFF") << 100 << 250 << true;
    QTest::newRow("page size below the least: 100") << 10 << 250 << false;
    QTest::newRow("nothing") << 100 << 0 << false;
}

void TestTiffWriter::pages()
{
    QFETCH(int, pageLines);
    QFETCH(int, lines);
    QFETCH(bool, big);
    const QString path = m_dir.filePath(QString("pages-%1.tiff").arg(QTest::currentDataTag()));
    auto writer = MakeTiffWriter(path, pageLines, big);
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(Add(*writer, 0, lines), QString());
    QCOMPARE(writer->End({}), QString());
    QCOMPARE(writer->Saved(), uint64_t(lines));
    bool isBig = false;
    const auto pages = ReadPages(path, &isBig);
    if (lines == 0) {
        // A header without a page: libtiff refuses it, as other readers do.
        QVERIFY(!pages);
        return;
    }
    QVERIFY(pages);
    QCOMPARE(isBig, big);
    const int kept = std::max(pageLines, MinPageLines);
    QCOMPARE(int(pages->size()), (lines + kept - 1) / kept);
    ComparePages(*pages, lines, kept);
}

// What every page says of itself.
void TestTiffWriter::facts()
{
    const QString path = m_dir.filePath("facts.tiff");
    auto writer = MakeFormatWriter(path, {.pageLines = 100, .mostLines = 1000});
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(Add(*writer, 0, 150), QString());
    QCOMPARE(writer->End({}), QString());
    const auto pages = ReadPages(path);
    QVERIFY(pages);
    QCOMPARE(pages->size(), std::size_t(2));
    for (const Page &page : *pages) {
        QCOMPARE(page.width, uint32_t(LineBytes));
        QCOMPARE(page.rowsPerStrip, uint32_t(16));
        QCOMPARE(page.subfileType, uint32_t(FILETYPE_PAGE));
        QCOMPARE(page.bits, uint16_t(8));
        QCOMPARE(page.samples, uint16_t(1));
        QCOMPARE(page.resolutionUnit, uint16_t(RESUNIT_NONE));
        QCOMPARE(page.xResolution, 1.0f);
        QCOMPARE(page.yResolution, 1.0f);
        QCOMPARE(page.software, "linescope");
        // TIFF's own form, not ISO 8601, in the start's own time.
        QCOMPARE(page.dateTime, "2026:01:02 03:04:05");
        // ASCII, as TIFF wants it, and one fact a line as in the sidecar.
        QVERIFY2(page.description.startsWith("linescope line recording\n"
                                             "started: 2026-01-02T03:04:05.006+01:00\n"
                                             "camera: by hand \\u00b5\\U0001f4f7\n"),
                 qPrintable(page.description));
    }
    QCOMPARE((*pages)[0].length, uint32_t(100));
    QCOMPARE((*pages)[1].length, uint32_t(50));
    // Beside it, the start's facts and the end's.
    QFile sidecar(path + ".txt");
    QVERIFY(sidecar.open(QIODevice::ReadOnly));
    const QStringList text = QString::fromUtf8(sidecar.readAll()).split('\n');
    for (const QString fact : {"file: facts.tiff", "camera: by hand \u00b5\U0001f4f7", "lines: 150", "ended by: stopped",
                               "format: TIFF, 8-bit grey, 102 pixels wide, one row a line, pages of 100 lines but the "
                               "last, each naming its first line in its description"})
        QVERIFY2(text.contains(fact), qPrintable(fact + " in\n" + text.join('\n')));
}

void TestTiffWriter::bigTiff_data()
{
    QTest::addColumn<quint64>("mostLines");
    QTest::addColumn<int>("pageLines");
    QTest::addColumn<bool>("big");
    QTest::newRow("no bound") << quint64(0) << 16000 << true;
    QTest::newRow("an hour at 10 000 lines a second") << quint64(36000000) << 16000 << false;
    QTest::newRow("two hours") << quint64(72000000) << 16000 << true;
    QTest::newRow("lines alone would fit, the pages' tables not") << quint64(42000000) << 100 << true;
}

void TestTiffWriter::bigTiff()
{
    QFETCH(quint64, mostLines);
    QFETCH(int, pageLines);
    QFETCH(bool, big);
    QCOMPARE(NeedsBigTiff(mostLines, pageLines), big);
    // And the format's row asks for it: the header tells.
    const QString path = m_dir.filePath(QString("big-%1.tiff").arg(QTest::currentDataTag()));
    auto writer = MakeFormatWriter(path, {.pageLines = pageLines, .mostLines = mostLines});
    QCOMPARE(writer->Begin(Metadata), QString());
    QCOMPARE(Add(*writer, 0, 20), QString());
    QCOMPARE(writer->End({}), QString());
    bool isBig = !big;
    QVERIFY(ReadPages(path, &isBig));
    QCOMPARE(isBig, big);
}

// The places a writer may meet: "no folder", "device node" (made in the
// folder), "full disk" (a small file system filled before the start).
struct Place {
    explicit Place(const QString &kind)
    {
        if (kind == "full disk") {
            small.emplace(SmallFileSystem::Writable, "1m");
            why = small->Why();
            folder = small->Path();
            if (why.isEmpty() && !small->Fill())
                why = "the small file system did not fill";
        } else {
            folder = dir.path();
        }
        path = kind == "no folder" ? folder + "/missing/lines.tiff" : folder + "/lines.tiff";
        if (kind == "device node" && why.isEmpty())
            why = filekinds::Make("character device", path);
    }
    QTemporaryDir dir;
    std::optional<SmallFileSystem> small;
    QString folder, path, why;
};

void TestTiffWriter::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such folder") << "no folder" << "No such file or directory";
    QTest::newRow("a device node") << "device node" << "it is a character device, not a regular file";
    // Its header is written at once.
    QTest::newRow("a full disk") << "full disk" << "No space left on device";
}

// Refused at the start, naming the file, and nothing is left behind.
void TestTiffWriter::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const Place place(kind);
    if (!place.why.isEmpty())
        QSKIP(qPrintable(place.why));
    const QStringList before = filekinds::State(place.folder);
    auto writer = MakeTiffWriter(place.path, 100, false);
    const QString failed = writer->Begin(Metadata);
    QVERIFY2(failed.contains("lines.tiff") && failed.contains(reason), qPrintable(failed));
    writer.reset();
    QCOMPARE(filekinds::State(place.folder), before);
}

void TestTiffWriter::imageWholeOrNothing_data()
{
    QTest::addColumn<QString>("kind"); // as for failures; "" a folder that takes it
    QTest::addColumn<QString>("reason");
    QTest::newRow("over an earlier file") << "" << "";
    QTest::newRow("a full disk") << "full disk" << "No space left on device";
    QTest::newRow("a device node") << "device node" << "it is a character device, not a regular file";
}

// Saved, it replaces the file there with its mode and reads back as one
// page of its rows, alone; failed, every file there is as it was.
void TestTiffWriter::imageWholeOrNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const Place place(kind);
    if (!place.why.isEmpty())
        QSKIP(qPrintable(place.why));
    if (kind != "device node") {
        // On the full disk the old file took its room before it filled.
        QFile old(place.path);
        if (kind == "full disk")
            QVERIFY(QFile::remove(place.folder + "/.filler"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(QByteArray(5100, 'o')), 5100);
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        if (kind == "full disk")
            QVERIFY(place.small->Fill());
    }
    QImage image(int(LineBytes), 300, QImage::Format_Grayscale8);
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(image.scanLine(row), Line(NumberOf(uint64_t(row))).data(), LineBytes);
    const QStringList before = filekinds::State(place.folder);

    const QString failed = SaveTiffImage(place.path, image, Metadata);
    if (!reason.isEmpty()) {
        QVERIFY2(failed.startsWith("Could not save \"" + place.path + "\": ") && failed.contains(reason), qPrintable(failed));
        QCOMPARE(filekinds::State(place.folder), before);
        return;
    }
    QCOMPARE(failed, QString());
    QCOMPARE(QDir(place.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"lines.tiff"});
    QCOMPARE(PermissionBits(place.path), std::optional<unsigned>(0640));
    const auto pages = ReadPages(place.path);
    QVERIFY(pages);
    QCOMPARE(pages->size(), std::size_t(1));
    QCOMPARE(pages->front().length, uint32_t(image.height()));
    QVERIFY2(pages->front().description.startsWith("linescope image of lines\n"), qPrintable(pages->front().description));
    // Its rows are numbered from 0 here, so the gaps of NumberOf are not in
    // its description's first line; the rows are image's.
    for (int row = 0; row < image.height(); ++row)
        QVERIFY(pages->front().rows[std::size_t(row)] == Line(NumberOf(uint64_t(row))));
}

// A TIFF file needs a page: an image of no rows writes nothing.
void TestTiffWriter::imageWithoutRowsRefused()
{
    const QString path = m_dir.filePath("norows.tiff");
    const QString failed = SaveTiffImage(path, QImage(int(LineBytes), 0, QImage::Format_Grayscale8), Metadata);
    QCOMPARE(failed, "Could not save \"" + path + "\": the image has no rows");
    QVERIFY(!QFileInfo::exists(path));
}

void TestTiffWriter::killed_data()
{
    QTest::addColumn<bool>("paused"); // the lines paused (Flush) before the kill
    QTest::newRow("streaming") << false;
    QTest::newRow("after a pause") << true;
}

// A child writes a page and a half and is killed with the open page's
// last checkpoint a while back: the whole page and the open one up to its
// checkpoint read back, and no more than a second is lost.
void TestTiffWriter::killed()
{
    QFETCH(bool, paused);
    const QString path = m_dir.filePath(QString("killed-%1.tiff").arg(paused));
    constexpr uint64_t Lines = 16000 + 9000 + 7; // 100 µs apart
    int pipeEnds[2];
    QCOMPARE(pipe(pipeEnds), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        auto writer = MakeTiffWriter(path, 16000, false);
        uint64_t saved[2] = {0, 0};
        if (writer->Begin(Metadata).isEmpty() && Add(*writer, 0, Lines).isEmpty() && (!paused || writer->Flush().isEmpty()))
            saved[0] = writer->Saved(), saved[1] = writer->FirstUnsaved();
        (void)!::write(pipeEnds[1], saved, sizeof saved);
        pause();
        _exit(0);
    }
    ::close(pipeEnds[1]);
    uint64_t saved[2] = {0, 0};
    const bool told = ::read(pipeEnds[0], saved, sizeof saved) == sizeof saved;
    ::close(pipeEnds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(told);
    QVERIFY(WIFSIGNALED(status));
    QVERIFY2(saved[0] > 0, "the child could not write");
    // Streaming: the checkpoint at the first strip boundary past 2 s (its
    // 4 016th row; the one past 1 s was in the first page); paused: every
    // whole strip.
    const uint64_t expected = paused ? Lines - Lines % 16 : 16000 + 4016;
    QCOMPARE(saved[0], expected);
    QVERIFY(Lines - saved[0] < 10000 + 16);
    QCOMPARE(saved[1], NumberOf(expected));
    const auto pages = ReadPages(path);
    QVERIFY(pages);
    QCOMPARE(pages->size(), std::size_t(2));
    ComparePages(*pages, saved[0], 16000);
}

QTEST_GUILESS_MAIN(TestTiffWriter)
#include "test_tiffwriter.moc"
