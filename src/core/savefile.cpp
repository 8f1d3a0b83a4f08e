#include "core/savefile.h"

#include "core/regularfile.h"
#include "core/texts.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>

QString SaveFailureText(const QString &path, const QString &reason)
{
    return QString("Could not save \"%1\": %2").arg(QFileInfo(path).absoluteFilePath(), reason);
}

QString SaveWholeFile(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    // QSaveFile follows links and renames its file over whatever it finds
    // at the end of them, device nodes too.
    if (const QString refused = WhyNotWritable(path, SaveTemporaryNameBytes); !refused.isEmpty())
        return SaveFailureText(path, refused);
    const std::optional<unsigned> oldMode = PermissionBits(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveFailureText(path, file.errorString());
    // Qt carries over the old file's permissions as this user may use them,
    // and root may write anything: a 0444 file would come back 0644.
    if (oldMode && ::fchmod(file.handle(), *oldMode) != 0) {
        const QString reason = SystemErrorText(errno);
        file.cancelWriting();
        return SaveFailureText(path, reason);
    }
    const bool written = write(file);
    // What write left in Qt's buffer reaches the disk here, so a full disk
    // shows now rather than as a short file after a successful commit.
    const bool flushed = file.flush();
    if (!written || !flushed || file.error() != QFileDevice::NoError) {
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : QString("the data could not be written");
        file.cancelWriting();
        return SaveFailureText(path, reason);
    }
    if (!file.commit())
        return SaveFailureText(path, file.errorString());
    return QString();
}

QString SaveBytesFile(const QString &path, const QByteArray &bytes)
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
