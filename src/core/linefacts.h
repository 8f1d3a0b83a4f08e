// The camera's line and what the program knows of the camera's settings,
// for every room: one count a pixel, the names of the gain steps and of the
// modes, and when the library's pipe counts as nearly full.
#ifndef LINESCOPE_LINEFACTS_H
#define LINESCOPE_LINEFACTS_H

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

// Pixels in the camera's line, a byte each.
constexpr int LinePixels = 102;

// One whole line as the camera gives it.
using RawFrame = std::array<uint8_t, LinePixels>;

// A signed offset -128..127 travels as one byte: 0..127 as itself, -1..-128
// as 128..255.
uint8_t OffsetToByte(int offset);
int ByteToOffset(uint8_t byte);

// The texts of the 32 gain steps.
extern const std::array<const char *, 32> GainLabels;

// The modes' names, in the order of their numbers: the window gives them,
// as its mode list shows them.
void SetModeNames(const QStringList &names);
// A camera mode's name; empty when unknown, "mode N" past the names.
QString ModeName(std::optional<uint8_t> mode);
// The mode in which the camera sends lines of its own accord once started.
constexpr uint8_t FreeRunningMode = 2;
// The most lines in one of the camera's packets: CFG1 has four bits for
// the count. A packet of them comes at once, after all their exposures.
constexpr int MostPacketLines = 16;

// Far more cameras than one Pi takes: a larger count is the library's
// fault, and listing it entry by entry would take hours.
constexpr int32_t MaxListedCameras = 64;

// The camera library's pipe as both programs set it up (ls_initialize):
// about a second of lines at 10 000 lines a second. Whatever waits in it
// when a recording starts may reach the recording on top of what the
// camera sends afterwards.
constexpr uint32_t LibraryPipeBytes = 1024000;

// Past this share of its size the library's pipe is about to drop lines,
// which then cannot be counted.
constexpr double PipeNearlyFullShare = 0.75;
bool PipeNearlyFull(uint32_t backlog, uint32_t pipeSize);
// Full, the library's pipe drops the packets that come: what was left in
// it after a line was taken (backlog), with that line, leaves no room for
// one more packet of packetBytes. The library takes packets whole, so a
// full pipe is short of its size by up to a packet.
bool PipeFull(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes);

// Whether the pipe became full since the last look at it: each time it
// does, lines are dropped from then on.
class PipeFullWatch
{
public:
    bool BecameFull(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes)
    {
        const bool was = m_full;
        m_full = PipeFull(backlog, pipeSize, packetBytes);
        return m_full && !was;
    }

private:
    bool m_full = false;
};

#endif
