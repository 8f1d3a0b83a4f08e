// The simulated cameras and the library around them. There is no thread of
// its own: each call first brings the simulation up to the clock's now,
// producing the packets whose lines have been exposed since the last call.
// That keeps it deterministic under a manual clock and costs nothing while
// nobody asks.
#ifndef VX7406SIM_SIMULATOR_H
#define VX7406SIM_SIMULATOR_H

#include "byte_pipe.h"
#include "calls.h"
#include "camera_model.h"
#include "clock.h"
#include "delivery_rate.h"
#include "scene.h"
#include "sensor.h"
#include "settings_store.h"
#include "simcontrol.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vxsim {

struct Camera {
    const Identity *identity = nullptr;
    Settings settings; // as last written: what the getters report
    Settings power_on; // as last saved
    int frames = 1;    // per packet; from CFG1 at power-on, fixed until the next
    bool running = false;
    bool plugged = true;
    bool replug_after_enumeration = false;

    void power_up();
};

// When the packets of the running camera start. Mode 2 repeats every packet
// duration, mode 1 on the next trigger after the previous packet, mode 0 once.
struct Schedule {
    Time next_start{};
    Time step{};
    Time line{};
    Time duration{}; // of one packet: its lines back to back
    bool single = false;
};

class Simulator {
public:
    std::int32_t initialize(std::uint32_t buffer_size, std::int32_t packet_length);
    std::int32_t enumerate_devices();
    enum class Text { vendor, product, serial };
    const char *describe(std::int32_t index, Text text);
    std::uint32_t firmware_version(std::int32_t index);

    std::int32_t open_device(std::int32_t index);
    std::int32_t current_device_index();
    std::int32_t close_device();

    std::int32_t set_packet_length(std::int32_t length);
    std::int32_t get_packet_length(std::int32_t *length);
    std::int32_t custom_firmware(std::uint32_t *value);
    std::int32_t pixels();
    const char *sensor();
    std::uint32_t version();

    std::int32_t set_state(std::uint8_t state);
    std::int32_t get_state(std::uint8_t *state);
    std::int32_t set_mode(std::uint8_t mode);
    std::int32_t get_mode(std::uint8_t *mode);
    std::int32_t set_integration(std::uint32_t microseconds);
    std::int32_t get_integration(std::uint32_t *microseconds);
    std::int32_t set_gain(const std::array<std::uint8_t, 3> &steps);
    std::int32_t get_gain(const std::array<std::uint8_t *, 3> &steps);
    std::int32_t set_offset(const std::array<std::uint8_t, 3> &bytes);
    std::int32_t get_offset(const std::array<std::uint8_t *, 3> &bytes);
    std::int32_t set_cfg1(std::uint8_t value);
    std::int32_t get_cfg1(std::uint8_t *value);
    std::int32_t save_settings();

    std::uint32_t wait_for_pipe_count(std::uint32_t count, std::uint32_t timeout_ms);
    std::uint32_t get_pipe(std::uint8_t *buffer, std::uint32_t length);
    std::uint32_t delivery_rate();

    void reset(const vxsim_options &options);
    bool set_fault(std::string_view call, std::int32_t code);
    bool unplug(int camera);
    bool replug(int camera);
    bool power_cycle(int camera);
    vxsim_counters counters();
    bool set_light(const vxsim_light &light);
    bool advance_clock(Time by);
    void await_waiters(int count);

private:
    class Waiter;

    std::unique_lock<std::mutex> enter();
    void changed() { wake_.notify_all(); }
    void use_faults(const std::map<std::string, std::int32_t> &faults);
    bool put_fault(std::string_view call, std::int32_t code);
    std::int32_t refusal(Call call) const;
    std::int32_t device_refusal(Call call) const;
    // A call on the open camera: under the lock, and only once the call's
    // refusal (its fault, no camera open, a camera gone) is ruled out.
    template <class Body>
    std::int32_t on_device(Call call, Body body)
    {
        auto lock = enter();
        if (const auto code = device_refusal(call))
            return code;
        return body();
    }
    // Such a call that reads one value of the camera into out.
    template <class T, class Read>
    std::int32_t read_device(Call call, T *out, Read read)
    {
        return on_device(call, [&] {
            if (!out)
                return std::int32_t(vxsim_invalid_argument);
            *out = static_cast<T>(read());
            return std::int32_t(vxsim_ok);
        });
    }
    Camera &open_camera() { return cameras_[static_cast<std::size_t>(*open_)]; }
    const Camera &open_camera() const { return cameras_[static_cast<std::size_t>(*open_)]; }
    const Camera *listed_camera(std::int32_t index) const;
    void power_up_cameras();
    std::int32_t list_cameras();
    bool streaming() const;
    std::size_t camera_packet_length() const;

    void start_running(Time at);
    void stop_running(Time at);
    Schedule schedule_from(Time start) const;
    void restart_schedule();
    void exposure_changed();

    void advance(Time now);
    std::optional<Time> planned_unplug() const;
    void produce_until(Time limit);
    void deliver_packet();
    void lose_packets_until(Time limit, std::uint64_t &counter);
    void packets_taken(std::uint64_t count);
    void pull_plug(Camera &camera, Time at, bool replug_after_enumeration);
    std::optional<Time> arrival_of(std::size_t count) const;

    std::mutex mutex_;
    std::condition_variable wake_; // any change a blocked wait may care about

    Clock clock_;
    bool initialised_ = false;
    bool from_environment_ = true; // until the first vxsim_reset
    vxsim_options options_;
    std::array<std::int32_t, call_names.size()> faults_{};

    std::vector<Camera> cameras_;
    std::vector<int> listed_; // camera numbers, as the latest enumeration found them
    SavedSettings saved_;

    std::optional<int> open_; // camera number
    std::int32_t open_index_ = -1;
    bool disconnected_ = false;
    Schedule schedule_;
    Time running_since_{};
    Time streamed_{}; // since the open, for VX7406SIM_UNPLUG_MS

    BytePipe pipe_;
    std::size_t library_packet_length_ = 0;
    Scene scene_;
    Sensor sensor_;
    std::uint32_t line_number_ = 0; // of the test pattern: lines produced since ls_initialize
    std::vector<std::uint8_t> packet_;
    DeliveryRate rate_;
    vxsim_counters counters_;
    Time advanced_to_{};

    // A blocked wait returns when this changes: close, unplug or reset.
    std::uint64_t session_ = 0;
    // For vxsim_advance_clock to know every waiter has seen the new time.
    std::uint64_t tick_ = 0;
    int waiting_ = 0;
    int behind_ = 0;
};

Simulator &simulator();

} // namespace vxsim

#endif
