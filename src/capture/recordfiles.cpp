#include "capture/recordfiles.h"

#include "core/regularfile.h"
#include "core/texts.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recordfiles {

namespace {

// Lines go to the disk in pieces at most about this large; the recorder's
// flushes bring them there sooner.
constexpr std::size_t FlushBytes = 256 * 1024;
// Kept free in a sidecar after its start facts for the end facts, so that
// they are written over bytes the file already has when the disk is full:
// the longest error text with a name of 255 bytes, escaped, fits.
constexpr std::size_t EndFactsRoom = 4096;

} // namespace

QString Reason(const QString &path, int error)
{
    return QString("%1: %2").arg(QFileInfo(path).fileName(), SystemErrorText(error));
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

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

QString AsciiOnly(const QString &escaped)
{
    QString out;
    for (const char32_t c : escaped.toUcs4()) {
        if (c < 0x80)
            out += QChar(c);
        else if (c <= 0xffff)
            out += QString("\\u%1").arg(uint(c), 4, 16, QChar('0'));
        else
            out += QString("\\U%1").arg(uint(c), 8, 16, QChar('0'));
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

QString Joined(const QString &first, const QString &second)
{
    if (first.isEmpty() || second.isEmpty() || first == second)
        return first.isEmpty() ? second : first;
    return first + "; " + second;
}

QString SidecarPath(const QString &path)
{
    return path + ".txt";
}

QString SidecarText(const QString &files, const QString &format, const RecordingMetadata &metadata,
                    const RecordingResult *result)
{
    return "linescope line recording\n" + files + Fact({}, "format", format) + MetadataText(metadata, {})
           + (result ? EndFactsText(*result, {}) : QString("lines: (recording)\n"));
}

QString FileRefusal(const QString &file, int spareNameBytes)
{
    const QString why = WhyNotWritable(file, spareNameBytes);
    return why.isEmpty() ? why : QString("\"%1\": %2").arg(QFileInfo(file).fileName(), why);
}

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

NewFile::~NewFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    Discard();
}

QString NewFile::Create(const QString &path)
{
    m_path = path;
    if (const QString refused = FileRefusal(path, SaveTemporaryNameBytes); !refused.isEmpty())
        return refused;
    // Through a link, the file it leads to is replaced, in its own folder,
    // as a whole-file save replaces it: that is the file the checks saw.
    const QFileInfo info(path);
    m_target = Native(info.isSymLink() ? info.canonicalFilePath() : path);
    m_fd = OpenFreeName(m_temp, O_RDWR);
    if (m_fd < 0)
        return Reason(path, errno);
    if (const std::optional<unsigned> mode = PermissionBits(path); mode && ::fchmod(m_fd, *mode) != 0)
        return Reason(path, errno);
    return {};
}

QByteArray NewFile::NameBeside() const
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // SaveTemporaryNameBytes longer than the target's, which the start's
    // checks left room for.
    QByteArray name = m_target + '.';
    for (int i = 0; i < SaveTemporaryNameBytes - 1; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    return name;
}

int NewFile::OpenFreeName(QByteArray &name, int flags) const
{
    for (int tries = 0; tries < 100; ++tries) {
        name = NameBeside();
        const int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    // No name is left that a Discard could remove.
    name.clear();
    return -1;
}

QString NewFile::Place()
{
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return Reason(m_path, errno);
    m_temp.clear();
    return {};
}

bool NewFile::KeepOld()
{
    m_old.clear();
    m_oldMoved = false;
    struct stat status;
    if (::lstat(m_target.constData(), &status) != 0)
        return errno == ENOENT;
    for (int tries = 0; tries < 100; ++tries) {
        m_old = NameBeside();
        if (::link(m_target.constData(), m_old.constData()) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    // Without second links, the file is moved onto a free name taken first.
    const int fd = OpenFreeName(m_old, O_WRONLY);
    if (fd >= 0) {
        ::close(fd);
        if (::rename(m_target.constData(), m_old.constData()) == 0)
            return m_oldMoved = true;
    }
    const int error = errno;
    if (fd >= 0)
        ::unlink(m_old.constData());
    m_old.clear();
    errno = error;
    return false;
}

QString NewFile::PlaceUndoably()
{
    if (!KeepOld())
        return Reason(m_path, errno);
    if (::rename(m_temp.constData(), m_target.constData()) != 0) {
        const QString reason = Reason(m_path, errno);
        if (m_oldMoved)
            return Joined(reason, PutBack());
        if (!m_old.isEmpty())
            ::unlink(m_old.constData());
        m_old.clear();
        return reason;
    }
    m_temp.clear();
    m_undoable = true;
    return {};
}

QString NewFile::Undo()
{
    if (!m_undoable)
        return {};
    m_undoable = false;
    if (m_old.isEmpty()) {
        ::unlink(m_target.constData());
        return {};
    }
    return PutBack();
}

QString NewFile::PutBack()
{
    QString reason;
    if (::rename(m_old.constData(), m_target.constData()) != 0)
        reason = QString("the earlier %1 could not be put back (%2): it is kept as %3")
                     .arg(QFileInfo(m_path).fileName(), SystemErrorText(errno), QFile::decodeName(m_old));
    m_old.clear();
    return reason;
}

void NewFile::Settle()
{
    if (!m_old.isEmpty())
        ::unlink(m_old.constData());
    m_old.clear();
    m_undoable = false;
}

void NewFile::Discard()
{
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
}

QString NewFile::Close()
{
    QString reason;
    if (::fdatasync(m_fd) != 0)
        reason = Reason(m_path, errno);
    if (::close(m_fd) != 0 && reason.isEmpty())
        reason = Reason(m_path, errno);
    m_fd = -1;
    return reason;
}

bool NewFile::Removed() const
{
    struct stat status;
    return ::fstat(m_fd, &status) == 0 && status.st_nlink == 0;
}

QString NewFile::RemovedText() const
{
    return QFileInfo(m_path).fileName() + " was removed, or its folder, and with it what was recorded into it";
}

QString BesideFiles::Create(const std::vector<FileBeside> &files)
{
    for (const FileBeside &beside : files) {
        auto &file = *m_files.emplace_back(std::make_unique<NewFile>());
        if (const QString reason = file.Create(beside.path); !reason.isEmpty())
            return reason;
        if (const int error = WriteAll(file.Fd(), beside.bytes.constData(), std::size_t(beside.bytes.size())))
            return Reason(beside.path, error);
        if (const QString reason = file.Close(); !reason.isEmpty())
            return reason;
    }
    return {};
}

QString BesideFiles::PlaceUndoably()
{
    for (const auto &file : m_files)
        if (const QString reason = file->PlaceUndoably(); !reason.isEmpty())
            return reason;
    return {};
}

QString BesideFiles::Undo()
{
    QString reason;
    for (auto file = m_files.rbegin(); file != m_files.rend(); ++file)
        reason = Joined(reason, (*file)->Undo());
    return reason;
}

void BesideFiles::Settle()
{
    for (const auto &file : m_files)
        file->Settle();
}

void BesideFiles::Discard()
{
    for (const auto &file : m_files)
        file->Discard();
}

QString Sidecar::Begin(const QString &path, const QString &text)
{
    if (const QString reason = m_file.Create(path); !reason.isEmpty())
        return reason;
    const QByteArray bytes = text.toUtf8() + QByteArray(EndFactsRoom, ' ') + '\n';
    if (const int error = WriteAll(m_file.Fd(), bytes.constData(), std::size_t(bytes.size())))
        return Reason(path, error);
    m_bytes = uint64_t(bytes.size());
    return {};
}

QString Sidecar::End(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QString reason;
    if (::lseek(m_file.Fd(), 0, SEEK_SET) != 0 || ::ftruncate(m_file.Fd(), bytes.size()) != 0)
        reason = SystemErrorText(errno);
    else if (const int error = WriteAll(m_file.Fd(), bytes.constData(), std::size_t(bytes.size())))
        reason = SystemErrorText(error);
    else
        m_bytes = uint64_t(bytes.size());
    const QString closed = m_file.Close();
    if (reason.isEmpty() && !closed.isEmpty())
        reason = closed;
    return reason.isEmpty() ? QString() : EndFactsMissing(m_file.Path(), reason);
}

LineFile::LineFile() : m_buffer(FlushBytes + MaxRowBytes) {}

QString LineFile::Begin(const QString &path, const QByteArray &header)
{
    QString reason = Open(path);
    if (reason.isEmpty())
        reason = Append(header);
    if (reason.isEmpty())
        reason = Flush();
    if (!reason.isEmpty())
        Discard();
    return reason;
}

QString LineFile::Start(const QString &path, const QByteArray &header)
{
    QString reason = Begin(path, header);
    if (reason.isEmpty())
        reason = Place();
    if (!reason.isEmpty())
        Discard();
    return reason;
}

QString LineFile::Line(std::size_t bytes, uint64_t number)
{
    if (m_lines == 0)
        m_firstInBuffer = number;
    m_next = number + 1;
    ++m_lines;
    return Keep(bytes);
}

QString LineFile::Row(std::string_view row, uint64_t number)
{
    // After each row the buffer has room for MaxRowBytes more; a longer
    // row goes after what waits, in a buffer grown for it if need be.
    if (row.size() > m_buffer.size() - m_used) {
        if (const QString reason = Flush(); !reason.isEmpty())
            return reason;
        m_buffer.resize(std::max(m_buffer.size(), row.size()));
    }
    std::memcpy(Space(), row.data(), row.size());
    return Line(row.size(), number);
}

QString LineFile::Append(const QByteArray &text)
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

QString LineFile::Flush()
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

QString LineFile::Close()
{
    const QString flushed = Flush();
    const QString closed = m_file.Close();
    return flushed.isEmpty() ? closed : flushed;
}

QString LineFile::Keep(std::size_t bytes)
{
    m_used += bytes;
    return m_used >= FlushBytes ? Flush() : QString();
}

} // namespace recordfiles
