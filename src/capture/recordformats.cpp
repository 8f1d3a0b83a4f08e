#include "capture/recordformats.h"

#include "capture/linebuffer.h"
#include "capture/tiffwriter.h"
#include "core/savefile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Raw and CSV go to the disk in pieces about this large.
constexpr std::size_t FlushBytes = 256 * 1024;
// The longest CSV row: the line's number and time at the most digits a
// 64-bit count takes, and every count at three digits, each after its
// comma, and the row's end.
constexpr std::size_t MaxCountDigits = std::numeric_limits<uint8_t>::digits10 + 1;
constexpr std::size_t MaxNumberDigits = std::numeric_limits<uint64_t>::digits10 + 1;
constexpr std::size_t MaxRowBytes = MaxNumberDigits + 1 + MaxNumberDigits + LineBytes * (1 + MaxCountDigits) + 1;

QString Reason(const QString &path, int error)
{
    return QString("%1: %2").arg(QFileInfo(path).fileName(), qt_error_string(error));
}

QString WriteBytesWhole(const QString &path, const QByteArray &bytes)
{
    // A short write tells no reason; the next one, failing, does.
    return SaveWholeFile(path, [&bytes](QIODevice &file) {
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
            if (wrote <= 0)
                return false;
            done += wrote;
        }
        return true;
    });
}

QString WriteTextWhole(const QString &path, const QString &text)
{
    return WriteBytesWhole(path, text.toUtf8());
}

QString MetadataText(const RecordingMetadata &metadata, const QString &prefix)
{
    QString text;
    for (const auto &[key, value] : metadata)
        text += prefix + key + ": " + value + '\n';
    return text;
}

// A file that takes whole lines: they wait in a buffer and go to the disk
// together; when a write fails, the file is cut back to the last whole
// line it had, so what is there stays readable, and nothing more is
// written to it.
class LineFile
{
public:
    LineFile() : m_buffer(FlushBytes + MaxRowBytes) {}
    ~LineFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString Open(const QString &path)
    {
        m_path = path;
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return m_fd < 0 ? Reason(path, errno) : QString();
    }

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
    QString Text(std::size_t bytes) { return Keep(bytes); }

    QString Flush()
    {
        if (!m_failure.isEmpty())
            return m_failure;
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t wrote = ::write(m_fd, m_buffer.data() + done, m_used - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                m_failure = Reason(m_path, wrote < 0 ? errno : ENOSPC);
                // Whatever part of this piece got there is cut off again.
                if (::ftruncate(m_fd, m_onDisk) != 0)
                    m_failure += "; " + Reason(m_path, errno);
                return m_failure;
            }
            done += static_cast<std::size_t>(wrote);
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
        QString reason = Flush();
        if (::close(m_fd) != 0 && reason.isEmpty())
            reason = Reason(m_path, errno);
        m_fd = -1;
        return reason;
    }

    uint64_t Saved() const { return m_saved; }
    // The buffer's first line, or the one after the last on the disk.
    uint64_t FirstUnsaved() const { return m_firstInBuffer; }

private:
    QString Keep(std::size_t bytes)
    {
        m_used += bytes;
        return m_used >= FlushBytes ? Flush() : QString();
    }

    QString m_path;
    int m_fd = -1;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_lines = 0;
    off_t m_onDisk = 0;
    uint64_t m_saved = 0;
    uint64_t m_firstInBuffer = 0;
    uint64_t m_next = 0;
    QString m_failure;
};

// Methods both formats on a LineFile share.
class LineFileWriter : public FormatWriter
{
public:
    QString Flush() override { return m_file.Flush(); }
    uint64_t Saved() const override { return m_file.Saved(); }
    uint64_t FirstUnsaved() const override { return m_file.FirstUnsaved(); }

protected:
    LineFile m_file;
};

// 102 bytes a line and nothing else, so that the line count is always the
// size over 102; what it is told goes into a text file beside it.
class RawWriter : public LineFileWriter
{
public:
    explicit RawWriter(const QString &path) : m_path(path) {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        const QString reason = m_file.Open(m_path);
        return reason.isEmpty() ? WriteTextWhole(TextPath(), Description(nullptr)) : reason;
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
        const QString described = WriteTextWhole(TextPath(), Description(&saved));
        return reason.isEmpty() ? described : reason;
    }

private:
    QString TextPath() const { return m_path + ".txt"; }

