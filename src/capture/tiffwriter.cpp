#include "capture/tiffwriter.h"

#include "capture/linebuffer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

constexpr uint32_t StripRows = 16;
// The open page's length is made known at most this often: a kill loses
// no more than that.
constexpr uint64_t CheckpointMicros = 1000000;
// Far more than a page's directory, its strip tables and its description
// take: what classic TIFF must hold besides the lines.
constexpr uint64_t PageOverheadBytes = 64 * 1024;
constexpr uint64_t ClassicTiffBytes = uint64_t(1) << 32;

// libtiff's first error of a call is the one that tells why.
int KeepError(TIFF *, void *kept, const char *, const char *format, va_list arguments)
{
    auto &error = *static_cast<QString *>(kept);
    if (error.isEmpty()) {
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        error = QString::fromLocal8Bit(text.data());
    }
    return 1;
}

// Its warnings (an unknown tag in what it reads back) are not a writer's.
int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// The description is ASCII by TIFF's rule; a camera's text from the
// library may hold anything.
QByteArray Ascii(const QString &text)
{
    QByteArray ascii = text.toLatin1();
    for (char &c : ascii)
        if (static_cast<unsigned char>(c) > 126 || (static_cast<unsigned char>(c) < 32 && c != '\n'))
            c = '?';
    return ascii;
}

QDateTime StartTime(const RecordingMetadata &metadata)
{
    for (const auto &[key, value] : metadata)
        if (key == "started")
            if (const QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs); time.isValid())
                return time;
    return QDateTime::currentDateTime();
}

// Pages of 16-row strips into one file. A page's ImageLength is set to its
// full length first, so that its strip tables are made once; once a second,
// at a strip boundary, the open page's directory is written with the rows
// it has so far and then given its full length again, so that a kill
// leaves it readable up to there.
class TiffWriter : public FormatWriter
{
public:
    TiffWriter(const QString &path, int pageLines, bool bigTiff)
        : m_path(path), m_pageLines(std::clamp(pageLines, MinPageLines, MaxPageLines)), m_bigTiff(bigTiff)
    {}
    ~TiffWriter() override { m_failure.isEmpty() ? (void)Close() : Abandon(); }

    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        m_dateTime = StartTime(metadata).toString("yyyy:MM:dd HH:mm:ss").toLatin1();
        // Read as well as written: a directory written again is found
        // through the one before it.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return Reason(qt_error_string(errno));
        errno = 0;
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &m_libraryError);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
        m_tiff = TIFFFdOpenExt(fd, QFile::encodeName(m_path).constData(), m_bigTiff ? "w8" : "w", options);
        TIFFOpenOptionsFree(options);
        if (!m_tiff) {
            const QString failed = Failed();
            ::close(fd);
            return failed;
        }
        m_fd = fd;
        return {};
    }

    QString Add(uint64_t number, uint64_t micros, const uint8_t *line) override
    {
        if (!m_failure.isEmpty())
            return m_failure;
        if (m_rows == 0 && !StartPage(number))
            return Failed();
        if (m_rows % StripRows == 0)
            m_stripFirst = number;
        std::memcpy(m_strip.data() + (m_rows % StripRows) * LineBytes, line, LineBytes);
        ++m_rows;
        m_next = number + 1;
        if (m_rows % StripRows != 0 && m_rows != m_pageLines)
            return {};
        if (!WriteStrip())
            return Failed();
        if (m_rows == m_pageLines)
            return EndPage();
        if (micros - std::min(micros, m_checkpointMicros) < CheckpointMicros)
            return {};
        m_checkpointMicros = micros;
        return Checkpoint();
    }

    // The lines pause: the whole strips so far become readable.
    QString Flush() override
    {
        if (!m_failure.isEmpty() || m_rows - m_rows % StripRows <= m_checkpointed)
            return m_failure;
        return Checkpoint();
    }

    QString End(const RecordingResult &) override
    {
        // The last page's last strip, when short, is still to be written.
        if (m_failure.isEmpty() && m_rows > 0)
            m_rows % StripRows == 0 || WriteStrip() ? EndPage() : Failed();
        if (!m_failure.isEmpty()) {
            Abandon();
            return m_failure;
        }
        return Close();
    }

    uint64_t Saved() const override { return m_savedPages + m_checkpointed; }
    uint64_t FirstUnsaved() const override { return m_firstUnsaved; }

