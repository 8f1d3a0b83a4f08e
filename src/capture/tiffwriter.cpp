#include "capture/tiffwriter.h"

#include "capture/linebuffer.h"
#include "capture/recordfiles.h"
#include "core/regularfile.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

using namespace recordfiles;

namespace {

constexpr uint32_t StripRows = 16;
// The open page's length is made known at most this often: a kill loses
// no more than that.
constexpr uint64_t CheckpointMicros = 1000000;
// Far more than a page's directory, its strip tables and its description
// take: what classic TIFF must hold besides the lines.
constexpr uint64_t PageOverheadBytes = 64 * 1024;
constexpr uint64_t ClassicTiffBytes = uint64_t(1) << 32;

// libtiff's first error, and the system's reason at that moment: its own
// text ("Write error at scanline ...") does not say why.
struct LibraryError {
    QString text;
    int error = 0;
};

int KeepError(TIFF *, void *kept, const char *, const char *format, va_list arguments)
{
    const int error = errno;
    auto &first = *static_cast<LibraryError *>(kept);
    if (first.text.isEmpty()) {
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        first.text = QString::fromLocal8Bit(text.data());
        first.error = error;
    }
    return 1;
}

// Its warnings (an unknown tag in what it reads back) are not a writer's.
int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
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
//
// libtiff works on the file through the calls below, on the descriptor of
// a file made beside its target (NewFile): it never closes the descriptor,
// which is ours, and once we let go of it after a failure it can write no
// more, so that it cannot write the open page's directory with its full
// length over rows that are not there.
class TiffWriter : public FormatWriter
{
public:
    // A recording is put in its place at its start, with the text beside
    // it; an image only once it is whole, alone.
    enum Use { Recording, Image };

    TiffWriter(const QString &path, int pageLines, bool bigTiff, Use use, const std::vector<FileBeside> &besides = {})
        : m_path(path), m_pageLines(std::clamp(pageLines, MinPageLines, MaxPageLines)), m_bigTiff(bigTiff), m_use(use),
          m_besideBytes(besides)
    {}
    ~TiffWriter() override { LetGo(); }