    QString Description(const RecordingResult *result) const
    {
        QString text = "linescope line recording\n"
                       "file: " + QFileInfo(m_path).fileName() + "\n"
                       "format: raw, " + QString::number(LineBytes) + " bytes a line (one count a pixel, pixel 0 first), "
                       "lines in the order the reader took them; lines = file size / " + QString::number(LineBytes) + "\n"
                       + MetadataText(m_metadata, QString());
        if (result)
            text += "lines: " + QString::number(result->recorded) + "\n"
                    "lost: " + QString::number(result->lost)
                    + " (lines that found the recording's buffer full; lines lost inside the camera library cannot be counted)\n"
                    + (result->ending == RecordingResult::Failed
                           ? "ended by a fault: " + result->error + "; lines from " + QString::number(result->firstUnsaved)
                                 + " on are missing\n"
                           : QString());
        else
            text += "lines: (recording)\n";
        return text;
    }

    QString m_path;
    RecordingMetadata m_metadata;
};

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
        const QByteArray bytes = header.toUtf8();
        std::size_t done = 0;
        // Long metadata does not fit one row's room: in row-sized pieces.
        while (done < std::size_t(bytes.size())) {
            const std::size_t piece = std::min(MaxRowBytes, std::size_t(bytes.size()) - done);
            std::memcpy(m_file.Space(), bytes.constData() + done, piece);
            if (const QString reason = m_file.Text(piece); !reason.isEmpty())
                return reason;
            done += piece;
        }
        return m_file.Flush();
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

    QString End(const RecordingResult &) override { return m_file.Close(); }

private:
    QString m_path;
};

// Grey images, one row a line, in parts that ordinary viewers open; a part
// is written whole when full and at the end, so a fault leaves the parts
// before it intact.
class PngWriter : public FormatWriter
{
public:
    PngWriter(const QString &path, int partRows)
        : m_base(path.left(path.size() - QFileInfo(path).suffix().size() - 1)),
          m_part(LineBytes, partRows, QImage::Format_Grayscale8)
    {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        return m_part.isNull() ? QString("no memory for a part of %1 rows").arg(m_part.height()) : QString();
    }

    QString Add(uint64_t number, uint64_t, const uint8_t *line) override
    {
        if (m_rows == 0)
            m_firstInPart = number;
        m_next = number + 1;
        std::memcpy(m_part.scanLine(m_rows), line, LineBytes);
        return ++m_rows == m_part.height() ? WritePart() : QString();
    }

    QString Flush() override { return {}; }
    QString End(const RecordingResult &) override { return m_rows > 0 && m_failure.isEmpty() ? WritePart() : m_failure; }
    uint64_t Saved() const override { return m_saved; }
    uint64_t FirstUnsaved() const override { return m_rows > 0 ? m_firstInPart : m_next; }

private:
    QString WritePart()
    {
        ++m_parts;
        const QString path = m_base + QString("-%1.png").arg(m_parts, 4, 10, QChar('0'));
        // The rows filled so far, without a copy.
        QImage rows(m_part.constBits(), m_part.width(), m_rows, m_part.bytesPerLine(), QImage::Format_Grayscale8);
        if (m_parts == 1)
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
        const QString reason = writer.write(rows) ? WriteBytesWhole(path, m_encoded) : writer.errorString();
        if (!reason.isEmpty())
            return m_failure = reason;
        m_saved += m_rows;
        m_rows = 0;
        return {};
    }

    QString m_base;
    RecordingMetadata m_metadata;
    QImage m_part;
    QByteArray m_encoded; // kept from part to part: its room is taken once
    int m_rows = 0;
    int m_parts = 0;
    uint64_t m_firstInPart = 0;
    uint64_t m_next = 0;
    uint64_t m_saved = 0;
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
    return path.completeBaseName() + "-0001.png, " + path.completeBaseName() + "-0002.png, ...";
}

// PNG parts are stored, not deflated, and TIFF pages too: about as large
// as raw lines.
constexpr std::array<RecordFormat, 4> Formats = {{
    {"raw", "Raw lines (*.raw)", LineBytes, Make<RawWriter>, RawFiles},
    {"csv", "CSV (*.csv)", MaxRowBytes, Make<CsvWriter>, OneFile},
    {"png", "PNG images in parts (*.png)", LineBytes, MakePng, PngFiles},
    {"tiff", "TIFF pages in one file (*.tiff)", LineBytes, MakeTiff, OneFile},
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

std::unique_ptr<FormatWriter> MakeFormatWriter(const QString &path, const WriterShape &shape)
{
    const RecordFormat *format = FormatOfPath(path);
    return format ? format->makeWriter(path, shape) : nullptr;
}