private:
    QString Reason(const QString &why) const { return QFileInfo(m_path).fileName() + ": " + why; }

    // libtiff's reason, and the system's where a call of it failed.
    QString Failed()
    {
        const int error = errno;
        QString why = m_libraryError.isEmpty() ? QString("cannot write the TIFF file") : m_libraryError;
        if (error != 0)
            why += " (" + qt_error_string(error) + ")";
        return m_failure = Reason(why);
    }

    QByteArray Description(uint64_t firstLine) const
    {
        QString text = "linescope line recording\n";
        for (const auto &[key, value] : m_metadata)
            text += key + ": " + value + '\n';
        text += "first line: " + QString::number(firstLine) + '\n';
        return Ascii(text);
    }

    bool StartPage(uint64_t firstLine)
    {
        errno = 0;
        const QByteArray description = Description(firstLine);
        TIFF *t = m_tiff;
        return TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(LineBytes))
               && TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(m_pageLines)) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8)
               && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)
               && TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
               && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, StripRows)
               && TIFFSetField(t, TIFFTAG_XRESOLUTION, 1.0) && TIFFSetField(t, TIFFTAG_YRESOLUTION, 1.0)
               && TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE) && TIFFSetField(t, TIFFTAG_SOFTWARE, "linescope")
               && TIFFSetField(t, TIFFTAG_DATETIME, m_dateTime.constData())
               && TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.constData());
    }

    // The strip the last row is in, whole or, at a page's end, as far as
    // it goes.
    bool WriteStrip()
    {
        errno = 0;
        const uint32_t strip = (m_rows - 1) / StripRows;
        const tmsize_t bytes = tmsize_t(m_rows - strip * StripRows) * tmsize_t(LineBytes);
        return TIFFWriteEncodedStrip(m_tiff, strip, m_strip.data(), bytes) == bytes;
    }

    QString Checkpoint()
    {
        errno = 0;
        const uint32_t rows = m_rows - m_rows % StripRows;
        if (!TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, rows) || !TIFFCheckpointDirectory(m_tiff)
            || !TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, uint32_t(m_pageLines)))
            return Failed();
        m_checkpointed = rows;
        m_firstUnsaved = rows == m_rows ? m_next : m_stripFirst;
        return {};
    }

    QString EndPage()
    {
        errno = 0;
        if (!TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, m_rows) || !TIFFWriteDirectory(m_tiff))
            return Failed();
        m_savedPages += m_rows;
        m_rows = 0;
        m_checkpointed = 0;
        m_firstUnsaved = m_next;
        return {};
    }

    // The file is the writer's from Begin on; libtiff is let go of it
    // without closing it, so that the system's word on the close is heard.
    QString Close()
    {
        if (!m_tiff)
            return {};
        TIFFCleanup(m_tiff);
        m_tiff = nullptr;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return closed ? QString() : Reason(qt_error_string(errno));
    }

    // After a failure libtiff must not write again: letting go of the file
    // it would write the open page's directory, linked first, on a disk
    // that has no room for it, and with its full length. So it is given a
    // file it cannot write to in the file's place.
    void Abandon()
    {
        const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (readOnly >= 0) {
            ::dup2(readOnly, m_fd);
            ::close(readOnly);
        }
        Close();
    }

    QString m_path;
    uint32_t m_pageLines;
    bool m_bigTiff;
    RecordingMetadata m_metadata;
    QByteArray m_dateTime;
    TIFF *m_tiff = nullptr;
    int m_fd = -1;
    QString m_libraryError;
    QString m_failure;
    std::array<uint8_t, StripRows * LineBytes> m_strip{};
    uint32_t m_rows = 0;         // in the open page
    uint32_t m_checkpointed = 0; // of them, readable after a kill
    uint64_t m_checkpointMicros = 0;
    uint64_t m_stripFirst = 0;
    uint64_t m_next = 0;
    uint64_t m_savedPages = 0; // lines in the pages written whole
    uint64_t m_firstUnsaved = 0;
};

} // namespace

bool NeedsBigTiff(uint64_t mostLines, int pageLines)
{
    if (mostLines == 0)
        return true;
    const uint64_t pages = (mostLines + uint64_t(pageLines) - 1) / uint64_t(pageLines);
    return mostLines * LineBytes + pages * PageOverheadBytes >= ClassicTiffBytes;
}

std::unique_ptr<FormatWriter> MakeTiffWriter(const QString &path, int pageLines, bool bigTiff)
{
    return std::make_unique<TiffWriter>(path, pageLines, bigTiff);
}
