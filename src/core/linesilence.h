// When the lines that should come do not: the camera streams on its own
// (open, Free Running, started) or a recording waits for lines, and none
// has come for 2 s. Fed the times by hand, so that it needs no clock and no
// thread; whoever shows it asks it again as time goes on.
#ifndef LINESCOPE_LINESILENCE_H
#define LINESCOPE_LINESILENCE_H

#include <QString>

#include <cstdint>

class LineSilence
{
public:
    // Shorter gaps are the lines' own pace, or a hand-over on its way.
    static constexpr uint64_t TellAfterMicros = 2000000;

    // Whether lines should come from now on; the silence counts from the
    // moment they should. packetMicros: the longest the camera may take
    // over one packet of lines at its settings; a silence is told only
    // past twice that.
    void Expect(bool expected, uint64_t nowMicros, uint64_t packetMicros = 0);
    // A line came at that time; an earlier time than one seen is no news.
    void LineCame(uint64_t atMicros);
    // "no lines for 3 s", or empty while lines come or none should.
    QString Text(uint64_t nowMicros) const;

private:
    bool m_expected = false;
    uint64_t m_since = 0;
    uint64_t m_lastLine = 0;
    uint64_t m_packet = 0;
};

#endif
