// How the program writes sizes, counts, times and the system's errors,
// wherever they are shown or stored.
#ifndef LINESCOPE_TEXTS_H
#define LINESCOPE_TEXTS_H

#include <QDateTime>
#include <QString>

#include <cstdint>

// Bytes as the status line shows them: "512 Bytes", "1.50 KB", and MB and GB
// of 1 024 000 and 1 024 000 000 bytes, with a point whatever the locale.
QString ByteSizeText(int64_t bytes);

// Bytes everywhere else, in binary units with binary names and three
// significant digits: "512 bytes", "1.50 KiB", "584 MiB", "34.2 GiB".
QString BinarySizeText(uint64_t bytes);

// Seconds as hours, minutes and seconds: "0:00:05", "10:00:00".
QString DurationText(uint64_t seconds);

// A count with its thousands apart by a thin space: "1 234 567".
QString GroupedCount(uint64_t n);

// ISO 8601 with the offset from UTC, to the millisecond.
QString TimeText(const QDateTime &time);

// What the system says of an errno value: "No space left on device".
QString SystemErrorText(int error);

#endif
