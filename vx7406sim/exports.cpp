// The library's face: the ls_ calls of the program's camera.h and the vxsim_
// control calls, the only symbols this library exports.
#pragma GCC visibility push(default)
#include "camera/camera.h"
#pragma GCC visibility pop
#include "simcontrol.h"

#include "simulator.h"

using vxsim::simulator;
using Text = vxsim::Simulator::Text;

// The simulated camera answers at once, so no time-out can pass: the
// timeout_ms arguments are accepted and not needed.

extern "C" {

int32_t ls_initialize(uint32_t buffer_size, int32_t packet_length)
{
    return simulator().initialize(buffer_size, packet_length);
}

int32_t ls_enumdevices(void) { return simulator().enumerate_devices(); }
// The Text value picks which text describe() returns. These calls give a pointer, not a code, and
// call_names does not list them, so call_named finds no match for a fault on them.
const char *ls_getvendorname(int32_t device_index) { return simulator().describe(device_index, Text::vendor); }
const char *ls_getproductname(int32_t device_index) { return simulator().describe(device_index, Text::product); }
const char *ls_getserialnumber(int32_t device_index) { return simulator().describe(device_index, Text::serial); }
uint32_t ls_getfwversion(int32_t device_index) { return simulator().firmware_version(device_index); }

int32_t ls_opendevicebyindex(int32_t device_index) { return simulator().open_device(device_index); }
int32_t ls_currentdeviceindex(void) { return simulator().current_device_index(); }
int32_t ls_closedevice(void) { return simulator().close_device(); }

int32_t ls_setpacketlength(int32_t packet_length) { return simulator().set_packet_length(packet_length); }
int32_t ls_getpacketlength(int32_t *packet_length, uint32_t) { return simulator().get_packet_length(packet_length); }

int32_t ls_customfirmware(uint32_t *value, uint32_t) { return simulator().custom_firmware(value); }
// Listed in call_names although its result is a count, so a caller must check for a negative code
// before using the number.
int32_t ls_getpixelcount(void) { return simulator().pixels(); }
const char *ls_getsensorname(void) { return simulator().sensor(); }
uint32_t ls_libversion(void) { return simulator().version(); }

int32_t ls_setstate(uint8_t state, uint32_t) { return simulator().set_state(state); }
int32_t ls_getstate(uint8_t *state, uint32_t) { return simulator().get_state(state); }
int32_t ls_setmode(uint8_t mode, uint32_t) { return simulator().set_mode(mode); }
int32_t ls_getmode(uint8_t *mode, uint32_t) { return simulator().get_mode(mode); }
int32_t ls_setinttime(uint32_t microseconds, uint32_t) { return simulator().set_integration(microseconds); }
int32_t ls_getinttime(uint32_t *microseconds, uint32_t) { return simulator().get_integration(microseconds); }

int32_t ls_setgain(uint8_t step1, uint8_t step2, uint8_t step3, uint32_t)
{
    // The order of the steps matters: Sensor::set_exposure reads the gain array by thirds of the
    // line, gain[0] for pixels 0 to 33, gain[1] for 34 to 67 and gain[2] for 68 to 101.
    return simulator().set_gain({step1, step2, step3});
}

int32_t ls_getgain(uint8_t *step1, uint8_t *step2, uint8_t *step3, uint32_t)
{
    return simulator().get_gain({step1, step2, step3});
}

int32_t ls_setoffset(uint8_t byte1, uint8_t byte2, uint8_t byte3, uint32_t)
{
    // The raw bytes are passed on here; signed_offset turns them into counts when the sensor's
    // exposure is set. So 127 lifts by 127 counts, while 128 lowers by 1 and 255 by 128.
    return simulator().set_offset({byte1, byte2, byte3});
}

int32_t ls_getoffset(uint8_t *byte1, uint8_t *byte2, uint8_t *byte3, uint32_t)
{
    return simulator().get_offset({byte1, byte2, byte3});
}

// frames_per_packet uses only the low four bits and adds one: 0x13 gives 3 + 1 = 4 frames, and 0
// gives one.
int32_t ls_setcfg1(uint8_t value, uint32_t) { return simulator().set_cfg1(value); }
int32_t ls_getcfg1(uint8_t *value, uint32_t) { return simulator().get_cfg1(value); }
int32_t ls_savesettings(uint32_t) { return simulator().save_settings(); }

// Needs no initialisation: the program must be able to tell the user what
// went wrong with ls_initialize itself.
const char *ls_geterrorstring(int32_t code)
{
    // The text depends on the code alone, without going through simulator(). A fault may carry any
    // negative number, so the default must stay: it answers for codes that have no case here.
    switch (code) {
    case vxsim_ok: return "Success";
    case vxsim_not_initialised: return "Library not initialised";
    case vxsim_no_such_device: return "No such device";
    case vxsim_not_open: return "No device open";
    case vxsim_already_open: return "A device is already open";
    case vxsim_out_of_range: return "Value out of range";
    case vxsim_timed_out: return "Timed out";
    case vxsim_disconnected: return "Device disconnected";
    case vxsim_invalid_argument: return "Invalid argument";
    case vxsim_already_initialised: return "Library already initialised";
    case vxsim_storage_failed: return "Settings could not be stored";
    default: return "Unknown error";
    }
}

// Unlike the calls above, this one does pass its time-out on, because the bytes it waits for
// arrive as time goes by.
uint32_t ls_waitforpipecount(uint32_t count, uint32_t timeout_ms)
{
    return simulator().wait_for_pipe_count(count, timeout_ms);
}

uint32_t ls_getpipe(uint8_t *buffer, uint32_t length) { return simulator().get_pipe(buffer, length); }
uint32_t ls_getfps(void) { return simulator().delivery_rate(); }

} // extern "C"

void vxsim_reset(const vxsim_options &options) { simulator().reset(options); }

// Zero is the value that vxsim_clear_fault passes to remove a fault, so it is refused here before
// it reaches the simulator. Setting "getmode" to 0 returns false and leaves a fault already on it
// in place; positive codes are refused the same way.
bool vxsim_set_fault(std::string_view call, std::int32_t code) { return code < 0 && simulator().set_fault(call, code); }
bool vxsim_clear_fault(std::string_view call) { return simulator().set_fault(call, 0); }

bool vxsim_unplug(int camera) { return simulator().unplug(camera); }
bool vxsim_replug(int camera) { return simulator().replug(camera); }
bool vxsim_power_cycle(int camera) { return simulator().power_cycle(camera); }

vxsim_counters vxsim_read_counters() { return simulator().counters(); }
bool vxsim_set_light(const vxsim_light &light) { return simulator().set_light(light); }
// Clock::now() looks at the advanced time only while the clock is manual; the steady clock is not
// shifted by it.
bool vxsim_advance_clock(std::chrono::microseconds by) { return simulator().advance_clock(by); }
void vxsim_await_waiters(int count) { simulator().await_waiters(count); }
