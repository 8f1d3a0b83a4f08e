#include "capture/recordformats.h"

#include "capture/linebuffer.h"
#include "capture/tiffwriter.h"
#include "core/regularfile.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Raw and CSV go to the disk in pieces at most about this large; the
// recorder's flushes bring them there sooner.
constexpr std::size_t FlushBytes = 256 * 1024;
// The longest CSV row: the line's number and time at the most digits a
// 64-bit count takes, and every count at three digits, each after its
// comma, and the row's end.
constexpr std::size_t MaxCountDigits = std::numeric_limits<uint8_t>::digits10 + 1;
constexpr std::size_t MaxNumberDigits = std::numeric_limits<uint64_t>::digits10 + 1;
constexpr std::size_t MaxRowBytes = MaxNumberDigits + 1 + MaxNumberDigits + LineBytes * (1 + MaxCountDigits) + 1;
// Kept free in a sidecar after its start facts for the end facts, so that
// they are written over bytes the file already has when the disk is full:
// the longest error text with a name of 255 bytes, escaped, fits.
constexpr std::size_t EndFactsRoom = 4096;
// Part numbers beyond 9999 take more digits: room for two more.
constexpr int PartNumberSpareBytes = 2;

QString Reason(const QString &path, int error)
{
    return QString("%1: %2").arg(QFileInfo(path).fileName(), qt_error_string(error));
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// Names and values go into text files one a line: a control character in
// them would start a line of its own.
QString Escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c.category() == QChar::Other_Control)
            out += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            out += c;
    }
    return out;
}

QString Fact(const QString &prefix, const QString &key, const QString &value)
{
    return prefix + Escaped(key) + ": " + Escaped(value) + '\n';
}

QString MetadataText(const RecordingMetadata &metadata, const QString &prefix)
{
    QString text;
    for (const auto &[key, value] : metadata)
        text += Fact(prefix, key, value);
    return text;
}

QString EndFactsText(const RecordingResult &result, const QString &prefix)
{
    const double seconds = double(result.durationMicros) / 1e6;
    QString text = Fact(prefix, "ended", TimeText(result.endedAt))
                   + Fact(prefix, "duration", QString::number(seconds, 'f', 3) + " s")
                   + Fact(prefix, "mean line rate",
                          QString::number(seconds > 0 ? double(result.recorded) / seconds : 0.0, 'f', 1) + " lines/s")
                   + Fact(prefix, "lines", QString::number(result.recorded))
                   + Fact(prefix, "lost",
                          QString::number(result.lost)
                              + " (lines that found the recording's buffer full; lines lost inside the camera library "
                                "are not in this count)");
    if (result.pipeRanFull)
        text += Fact(prefix, "camera library", PipeRanFullText(result.pipeRanFull));
    return text + Fact(prefix, "ended by", EndingText(result));
}

QString EndFactsMissing(const QString &path, const QString &reason)
{
    return QString("the end facts could not be written into %1: %2").arg(QFileInfo(path).fileName(), reason);
}

