#include "capture/recordformats.h"

#include "capture/linebuffer.h"
#include "capture/recordfiles.h"
#include "capture/tiffwriter.h"
#include "core/regularfile.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace recordfiles;

namespace {

// Part numbers beyond 9999 take more digits: room for two more.
constexpr int PartNumberSpareBytes = 2;

// 102 bytes a line and nothing else, so that the line count is always the
// size over 102; what it is told goes into a text file beside it.
class RawWriter : public LineFileWriter
{
public:
    RawWriter(const QString &path, const WriterShape &shape) : m_path(path), m_besideBytes(shape.besides) {}

    // The data file placed last: a start that fails leaves an earlier one.
    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        QString reason = m_file.Open(m_path);
        if (reason.isEmpty())
            reason = m_sidecar.Begin(SidecarPath(m_path), Description(nullptr));
        if (reason.isEmpty())
            reason = m_besides.Create(m_besideBytes);
        if (reason.isEmpty())
            reason = PlaceTogether(m_sidecar, m_besides, m_file);
        if (!reason.isEmpty()) {
            m_file.Discard();
            m_sidecar.Discard();
            m_besides.Discard();
        }
        return reason;
    }

    QString Add(uint64_t number, uint64_t, const uint8_t *line) override
    {
        std::memcpy(m_file.Space(), line, LineBytes);
        return m_file.Line(LineBytes, number);
    }

    QString End(const RecordingResult &result) override
    {
        const QString reason = m_file.Close();
        RecordingResult saved = result;
        saved.recorded = m_file.Saved();
        return Joined(reason, m_sidecar.End(Description(&saved)));
    }

    uint64_t BytesWritten() const override { return m_file.Bytes() + m_sidecar.Bytes(); }

private:
    QString Description(const RecordingResult *result) const
    {
        return SidecarText(Fact({}, "file", QFileInfo(m_path).fileName()),
                           "raw, " + QString::number(LineBytes) + " bytes a line (one count a pixel, pixel 0 first), "
                               "lines in the order the reader took them; lines = file size / " + QString::number(LineBytes),
                           m_metadata, result);
    }

    QString m_path;
    std::vector<FileBeside> m_besideBytes;
    RecordingMetadata m_metadata;
    Sidecar m_sidecar;
    BesideFiles m_besides;
};

// Rows of numbers under a commented header; how it ended in a commented
// trailer.
class CsvWriter : public LineFileWriter
{
public:
    CsvWriter(const QString &path, const WriterShape &shape) : m_path(path), m_besideBytes(shape.besides) {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        QString header = "# linescope line recording\n" + MetadataText(metadata, "# ")
                         + "# line: counts every line the reader took since the start, so lost lines show as gaps\n"
                           "# micros: time since the start when the reader took the line; lines come from the camera "
                           "library in batches, so this is not the time the line was exposed\n"
                           "line,micros";
        for (std::size_t p = 0; p < LineBytes; ++p)
            header += ",p" + QString::number(p);
        header += '\n';
        QString reason = m_file.Begin(m_path, header.toUtf8());
        if (reason.isEmpty())
            reason = m_besides.Create(m_besideBytes);
        if (reason.isEmpty())
            reason = PlaceTogether(m_besides, m_file);
        if (!reason.isEmpty()) {
            m_file.Discard();
            m_besides.Discard();
        }
        return reason;
    }

    QString Add(uint64_t number, uint64_t micros, const uint8_t *line) override
    {
        char *const start = m_file.Space();
        char *out = start;
        char *const end = start + MaxRowBytes;
        out = std::to_chars(out, end, number).ptr;
        *out++ = ',';
        out = std::to_chars(out, end, micros).ptr;
        for (std::size_t p = 0; p < LineBytes; ++p) {
            *out++ = ',';
            out = std::to_chars(out, end, unsigned(line[p])).ptr;
        }
        *out++ = '\n';
        return m_file.Line(static_cast<std::size_t>(out - start), number);
    }

