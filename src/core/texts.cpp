#include "core/texts.h"

#include <QLocale>

#include <cmath>
#include <cstring>

QString ByteSizeText(int64_t bytes)
{
    // QString::asprintf keeps the point whatever the C library's locale.
    if (bytes > 1024000000)
        return QString::asprintf("%.2f GB", bytes / 1024000000.0);
    if (bytes > 1024000)
        return QString::asprintf("%.2f MB", bytes / 1024000.0);
    if (bytes > 1024)
        return QString::asprintf("%.2f KB", bytes / 1024.0);
    return QString::number(bytes) + " Bytes";
}

QString GroupedCount(uint64_t n)
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(qulonglong(n)).replace(',', QChar(0x2009));
}

// The offset written out even when it is zero, where Qt would write "Z".
QString TimeText(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toOffsetFromUtc(offset).toString("yyyy-MM-ddTHH:mm:ss.zzz")
        + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