// Writes all of bytes at the file's offset; 0 or the error.
int WriteAll(int fd, const char *bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// A file made under a temporary name beside its target, put in its place
// once the whole start has worked, with the mode of the file it replaces:
// a start that fails leaves what was there as it was.
class NewFile
{
public:
    NewFile() = default;
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        Discard();
    }

    QString Create(const QString &path)
    {
        m_path = path;
        static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // The temporary name is SaveTemporaryNameBytes longer, which the
        // start's checks left room for.
        for (int tries = 0; tries < 100 && m_fd < 0; ++tries) {
            m_temp = Native(path) + '.';
            for (int i = 0; i < SaveTemporaryNameBytes - 1; ++i)
                m_temp += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
            m_fd = ::open(m_temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0) {
            m_temp.clear();
            return Reason(path, errno);
        }
        if (const std::optional<unsigned> mode = PermissionBits(path); mode && ::fchmod(m_fd, *mode) != 0)
            return Reason(path, errno);
        return {};
    }

    QString Place()
    {
        if (::rename(m_temp.constData(), Native(m_path).constData()) != 0)
            return Reason(m_path, errno);
        m_temp.clear();
        return {};
    }

    void Discard()
    {
        if (!m_temp.isEmpty())
            ::unlink(m_temp.constData());
        m_temp.clear();
    }

    // The data on the disk, then the file closed.
    QString Close()
    {
        QString reason;
        if (::fdatasync(m_fd) != 0)
            reason = Reason(m_path, errno);
        if (::close(m_fd) != 0 && reason.isEmpty())
            reason = Reason(m_path, errno);
        m_fd = -1;
        return reason;
    }

    // Removed, or its folder: no name leads to it any more.
    bool Removed() const
    {
        struct stat status;
        return ::fstat(m_fd, &status) == 0 && status.st_nlink == 0;
    }

    QString RemovedText() const
    {
        return QFileInfo(m_path).fileName() + " was removed, or its folder, and with it what was recorded into it";
    }

    int Fd() const { return m_fd; }
    const QString &Path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_temp; // empty once in place
    int m_fd = -1;
};

// The text beside a recording: its start facts, with room kept after them
// that the end facts are written over in place.
class Sidecar
{
public:
    QString Begin(const QString &path, const QString &text)
    {
        if (const QString reason = m_file.Create(path); !reason.isEmpty())
            return reason;
        const QByteArray bytes = text.toUtf8() + QByteArray(EndFactsRoom, ' ') + '\n';
        if (const int error = WriteAll(m_file.Fd(), bytes.constData(), std::size_t(bytes.size())))
            return Reason(path, error);
        return {};
    }
    QString Place() { return m_file.Place(); }
    void Discard() { m_file.Discard(); }
    bool Removed() const { return m_file.Removed(); }
    QString RemovedText() const { return m_file.RemovedText(); }

    QString End(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        QString reason;
        if (::lseek(m_file.Fd(), 0, SEEK_SET) != 0 || ::ftruncate(m_file.Fd(), bytes.size()) != 0)
            reason = qt_error_string(errno);
        else if (const int error = WriteAll(m_file.Fd(), bytes.constData(), std::size_t(bytes.size())))
            reason = qt_error_string(error);
        const QString closed = m_file.Close();
        if (reason.isEmpty() && !closed.isEmpty())
            reason = closed;
        return reason.isEmpty() ? QString() : EndFactsMissing(m_file.Path(), reason);
    }

private:
    NewFile m_file;
};

// "a; b" of the reasons there are.
QString Joined(const QString &first, const QString &second)
{
    if (first.isEmpty() || second.isEmpty() || first == second)
        return first.isEmpty() ? second : first;
    return first + "; " + second;
}

QString SidecarText(const QString &files, const QString &format, const RecordingMetadata &metadata,
                    const RecordingResult *result)
{
    return "linescope line recording\n" + files + Fact({}, "format", format) + MetadataText(metadata, {})
           + (result ? EndFactsText(*result, {}) : QString("lines: (recording)\n"));
}

// A file that takes whole lines: they wait in a buffer and go to the disk
// together; when a write fails, the file is cut back to the last whole
// line it had, so what is there stays readable, and nothing more is
// written to it.
class LineFile
{
public:
    LineFile() : m_buffer(FlushBytes + MaxRowBytes) {}

    QString Open(const QString &path) { return m_file.Create(path); }
    QString Place() { return m_file.Place(); }
    void Discard() { m_file.Discard(); }
    const QString &Path() const { return m_file.Path(); }

    // Room for one row at the end of the buffer; Line or Text then keeps it.
    char *Space() { return m_buffer.data() + m_used; }
    QString Line(std::size_t bytes, uint64_t number)
    {
        if (m_lines == 0)
            m_firstInBuffer = number;
        m_next = number + 1;
        ++m_lines;
        return Keep(bytes);
    }
    // Text longer than a row's room, in row-sized pieces.
    QString Append(const QByteArray &text)
    {
        for (std::size_t done = 0; done < std::size_t(text.size());) {
            const std::size_t piece = std::min(MaxRowBytes, std::size_t(text.size()) - done);
            std::memcpy(Space(), text.constData() + done, piece);
            if (const QString reason = Keep(piece); !reason.isEmpty())
                return reason;
            done += piece;
        }
        return {};
    }

    QString Flush()
    {
        if (!m_failure.isEmpty())
            return m_failure;
        if (m_file.Removed()) {
            m_removed = true;
            return m_failure = m_file.RemovedText();
        }
        if (const int error = WriteAll(m_file.Fd(), m_buffer.data(), m_used)) {
            m_failure = Reason(Path(), error);
            // Whatever part of this piece got there is cut off again.
            if (::ftruncate(m_file.Fd(), m_onDisk) != 0)
                m_failure += "; " + Reason(Path(), errno);
            return m_failure;
        }
        m_onDisk += static_cast<off_t>(m_used);
        m_saved += m_lines;
        m_firstInBuffer = m_next;
        m_used = 0;
        m_lines = 0;
        return {};
    }

    QString Close()
    {
        const QString flushed = Flush();
        const QString closed = m_file.Close();
        return flushed.isEmpty() ? closed : flushed;
    }

    bool Failed() const { return !m_failure.isEmpty(); }
    bool Removed() const { return m_removed; }
    uint64_t Saved() const { return m_removed ? 0 : m_saved; }
    // The buffer's first line, or the one after the last on the disk.
    uint64_t FirstUnsaved() const { return m_removed ? 0 : m_firstInBuffer; }

private:
    QString Keep(std::size_t bytes)
    {
        m_used += bytes;
        return m_used >= FlushBytes ? Flush() : QString();
    }

    NewFile m_file;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_lines = 0;
    off_t m_onDisk = 0;
    uint64_t m_saved = 0;
    uint64_t m_firstInBuffer = 0;
    uint64_t m_next = 0;
    bool m_removed = false;
    QString m_failure;
};

// Methods both formats on a LineFile share.
class LineFileWriter : public FormatWriter
{
public:
    QString Flush() override { return m_file.Flush(); }
    uint64_t Saved() const override { return m_file.Saved(); }
    uint64_t FirstUnsaved() const override { return m_file.FirstUnsaved(); }
    bool FilesKept() const override { return !m_file.Removed(); }

protected:
    LineFile m_file;
};

QString SidecarPath(const QString &path)
{
    return path + ".txt";
}

// 102 bytes a line and nothing else, so that the line count is always the
// size over 102; what it is told goes into a text file beside it.
class RawWriter : public LineFileWriter
{
public:
    explicit RawWriter(const QString &path) : m_path(path) {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        QString reason = m_file.Open(m_path);
        if (reason.isEmpty())
            reason = m_sidecar.Begin(SidecarPath(m_path), Description(nullptr));
        if (reason.isEmpty())
            reason = Joined(m_file.Place(), m_sidecar.Place());
        if (!reason.isEmpty()) {
            m_file.Discard();
            m_sidecar.Discard();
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

private:
    QString Description(const RecordingResult *result) const
    {
        return SidecarText(Fact({}, "file", QFileInfo(m_path).fileName()),
                           "raw, " + QString::number(LineBytes) + " bytes a line (one count a pixel, pixel 0 first), "
                               "lines in the order the reader took them; lines = file size / " + QString::number(LineBytes),
                           m_metadata, result);
    }

    QString m_path;
    RecordingMetadata m_metadata;
    Sidecar m_sidecar;
};

// Rows of numbers under a commented header; how it ended in a commented
// trailer.
class CsvWriter : public LineFileWriter
{
public:
    explicit CsvWriter(const QString &path) : m_path(path) {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        if (const QString reason = m_file.Open(m_path); !reason.isEmpty())
            return reason;
        QString header = "# linescope line recording\n" + MetadataText(metadata, "# ")
                         + "# line: counts every line the reader took since the start, so lost lines show as gaps\n"
                           "# micros: time since the start when the reader took the line; lines come from the camera "
                           "library in batches, so this is not the time the line was exposed\n"
                           "line,micros";
        for (std::size_t p = 0; p < LineBytes; ++p)
            header += ",p" + QString::number(p);
        header += '\n';
        QString reason = m_file.Append(header.toUtf8());
        if (reason.isEmpty())
            reason = m_file.Flush();
        if (reason.isEmpty())
            reason = m_file.Place();
        if (!reason.isEmpty())
            m_file.Discard();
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
};

QString BaseOf(const QString &path)
{
    return path.left(path.size() - QFileInfo(path).suffix().size() - 1);
}

// Grey images, one row a line, in parts that ordinary viewers open; a part
// is written whole when full and at the end, so a fault leaves the parts
// before it intact. The facts go beside them as for raw, the start's also
// into the first part.
class PngWriter : public FormatWriter
{
public:
    PngWriter(const QString &path, int partRows) : m_path(path), m_part(LineBytes, partRows, QImage::Format_Grayscale8) {}

    // The sidecar made at the start shows that the folder takes files.
    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        if (m_part.isNull())
            return QString("no memory for a part of %1 rows").arg(m_part.height());
        QString reason = m_sidecar.Begin(SidecarPath(m_path), Description(nullptr));
        if (reason.isEmpty())
            reason = m_sidecar.Place();
        if (!reason.isEmpty())
            m_sidecar.Discard();
        return reason;
    }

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
        m_saved += m_rows;
        m_rows = 0;
        return {};
    }

    QString m_path;
    RecordingMetadata m_metadata;
    QImage m_part;
    QByteArray m_encoded; // kept from part to part: its room is taken once
    Sidecar m_sidecar;
    int m_rows = 0;
    int m_parts = 0;
    uint64_t m_firstInPart = 0;
    uint64_t m_next = 0;
    uint64_t m_saved = 0;
    bool m_removed = false;
    QString m_failure;
};

template <class Writer>
std::unique_ptr<FormatWriter> Make(const QString &path, const WriterShape &)
{
    return std::make_unique<Writer>(path);
}

std::unique_ptr<FormatWriter> MakePng(const QString &path, const WriterShape &shape)
{
    return std::make_unique<PngWriter>(path, shape.partRows);
}

std::unique_ptr<FormatWriter> MakeTiff(const QString &path, const WriterShape &shape)
{
    return MakeTiffWriter(path, shape.pageLines, NeedsBigTiff(shape.mostLines, shape.pageLines));
}

QString RawFiles(const QFileInfo &path)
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
    {"raw", "Raw lines (*.raw)", LineBytes, Make<RawWriter>, RawFiles, WithSidecar, false},
    {"csv", "CSV (*.csv)", MaxRowBytes, Make<CsvWriter>, OneFile, Alone, false},
    {"png", "PNG images in parts (*.png)", LineBytes, MakePng, PngFiles, SidecarAlone, true},
    {"tiff", "TIFF pages in one file (*.tiff)", LineBytes, MakeTiff, OneFile, Alone, false},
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

// Whether name is a part of a recording into path: its name with any number.
bool IsPartName(const QString &path, const QString &name)
{
    const QRegularExpression part('^' + QRegularExpression::escape(QFileInfo(BaseOf(path)).fileName()) + "-[0-9]{4,}\\.png$");
    return part.match(name).hasMatch();
}

// An earlier recording's parts.
QStringList PartsThere(const QString &path)
{
    const QFileInfo info(path);
    QStringList parts;
    const auto names = QDir(info.absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        if (IsPartName(path, name))
            parts << info.absoluteDir().filePath(name);
    return parts;
}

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
        if (const QString why = WhyNotWritable(file, spare); !why.isEmpty())
            return QString("\"%1\": %2").arg(QFileInfo(file).fileName(), why);
    return {};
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

QString RemoveOldParts(const QStringList &existing, const QString &path)
{
    const RecordFormat *format = FormatOfPath(path);
    if (!format || !format->inParts)
        return {};
    QStringList failed;
    for (const QString &file : existing)
        if (IsPartName(path, QFileInfo(file).fileName()) && ::unlink(Native(file).constData()) != 0 && errno != ENOENT)
            failed << Reason(file, errno);
    return failed.join("; ");
}

std::unique_ptr<FormatWriter> MakeFormatWriter(const QString &path, const WriterShape &shape)
{
    const RecordFormat *format = FormatOfPath(path);
    return format ? format->makeWriter(path, shape) : nullptr;
}