    // The lines first, so that a trailer that finds the disk full cuts off
    // no line.
    QString End(const RecordingResult &result) override
    {
        const QString flushed = m_file.Flush();
        RecordingResult saved = result;
        saved.recorded = m_file.Saved();
        const QString trailer = flushed.isEmpty() ? m_file.Append(EndFactsText(saved, "# ").toUtf8()) : QString();
        const QString closed = m_file.Close();
        if (flushed.isEmpty() && trailer.isEmpty() && closed.isEmpty())
            return {};
        const QString reason = Joined(Joined(flushed, trailer), closed);
        return m_file.Removed() ? reason : Joined(reason, EndFactsMissing(m_path, reason));
    }

private:
    QString m_path;
    std::vector<FileBeside> m_besideBytes;
    BesideFiles m_besides;
};

QString BaseOf(const QString &path)
{
    return path.left(path.size() - QFileInfo(path).suffix().size() - 1);
}

// The parts of a recording into path there are: its name with any number.
QStringList PartsThere(const QString &path)
{
    const QFileInfo info(path);
    const QRegularExpression partName('^' + QRegularExpression::escape(QFileInfo(BaseOf(path)).fileName())
                                      + "-[0-9]{4,}\\.png$");
    QStringList parts;
    const auto names = QDir(info.absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        if (partName.match(name).hasMatch())
            parts << info.absoluteDir().filePath(name);
    return parts;
}

// Takes away an earlier recording's parts; an empty string or what could
// not be removed.
QString RemoveOldParts(const QString &path)
{
    QStringList failed;
    for (const QString &part : PartsThere(path))
        if (::unlink(Native(part).constData()) != 0 && errno != ENOENT)
            failed << Reason(part, errno);
    return failed.join("; ");
}

// Grey images, one row a line, in parts that ordinary viewers open; a part
// is written whole when full and at the end, so a fault leaves the parts
// before it intact. The facts go beside them as for raw, the start's also
// into the first part.
class PngWriter : public FormatWriter
{
public:
    PngWriter(const QString &path, const WriterShape &shape)
        : m_path(path), m_besideBytes(shape.besides), m_part(LineBytes, shape.partRows, QImage::Format_Grayscale8)
    {}

    // The sidecar made at the start shows that the folder takes files.
    // Once it is placed, and before the first part, an earlier
    // recording's parts go: a failed start leaves them, and the folder
    // never holds parts of two recordings.
    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        if (m_part.isNull())
            return QString("no memory for a part of %1 rows").arg(m_part.height());
        QString reason = m_sidecar.Begin(SidecarPath(m_path), Description(nullptr));
        if (reason.isEmpty())
            reason = m_besides.Create(m_besideBytes);
        if (reason.isEmpty())
            reason = PlaceTogether(m_sidecar, m_besides);
        if (!reason.isEmpty()) {
            m_sidecar.Discard();
            m_besides.Discard();
            return reason;
        }
        if (const QString left = RemoveOldParts(m_path); !left.isEmpty())
            m_startNote = "parts of an earlier one stay: " + left;
        return {};
    }
    QString StartNote() const override { return m_startNote; }

    QString Add(uint64_t number, uint64_t, const uint8_t *line) override
    {
        if (m_rows == 0)
            m_firstInPart = number;
        m_next = number + 1;
        std::memcpy(m_part.scanLine(m_rows), line, LineBytes);
        return ++m_rows == m_part.height() ? WritePart() : QString();
    }

    QString Flush() override
    {
        if (m_failure.isEmpty() && m_sidecar.Removed()) {
            m_removed = true;
            m_failure = m_sidecar.RemovedText();
        }
        return m_failure;
    }
    QString End(const RecordingResult &result) override
    {
        const QString reason = m_rows > 0 && Flush().isEmpty() ? WritePart() : Flush();
        RecordingResult saved = result;
        saved.recorded = Saved();
        return Joined(reason, m_sidecar.End(Description(&saved)));
    }
    uint64_t BytesWritten() const override { return m_partBytes + m_sidecar.Bytes(); }
    uint64_t Saved() const override { return FilesKept() ? m_saved : 0; }
    uint64_t FirstUnsaved() const override { return !FilesKept() ? 0 : m_rows > 0 ? m_firstInPart : m_next; }
    bool FilesKept() const override { return !m_removed || (m_parts > 0 && QFileInfo::exists(PartPath(m_path, m_parts))); }

private:
    QString Description(const RecordingResult *result) const
    {
        const QString parts = m_parts == 0 ? QString("none yet")
                                           : QString("%1 to %2").arg(QFileInfo(PartPath(m_path, 1)).fileName(),
                                                                     QFileInfo(PartPath(m_path, m_parts)).fileName());
        return SidecarText(Fact({}, "parts", parts),
                           QString("PNG, grey, one row a line, %1 rows a part but the last").arg(m_part.height()),
                           m_metadata, result);
    }

    QString WritePart()
    {
        const QString path = PartPath(m_path, m_parts + 1);
        // The rows filled so far, without a copy.
        QImage rows(m_part.constBits(), m_part.width(), m_rows, m_part.bytesPerLine(), QImage::Format_Grayscale8);
        if (m_parts == 0)
            for (const auto &[key, value] : m_metadata)
                rows.setText(key, value);
        // Encoded in memory first: a failed write then tells the system's
        // reason, which the image writer keeps to itself.
        m_encoded.resize(0);
        QBuffer encoded(&m_encoded);
        encoded.open(QIODevice::WriteOnly);
        QImageWriter writer(&encoded, "png");
        // Stored, not deflated: even zlib's quickest level costs more than
        // three per cent of a core at 10 000 lines a second, and doubles the
        // writer's pause at each part. The parts are as large as raw lines.
        writer.setQuality(100);
        const QString reason = writer.write(rows) ? SaveBytesFile(path, m_encoded) : writer.errorString();
        if (!reason.isEmpty())
            return m_failure = reason;
        ++m_parts;
        m_partBytes += uint64_t(m_encoded.size());
        m_saved += m_rows;
        m_rows = 0;
        return {};
    }

    QString m_path;
    std::vector<FileBeside> m_besideBytes;
    RecordingMetadata m_metadata;
    QImage m_part;
    QByteArray m_encoded; // kept from part to part: its room is taken once
    Sidecar m_sidecar;
    BesideFiles m_besides;
    QString m_startNote;
    uint64_t m_partBytes = 0;
    int m_rows = 0;
    int m_parts = 0;
    uint64_t m_firstInPart = 0;
    uint64_t m_next = 0;
    uint64_t m_saved = 0;
    bool m_removed = false;
    QString m_failure;
};

