#include "core/texts.h"

#include <QLocale>

#include <cmath>
#include <cstring>
#include <iterator>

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

QString BinarySizeText(uint64_t bytes)
{
    static constexpr const char *Units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return QString::number(bytes) + " bytes";
    double value = bytes / 1024.0;
    size_t unit = 0;
    // Rounded to three digits, a value may reach the next unit: 1023.9 KiB
    // reads 1.00 MiB, never 1024 KiB.
    while (value >= 1023.5 && unit + 1 < std::size(Units)) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value >= 99.95 ? 0 : value >= 9.995 ? 1 : 2;
    return QString::asprintf("%.*f %s", decimals, value, Units[unit]);
}

QString DurationText(uint64_t seconds)
{
    return QString::asprintf("%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                             static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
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
