// Saving a file whole or not at all.
#ifndef LINESCOPE_SAVEFILE_H
#define LINESCOPE_SAVEFILE_H

#include <QString>

#include <functional>

class QByteArray;
class QIODevice;

// Writes path through a QSaveFile in the one order that catches a full disk:
// write, flush and look at the error, then cancel or commit (a plain commit
// after a failed write reports success and leaves a truncated file).
//
// write fills the open device and returns false to give up. Returns an empty
// string on success, otherwise a message that names the file and the reason;
// on failure nothing is left under the name, and a file that was there
// before stays as it was. Only a regular file is replaced (see
// regularfile.h), and it keeps its permissions.
QString SaveWholeFile(const QString &path, const std::function<bool(QIODevice &)> &write);

// Saves bytes under path as SaveWholeFile does, all of them or none.
QString SaveBytesFile(const QString &path, const QByteArray &bytes);
// The message of a save that failed: "Could not save "path": reason".
QString SaveFailureText(const QString &path, const QString &reason);

#endif
