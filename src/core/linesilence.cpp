#include "core/linesilence.h"

#include <algorithm>

void LineSilence::Expect(bool expected, uint64_t nowMicros, uint64_t packetMicros)
{
    m_packet = packetMicros;
    if (expected && !m_expected)
        m_since = nowMicros;
    m_expected = expected;
}

void LineSilence::LineCame(uint64_t atMicros)
{
    m_lastLine = std::max(m_lastLine, atMicros);
}

QString LineSilence::Text(uint64_t nowMicros) const
{
    if (!m_expected)
        return {};
    const uint64_t from = std::max(m_since, m_lastLine);
    const uint64_t quiet = nowMicros > from ? nowMicros - from : 0;
    if (quiet < std::max(TellAfterMicros, 2 * m_packet))
        return {};
    return QString("no lines for %1 s").arg(quiet / 1000000);
}
