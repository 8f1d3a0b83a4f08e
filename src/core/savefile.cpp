#include "core/savefile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

QString Failure(const QString &path, const QString &reason)
{
    return QString("Could not save \"%1\": %2").arg(QFileInfo(path).absoluteFilePath(), reason);
}

} // namespace

QString SaveWholeFile(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure(path, file.errorString());
    const bool written = write(file);
    // What write left in Qt's buffer reaches the disk here, so a full disk
    // shows now rather than as a short file after a successful commit.
    const bool flushed = file.flush();
    if (!written || !flushed || file.error() != QFileDevice::NoError) {
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : QString("the data could not be written");
        file.cancelWriting();
        return Failure(path, reason);
    }
    if (!file.commit())
        return Failure(path, file.errorString());
    return QString();
}
