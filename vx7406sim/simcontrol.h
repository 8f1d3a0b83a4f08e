// Control of the simulated camera library, for tests and benchmarks only.
// The program never includes this: on the Pi the maker's library sits in the
// same place and has none of it.
#ifndef VX7406SIM_SIMCONTROL_H
#define VX7406SIM_SIMCONTROL_H

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The codes the ls_ calls return; ls_geterrorstring has a text for each.
inline constexpr std::int32_t vxsim_ok = 0;
inline constexpr std::int32_t vxsim_not_initialised = -1;
inline constexpr std::int32_t vxsim_no_such_device = -2;
inline constexpr std::int32_t vxsim_not_open = -3;
inline constexpr std::int32_t vxsim_already_open = -4;
inline constexpr std::int32_t vxsim_out_of_range = -5;
inline constexpr std::int32_t vxsim_timed_out = -6;
inline constexpr std::int32_t vxsim_disconnected = -7;
inline constexpr std::int32_t vxsim_invalid_argument = -8;
inline constexpr std::int32_t vxsim_already_initialised = -9;
inline constexpr std::int32_t vxsim_storage_failed = -10;

// What the cameras look at: the lamp scene, an even flat light, or nothing
// (a closed shutter).
enum class vxsim_light_kind { scene, flat, dark };

inline constexpr double vxsim_max_light_level = 255.0;

struct vxsim_light {
    vxsim_light_kind kind = vxsim_light_kind::scene;
    // Of the flat light: the counts above the pedestal that a pixel of
    // average response reaches at gain step 0 and 10000 µs; the light is
    // steady, so other integration times scale it. 0 to vxsim_max_light_level.
    double level = 128.0;
};

// What the library is told at start-up. Normally read from the VX7406SIM_
// environment variables at ls_initialize; after vxsim_reset, taken from here.
struct vxsim_options {
    int cameras = 1;                                      // 0 to 8
    std::string state_file;                               // empty: saved settings live only in memory
    double trigger_hz = 25.0;                             // the external trigger of mode 1
    std::uint64_t seed = 1;                               // temporal noise; fixed patterns follow the serial
    std::map<std::string, std::int32_t> faults;           // call name without "ls_" -> negative code
    std::optional<std::chrono::milliseconds> unplug_after; // of streaming, for the open camera
    bool manual_clock = false;                            // time moves only by vxsim_advance_clock
    bool test_pattern = false;                            // lines of test_pattern.h instead of the scene
    vxsim_light light;
};

// Packets of the open camera since ls_initialize. Every finished packet is
// produced; it is then delivered, dropped or rejected.
struct vxsim_counters {
    std::uint64_t produced = 0;
    std::uint64_t delivered = 0; // put into the pipe
    std::uint64_t dropped = 0;   // the pipe had no room for it
    std::uint64_t rejected = 0;  // its length was not the library's packet length
};

#pragma GCC visibility push(default)

// The options the environment gives, with defaults for what is unset or bad.
vxsim_options vxsim_options_from_environment();

// Back to the state before ls_initialize: device closed, pipe emptied, blocked
// waits woken. The next ls_initialize uses these options, not the environment.
void vxsim_reset(const vxsim_options &options);

// Makes the named call (e.g. "setgain") fail with code until cleared; false
// for a name that is not a call returning a code, or a code that is not negative.
bool vxsim_set_fault(std::string_view call, std::int32_t code);
bool vxsim_clear_fault(std::string_view call);

// Cameras are numbered 0 to cameras-1 in their fixed order, whatever the
// latest enumeration shows. Unplugging cuts the power; an open camera turns
// disconnected. A camera unplugged here stays away until replugged. A power
// cycle restarts the camera with its saved settings (and their CFG1) and
// leaves it open if it was. False when not initialised or no such camera.
bool vxsim_unplug(int camera);
bool vxsim_replug(int camera);
bool vxsim_power_cycle(int camera);

vxsim_counters vxsim_read_counters();

// Changes what the cameras look at, from the next line exposed on, until
// the next reset; false for a flat level outside 0 to vxsim_max_light_level
// (nothing changes then).
bool vxsim_set_light(const vxsim_light &light);

// Moves the manual clock on and returns once every thread blocked in
// ls_waitforpipecount has looked at the new time. False on the real clock.
bool vxsim_advance_clock(std::chrono::microseconds by);

// Blocks until at least count threads are blocked in ls_waitforpipecount.
void vxsim_await_waiters(int count);

#pragma GCC visibility pop

#endif