template <class Writer>
std::unique_ptr<FormatWriter> Make(const QString &path, const WriterShape &shape)
{
    return std::make_unique<Writer>(path, shape);
}

std::unique_ptr<FormatWriter> MakeTiff(const QString &path, const WriterShape &shape)
{
    return MakeTiffWriter(path, shape.pageLines, NeedsBigTiff(shape.mostLines, shape.pageLines), shape.besides);
}

QString WithText(const QFileInfo &path)
{
    return path.fileName() + " and " + path.fileName() + ".txt";
}

QString OneFile(const QFileInfo &path)
{
    return path.fileName();
}

QString PngFiles(const QFileInfo &path)
{
    return path.completeBaseName() + "-0001.png, " + path.completeBaseName() + "-0002.png, ... and " + path.fileName()
           + ".txt";
}

QStringList WithSidecar(const QString &path)
{
    return {path, SidecarPath(path)};
}

QStringList Alone(const QString &path)
{
    return {path};
}

QStringList SidecarAlone(const QString &path)
{
    return {SidecarPath(path)};
}

// PNG parts are stored, not deflated, and TIFF pages too: about as large
// as raw lines.
constexpr std::array<RecordFormat, 4> Formats = {{
    {"raw", "Raw lines (*.raw)", LineBytes, Make<RawWriter>, WithText, WithSidecar, false, false},
    {"csv", "CSV (*.csv)", MaxRowBytes, Make<CsvWriter>, OneFile, Alone, false, false},
    {"png", "PNG images in parts (*.png)", LineBytes, Make<PngWriter>, PngFiles, SidecarAlone, true, false},
    {"tiff", "TIFF pages in one file (*.tiff)", LineBytes, MakeTiff, WithText, WithSidecar, false, true},
}};

} // namespace

std::span<const RecordFormat> RecordFormats()
{
    return Formats;
}

const RecordFormat *FormatOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const auto named = [&suffix](const RecordFormat &format) { return suffix == format.suffix; };
    const auto found = std::find_if(Formats.begin(), Formats.end(), named);
    return found == Formats.end() ? nullptr : &*found;
}