    QString Begin(const RecordingMetadata &metadata) override
    {
        m_metadata = metadata;
        m_dateTime = StartTime(metadata).toString("yyyy:MM:dd HH:mm:ss").toLatin1();
        QString reason = m_file.Create(m_path);
        if (reason.isEmpty())
            reason = Open();
        if (reason.isEmpty() && m_use == Recording)
            reason = m_sidecar.Begin(SidecarPath(m_path), SidecarDescription(nullptr));
        if (reason.isEmpty())
            reason = m_besides.Create(m_besideBytes);
        // The data file last: a start that fails leaves an earlier one.
        if (reason.isEmpty() && m_use == Recording)
            reason = PlaceTogether(m_sidecar, m_besides, m_file);
        if (!reason.isEmpty()) {
            LetGo();
            m_file.Discard();
            m_sidecar.Discard();
            m_besides.Discard();
            m_failure = reason;
        }
        return reason;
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

    // The file is still there, and the whole strips so far are readable.
    QString Flush() override
    {
        if (!m_failure.isEmpty() || FoundRemoved())
            return m_failure;
        if (m_rows - m_rows % StripRows <= m_checkpointed)
            return {};
        return Checkpoint();
    }

    QString End(const RecordingResult &result) override
    {
        // The last page's last strip, when short, is still to be written.
        if (m_failure.isEmpty() && !FoundRemoved() && m_rows > 0)
            m_rows % StripRows == 0 || WriteStrip() ? EndPage() : Failed();
        LetGo();
        QString reason = Joined(m_failure, m_file.Fd() >= 0 ? m_file.Close() : QString());
        if (m_use == Image)
            return reason.isEmpty() ? m_file.Place() : reason;
        RecordingResult saved = result;
        saved.recorded = Saved();
        return Joined(reason, m_sidecar.End(SidecarDescription(&saved)));
    }

    uint64_t Saved() const override { return m_removed ? 0 : m_savedPages + m_checkpointed; }
    uint64_t FirstUnsaved() const override { return m_removed ? 0 : m_firstUnsaved; }
    bool FilesKept() const override { return !m_removed; }
    // libtiff alone knows where it writes: the file's size tells it.
    uint64_t BytesWritten() const override
    {
        struct stat status;
        const uint64_t file = ::fstat(m_file.Fd(), &status) == 0 ? uint64_t(status.st_size) : 0;
        return file + m_sidecar.Bytes();
    }

private:
    static tmsize_t ReadFile(thandle_t self, void *bytes, tmsize_t size)
    {
        const int fd = static_cast<TiffWriter *>(self)->m_file.Fd();
        tmsize_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, static_cast<char *>(bytes) + done, std::size_t(size - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    static tmsize_t WriteFile(thandle_t self, void *bytes, tmsize_t size)
    {
        const auto *writer = static_cast<TiffWriter *>(self);
        if (writer->m_lettingGo)
            return -1;
        if (const int error = WriteAll(writer->m_file.Fd(), static_cast<const char *>(bytes), std::size_t(size))) {
            errno = error;
            return -1;
        }
        return size;
    }

    static toff_t SeekFile(thandle_t self, toff_t offset, int whence)
    {
        return toff_t(::lseek(static_cast<TiffWriter *>(self)->m_file.Fd(), off_t(offset), whence));
    }

    static toff_t FileSize(thandle_t self)
    {
        struct stat status;
        return ::fstat(static_cast<TiffWriter *>(self)->m_file.Fd(), &status) == 0 ? toff_t(status.st_size) : 0;
    }

    // The descriptor is the NewFile's, closed by it.
    static int KeepOpen(thandle_t) { return 0; }
    static int NoMapping(thandle_t, void **, toff_t *) { return 0; }
    static void NoUnmapping(thandle_t, void *, toff_t) {}

    // The header is written here: a full disk shows at once. Read as well
    // as written: a directory written again is found through the one
    // before it.
    QString Open()
    {
        errno = 0;
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &m_libraryError);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
        m_tiff = TIFFClientOpenExt(QFile::encodeName(m_path).constData(), m_bigTiff ? "w8" : "w", this, ReadFile,
                                   WriteFile, SeekFile, KeepOpen, FileSize, NoMapping, NoUnmapping, options);
        TIFFOpenOptionsFree(options);
        return m_tiff ? QString() : Failed();
    }

    // libtiff's reason, and the system's where a call of it failed.
    QString Failed()
    {
        const int error = m_libraryError.text.isEmpty() ? errno : m_libraryError.error;
        QString why = m_libraryError.text.isEmpty() ? QString("cannot write the TIFF file") : m_libraryError.text;
        if (error != 0)
            why += " (" + SystemErrorText(error) + ")";
        return m_failure = QFileInfo(m_path).fileName() + ": " + why;
    }

    bool FoundRemoved()
    {
        if (m_use == Recording && !m_removed && m_file.Fd() >= 0 && m_file.Removed()) {
            m_removed = true;
            m_failure = m_file.RemovedText();
        }
        return m_removed;
    }

    // ASCII by TIFF's rule, one fact a line as in the sidecar; a camera's
    // text from the library may hold anything.
    QByteArray PageDescription(uint64_t firstLine) const
    {
        const QString heading = m_use == Recording ? "linescope line recording\n" : "linescope image of lines\n";
        return AsciiOnly(heading + MetadataText(m_metadata, {}) + Fact({}, "first line", QString::number(firstLine)))
            .toLatin1();
    }

    QString SidecarDescription(const RecordingResult *result) const
    {
        return SidecarText(Fact({}, "file", QFileInfo(m_path).fileName()),
                           QString("%1, 8-bit grey, %2 pixels wide, one row a line, pages of %3 lines but the last, "
                                   "each naming its first line in its description")
                               .arg(m_bigTiff ? "BigTIFF" : "TIFF")
                               .arg(LineBytes)
                               .arg(m_pageLines),
                           m_metadata, result);
    }

    bool StartPage(uint64_t firstLine)
    {
        errno = 0;
        const QByteArray description = PageDescription(firstLine);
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

    // Every page that is to be in the file was written, and checked, by
    // the calls above: whatever libtiff would still write as it lets go
    // (the open page's directory, at its full length) is refused.
    void LetGo()
    {
        if (!m_tiff)
            return;
        m_lettingGo = true;
        TIFFCleanup(m_tiff);
        m_tiff = nullptr;
    }

    QString m_path;
    uint32_t m_pageLines;
    bool m_bigTiff;
    Use m_use;
    std::vector<FileBeside> m_besideBytes;
    RecordingMetadata m_metadata;
    QByteArray m_dateTime;
    NewFile m_file;
    Sidecar m_sidecar;
    BesideFiles m_besides;
    TIFF *m_tiff = nullptr;
    bool m_lettingGo = false;
    LibraryError m_libraryError;
    QString m_failure;
    std::array<uint8_t, StripRows * LineBytes> m_strip{};
    uint32_t m_rows = 0;         // in the open page
    uint32_t m_checkpointed = 0; // of them, readable after a kill
    uint64_t m_checkpointMicros = 0;
    uint64_t m_stripFirst = 0;
    uint64_t m_next = 0;
    uint64_t m_savedPages = 0; // lines in the pages written whole
    uint64_t m_firstUnsaved = 0;
    bool m_removed = false;
};

} // namespace

bool NeedsBigTiff(uint64_t mostLines, int pageLines)
{
    if (mostLines == 0)
        return true;
    const uint64_t pages = (mostLines + uint64_t(pageLines) - 1) / uint64_t(pageLines);
    return mostLines * LineBytes + pages * PageOverheadBytes >= ClassicTiffBytes;
}

std::unique_ptr<FormatWriter> MakeTiffWriter(const QString &path, int pageLines, bool bigTiff,
                                             const std::vector<FileBeside> &besides)
{
    return std::make_unique<TiffWriter>(path, pageLines, bigTiff, TiffWriter::Recording, besides);
}

QString SaveTiffImage(const QString &path, const QImage &image, const RecordingMetadata &facts)
{
    if (const QString refused = WhyNotWritable(path, SaveTemporaryNameBytes); !refused.isEmpty())
        return SaveFailureText(path, refused);
    // A TIFF file holds at least a page; an image of no rows (a null
    // QImage) has none to give.
    if (image.height() == 0)
        return SaveFailureText(path, "the image has no rows");
    if (image.format() != QImage::Format_Grayscale8 || image.width() != int(LineBytes))
        return SaveFailureText(path, QString("the image is no grey image %1 pixels wide").arg(LineBytes));
    TiffWriter writer(path, image.height(), false, TiffWriter::Image);
    QString failed = writer.Begin(facts);
    for (int row = 0; failed.isEmpty() && row < image.height(); ++row)
        failed = writer.Add(uint64_t(row), 0, image.constScanLine(row));
    if (failed.isEmpty())
        failed = writer.End({});
    return failed.isEmpty() ? QString() : SaveFailureText(path, failed);
}
