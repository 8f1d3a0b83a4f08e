#include "core/regularfile.h"

#include "core/texts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QString Quoted(const QString &path)
{
    return '"' + path + '"';
}

QString KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO (a named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a file of an unknown kind";
}

// Empty for a regular file; through a link, the reason names where it leads,
// since that is what would have been harmed.
QString WhyNotRegular(const QString &path, mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    const QFileInfo info(path);
    const QString what = info.isSymLink() ? QString("it is a link to %1, %2").arg(Quoted(info.canonicalFilePath()), KindOf(mode))
                                          : "it is " + KindOf(mode);
    return what + ", not a regular file";
}

// The folder that a save writes into is the one of the file it replaces,
// so for a link it is the folder of what the link leads to.
QString WhyFolderRefuses(const QString &target, int spareNameBytes)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    struct stat status;
    if (::stat(Native(folder), &status) != 0)
        return QString("its folder %1 cannot be used: %2").arg(Quoted(folder), SystemErrorText(errno));
    if (!S_ISDIR(status.st_mode))
        return QString("its folder %1 is %2, not a folder").arg(Quoted(folder), KindOf(status.st_mode));
    if (::access(Native(folder), W_OK | X_OK) != 0)
        return QString("its folder %1 takes no files: %2").arg(Quoted(folder), SystemErrorText(errno));
    const long most = ::pathconf(Native(folder), _PC_NAME_MAX);
    const qint64 limit = most > 0 ? most : NAME_MAX;
    const qint64 bytes = Native(info.fileName()).size();
    if (bytes + spareNameBytes <= limit)
        return QString();
    if (spareNameBytes == 0)
        return QString("its name is %1 bytes long, and names there may have at most %2").arg(bytes).arg(limit);
    return QString("its name is %1 bytes long, and a file made beside it needs %2 bytes more: names there may have at most %3")
        .arg(bytes)
        .arg(spareNameBytes)
        .arg(limit);
}

class OpenFile
{
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

QString WhyNotWritable(const QString &path, int spareNameBytes)
{
    const QByteArray native = Native(path);
    struct stat status;
    if (::stat(native, &status) == 0) {
        if (const QString notRegular = WhyNotRegular(path, status.st_mode); !notRegular.isEmpty())
            return notRegular;
        if (::access(native, W_OK) != 0)
            return "it cannot be written: " + SystemErrorText(errno);
        return WhyFolderRefuses(QFileInfo(path).canonicalFilePath(), spareNameBytes);
    }
    // Nothing there, a folder on the way that is missing or no folder, or
    // a name too long: the folder's check says which.
    if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG)
        return "it cannot be used: " + SystemErrorText(errno);
    if (::lstat(native, &status) == 0)
        return QString("it is a link to %1, which is not there").arg(Quoted(QFileInfo(path).symLinkTarget()));
    return WhyFolderRefuses(QFileInfo(path).absoluteFilePath(), spareNameBytes);
}

std::optional<unsigned> PermissionBits(const QString &path)
{
    struct stat status;
    if (::stat(Native(path), &status) != 0)
        return std::nullopt;
    return unsigned(status.st_mode & 07777);
}

// Looked at before it is opened, since opening a device can set it going
// (a watchdog, a tape); then opened without blocking, since a FIFO put in
// its place meanwhile would wait in open for a writer, and what is open is
// looked at again.
std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 limit, QString &why)
{
    struct stat status;
    if (::stat(Native(path), &status) != 0) {
        why = SystemErrorText(errno);
        return std::nullopt;
    }
    why = WhyNotRegular(path, status.st_mode);
    if (!why.isEmpty())
        return std::nullopt;
    const OpenFile file(::open(Native(path), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Fd() < 0 || ::fstat(file.Fd(), &status) != 0) {
        why = SystemErrorText(errno);
        return std::nullopt;
    }
    why = WhyNotRegular(path, status.st_mode);
    if (!why.isEmpty())
        return std::nullopt;
    const int flags = ::fcntl(file.Fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = SystemErrorText(errno);
        return std::nullopt;
    }
    QByteArray data;
    char block[16 * 1024];
    while (data.size() < limit) {
        const ssize_t got = ::read(file.Fd(), block, size_t(std::min<qint64>(sizeof block, limit - data.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = SystemErrorText(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        data.append(block, got);
    }
    return data;
}