const RecordFormat &FormatOfFilter(const QString &filter)
{
    const auto offers = [&filter](const RecordFormat &format) { return filter.contains(QString("*.") + format.suffix); };
    const auto found = std::find_if(Formats.begin(), Formats.end(), offers);
    return found == Formats.end() ? Formats.front() : *found;
}

QString RecordFilters()
{
    QStringList filters;
    for (const RecordFormat &format : Formats)
        filters << format.filter;
    return filters.join(";;");
}

QString RecordSuffixesText()
{
    QStringList suffixes;
    for (const RecordFormat &format : Formats)
        suffixes << QString(".") + format.suffix;
    const QString last = suffixes.takeLast();
    return suffixes.join(", ") + " or " + last;
}

QString EndingText(const RecordingResult &result)
{
    switch (result.ending) {
    case RecordingResult::LimitReached:
        return "its limit was reached";
    case RecordingResult::Failed:
        return "a fault: " + result.error + "; lines from " + QString::number(result.firstUnsaved) + " on are missing";
    case RecordingResult::Stopped:
        break;
    }
    return result.why.isEmpty() ? QString("stopped") : result.why;
}

QString PipeRanFullText(uint64_t times)
{
    return times == 0 ? QString()
                      : QString("the camera library's pipe ran full %1 time%2: lines may be missing there")
                            .arg(times)
                            .arg(times == 1 ? "" : "s");
}

QString PartPath(const QString &path, int n)
{
    return BaseOf(path) + QString("-%1.png").arg(n, 4, 10, QChar('0'));
}

namespace {

// Links that lead nowhere count: writing through one would make a file elsewhere.
bool Exists(const QString &path)
{
    struct stat status;
    return ::lstat(Native(path).constData(), &status) == 0;
}

} // namespace

QStringList ExistingRecordingFiles(const QString &path, const QStringList &besides)
{
    const RecordFormat *format = FormatOfPath(path);
    if (!format)
        return {};
    QStringList existing;
    for (const QString &file : format->startFiles(path) + besides)
        if (Exists(file))
            existing << file;
    return format->inParts ? existing + PartsThere(path) : existing;
}

namespace {

// Each file is replaced where a link at its name leads: two names that
// lead to one file would have the later written over the earlier.
QString SameFileRefusal(const std::vector<std::pair<QString, int>> &files)
{
    const auto name = [](const QString &file) { return QDir::cleanPath(QFileInfo(file).absoluteFilePath()); };
    std::map<QString, QString> named; // where each leads, by the name leading there
    for (const auto &[file, spare] : files) {
        const QString target = QFileInfo(file).canonicalFilePath();
        if (target.isEmpty())
            continue;
        // A name may be in the list twice, as a part there and the first part.
        if (const auto [earlier, fresh] = named.emplace(target, file); !fresh && name(earlier->second) != name(file))
            return QString("\"%1\": it leads to the same file as \"%2\", which it writes too")
                .arg(QFileInfo(file).fileName(), QFileInfo(earlier->second).fileName());
    }
    return {};
}

} // namespace

QString RecordingFilesRefusal(const QString &path, const QStringList &besides)
{
    const RecordFormat *format = FormatOfPath(path);
    if (!format)
        return {};
    std::vector<std::pair<QString, int>> files;
    for (const QString &file : format->startFiles(path) + besides)
        files.emplace_back(file, SaveTemporaryNameBytes);
    if (format->inParts) {
        for (const QString &part : PartsThere(path))
            files.emplace_back(part, SaveTemporaryNameBytes);
        files.emplace_back(PartPath(path, 1), SaveTemporaryNameBytes + PartNumberSpareBytes);
    }
    for (const auto &[file, spare] : files)
        if (const QString why = FileRefusal(file, spare); !why.isEmpty())
            return why;
    return SameFileRefusal(files);
}

uint64_t RecordingBytesOnDisk(const QString &path)
{
    uint64_t bytes = 0;
    for (const QString &file : ExistingRecordingFiles(path)) {
        struct stat status;
        if (::lstat(Native(file).constData(), &status) == 0 && S_ISREG(status.st_mode))
            bytes += uint64_t(status.st_size);
    }
    return bytes;
}

std::unique_ptr<FormatWriter> MakeFormatWriter(const QString &path, const WriterShape &shape)
{
    const RecordFormat *format = FormatOfPath(path);
    return format ? format->makeWriter(path, shape) : nullptr;
}
