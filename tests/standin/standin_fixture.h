// Shared by the stand-in library's tests: a fresh library in a known state,
// driven through the same ls_ calls the program makes.
#ifndef STANDIN_FIXTURE_H
#define STANDIN_FIXTURE_H

#include "camera/camera.h"
#include "simcontrol.h"

#include <QByteArray>

#include <chrono>

using namespace std::chrono_literals;

inline constexpr int line_bytes = 102;

inline vxsim_options manual_options(int cameras = 1)
{
    vxsim_options options;
    options.cameras = cameras;
    options.manual_clock = true;
    options.seed = 7;
    return options;
}

// Reset, initialise and open camera 0; false if any step fails.
inline bool open_fresh(const vxsim_options &options, uint32_t buffer_size = 2u << 20, int32_t packet_length = line_bytes)
{
    vxsim_reset(options);
    return ls_initialize(buffer_size, packet_length) == 0 && ls_opendevicebyindex(0) == 0;
}

inline void advance(std::chrono::microseconds by) { vxsim_advance_clock(by); }

inline QByteArray drain()
{
    QByteArray bytes(int(ls_waitforpipecount(0, 0)), '\0');
    bytes.resize(int(ls_getpipe(reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()))));
    return bytes;
}

#endif
