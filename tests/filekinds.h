// Files that are no regular files, made in a test's own folder, and a
// folder's state as the file system tells it, to show that a save or a
// load left every node as it was.
#ifndef LINESCOPE_FILEKINDS_H
#define LINESCOPE_FILEKINDS_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace filekinds {

// Makes a file of this kind at path: "character device" (the numbers of
// /dev/null, so that nothing is harmed if it is ever written), "block
// device" (those of a loop device), "FIFO", "socket", "folder" or "regular
// file". Returns why it could not; a device node needs root, which a caller
// skips for.
inline QString Make(const QString &kind, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int made = -1;
    if (kind == "character device" || kind == "block device") {
        if (geteuid() != 0)
            return "making a device node needs root";
        made = kind == "character device" ? ::mknod(native, S_IFCHR | 0666, makedev(1, 3))
                                          : ::mknod(native, S_IFBLK | 0660, makedev(7, 0));
    } else if (kind == "FIFO") {
        made = ::mkfifo(native, 0644);
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || size_t(native.size()) >= sizeof address.sun_path)
            return "no socket there";
        std::strcpy(address.sun_path, native.constData());
        made = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        ::close(fd);
    } else if (kind == "folder") {
        made = ::mkdir(native, 0755);
    } else if (kind == "regular file") {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.write("old\n") == 4 ? 0 : -1;
    } else {
        return "no such kind: " + kind;
    }
    return made == 0 ? QString() : QString("could not make a %1: %2").arg(kind, std::strerror(errno));
}

// One line per entry, the links not followed: name, type, permissions,
// size, device numbers and where a link leads.
inline QStringList State(const QString &folder)
{
    QStringList out;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        struct stat status;
        const QString path = folder + '/' + name;
        if (::lstat(QFile::encodeName(path), &status) != 0) {
            out << name + " gone";
            continue;
        }
        out << QString("%1 type %2 mode %3 size %4 device %5:%6 %7")
                   .arg(name)
                   .arg(status.st_mode & S_IFMT, 0, 8)
                   .arg(status.st_mode & 07777, 0, 8)
                   .arg(S_ISREG(status.st_mode) ? qint64(status.st_size) : 0)
                   .arg(major(status.st_rdev))
                   .arg(minor(status.st_rdev))
                   .arg(QFile::symLinkTarget(path));
    }
    return out;
}

} // namespace filekinds

#endif
