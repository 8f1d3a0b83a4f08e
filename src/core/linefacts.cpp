#include "core/linefacts.h"

#include <algorithm>

const std::array<const char *, 32> GainLabels = {
    "1.00", "1.02", "1.05", "1.07", "1.09", "1.12", "1.15", "1.18", //
    "1.21", "1.24", "1.27", "1.31", "1.34", "1.38", "1.43", "1.47", //
    "1.52", "1.57", "1.62", "1.68", "1.74", "1.81", "1.88", "1.96", //
    "2.05", "2.14", "2.24", "2.35", "2.48", "2.61", "2.77", "2.94",
};

uint8_t OffsetToByte(int offset)
{
    // -1 gives 127 + 1 = 128 and -128 gives 255; callers must keep to -128..127, as 128 would come
    // back as -1.
    return static_cast<uint8_t>(offset >= 0 ? offset : 127 - offset);
}

int ByteToOffset(uint8_t byte)
{
    return byte < 128 ? byte : 127 - byte;
}

namespace {

QStringList &ModeNames()
{
    static QStringList names;
    return names;
}

} // namespace

void SetModeNames(const QStringList &names)
{
    ModeNames() = names;
}

QString ModeName(std::optional<uint8_t> mode)
{
    if (!mode)
        return QString();
    if (*mode < ModeNames().size())
        return ModeNames().at(*mode);
    return QString("mode %1").arg(*mode);
}

bool PipeNearlyFull(uint32_t backlog, uint32_t pipeSize)
{
    // True from 750 of 1000 bytes on, and for a pipe size of 0.
    return backlog >= PipeNearlyFullShare * pipeSize;
}

bool PipeFull(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes)
{
    const uint64_t packet = std::max<uint32_t>(packetBytes, LinePixels);
    return pipeSize > 0 && uint64_t(backlog) + LinePixels + packet > pipeSize;
}
