// Only regular files are written or read: a device node, a FIFO, a socket
// or a folder behind a name, directly or through links, is refused before
// anything is opened, so that a save never turns /dev/full into a picture
// and a read never waits on a pipe or fills memory from /dev/zero.
//
// The reasons are about "it", the path given: the caller names that path.
#ifndef LINESCOPE_REGULARFILE_H
#define LINESCOPE_REGULARFILE_H

#include <QByteArray>
#include <QString>

#include <optional>

// What a whole-file save (QSaveFile) adds to the name of its temporary file
// beside the target: ".XXXXXX".
inline constexpr int SaveTemporaryNameBytes = 7;

// Why path may not be written, or an empty string when it may: nothing is
// there and its folder exists and takes files, or a regular file is there
// (links followed) that may be replaced in its folder. The name, with
// spareNameBytes more for a file made beside it, must fit the folder's file
// system. A link that leads nowhere is refused: what it would make is not
// what the name says.
QString WhyNotWritable(const QString &path, int spareNameBytes = 0);

// The permission bits (the low twelve of st_mode) of the file at path,
// links followed; none when nothing is there.
std::optional<unsigned> PermissionBits(const QString &path);

// At most limit bytes of the regular file at path; none, with the reason in
// why, when it is no regular file or cannot be read. Never waits for a
// writer.
std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 limit, QString &why);

#endif
