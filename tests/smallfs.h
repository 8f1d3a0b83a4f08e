// A small file system of the test's own, for saving onto a full or a
// read-only disk: a tmpfs mounted in a mount namespace of this process
// alone, so the machine never sees it. Needs root; otherwise Why() says so.
#ifndef LINESCOPE_SMALLFS_H
#define LINESCOPE_SMALLFS_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFileSystem
{
public:
    enum Kind { Writable, ReadOnly };

    explicit SmallFileSystem(Kind kind, const char *size = "64k")
    {
        if (geteuid() != 0) {
            m_why = "mounting a small file system needs root";
            return;
        }
        // The namespace stays with this process: each test makes its own
        // mount and takes it down, so tests do not see each other's.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = QString("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        const QByteArray options = QByteArray("size=") + size;
        const unsigned long flags = kind == ReadOnly ? MS_RDONLY : 0;
        if (!m_dir.isValid() || mount("linescope-test", Path().toLocal8Bit(), "tmpfs", flags, options.constData()) != 0) {
            m_why = QString("no tmpfs: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            umount2(Path().toLocal8Bit(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Empty when the file system is there.
    QString Why() const { return m_why; }
    QString Path() const { return m_dir.path(); }
    QString File(const QString &name) const { return Path() + '/' + name; }

    // Takes all the room there is, so that the next write fails.
    bool Fill() const
    {
        const int fd = ::open(File(".filler").toLocal8Bit(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir m_dir;
    QString m_why;
    bool m_mounted = false;
};

#endif
