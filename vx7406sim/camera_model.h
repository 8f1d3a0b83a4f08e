// What a simulated camera is: its fixed identity and its settings.
#ifndef VX7406SIM_CAMERA_MODEL_H
#define VX7406SIM_CAMERA_MODEL_H

#include <array>
#include <cstdint>

namespace vxsim {

inline constexpr int pixel_count = 102;
inline constexpr int max_cameras = 8;
inline constexpr std::uint32_t library_version = 0x0203;
inline constexpr const char *vendor_name = "Vexa Imaging";
inline constexpr const char *product_name = "Line Camera 7406";
inline constexpr const char *sensor_name = "LX102 linear CMOS";

inline constexpr std::uint32_t min_integration_us = 10;
inline constexpr std::uint32_t max_integration_us = 1'000'000;
// The sensor cannot read out a line faster than this, whatever the integration.
inline constexpr std::uint32_t min_line_period_us = 100;
inline constexpr std::uint8_t max_gain_step = 31;
inline constexpr std::uint8_t max_mode = 2;

enum Mode : std::uint8_t { one_shot = 0, external_trigger = 1, free_running = 2 };

// Literals, so the texts handed out stay valid for as long as the library.
struct Identity {
    const char *serial;
    std::uint32_t firmware;
    std::uint32_t custom_firmware;
};

inline constexpr std::array<Identity, max_cameras> identities = {{
    {"LC7406-10217", 0x0104, 0x00000000},
    {"LC7406-10254", 0x0104, 0x00000000},
    {"LC7406-10391", 0x0106, 0x00010002},
    {"LC7406-11008", 0x0104, 0x00000000},
    {"LC7406-11046", 0x0106, 0x00000000},
    {"LC7406-11112", 0x0106, 0x00010002},
    {"LC7406-11459", 0x0107, 0x00000000},
    {"LC7406-11460", 0x0107, 0x00000000},
}};

// The factory settings are the power-on defaults of a new camera.
struct Settings {
    std::uint8_t mode = free_running;
    std::uint32_t integration_us = 10'000;
    std::array<std::uint8_t, 3> gain{};
    std::array<std::uint8_t, 3> offset{};
    std::uint8_t cfg1 = 0;
};

inline int frames_per_packet(std::uint8_t cfg1) { return (cfg1 & 15) + 1; }

// Offset bytes are sign-magnitude-like: 0..127 lift, 128 = -1 .. 255 = -128.
inline int signed_offset(std::uint8_t byte) { return byte < 128 ? byte : 127 - byte; }

} // namespace vxsim

#endif
