/*
 * Answers the library calls from a camera model brought up to date on demand, all of it guarded by
 * one mutex. Calls on an initialised library first run advance, which works through the packets
 * finished since the last call: produce_until pushes each into the pipe, or only counts it when
 * its length is wrong or the pipe is full. The schedule says when packets start and end, and is
 * rebuilt when the camera starts or its mode or integration time changes. A reader blocked on the
 * pipe sleeps until the next moment that matters, and is woken early through wake_. A caller has
 * to initialise, open a listed camera and set its state to 1 before anything streams.
 */
#include "simulator.h"
#include "test_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vxsim {

namespace {

using namespace std::chrono_literals;

// Enough for minutes of lines at the fastest rate; more is a caller's mistake.
constexpr std::uint32_t max_buffer_size = 256u << 20;

// The camera sends over USB in 1 ms frames: a packet reaches the pipe at the
// first whole millisecond after its last line, which also bounds how often
// a waiting reader has to be woken.
Time floor_ms(Time t) { return t - t % Time(1ms); }
// Agrees with advance, which produces only up to floor_ms(now): a packet ending at 10.2 ms is not
// produced at 10.9 ms but at 11 ms, the value given here.
Time ceil_ms(Time t) { return floor_ms(t) == t ? t : floor_ms(t) + 1ms; }
std::int64_t whole_ms(Time t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

// A time already on a multiple of unit stays there: with a 40 ms unit, 40 ms gives 40 ms and 41 ms
// gives 80 ms.
Time round_up_to(Time t, Time unit) { return (t + unit - 1ns) / unit * unit; }

// The index of a call in faults_, which has one place for each call name.
std::size_t slot(Call call) { return static_cast<std::size_t>(call); }

} // namespace

// Leaves identity and the plug flags alone. A caller whose open camera is running calls
// stop_running first, since clearing running here adds nothing to streamed_.
void Camera::power_up()
{
    settings = power_on;
    // Taken from the saved CFG1, so one that was written but not saved is lost here and never
    // reaches the packet length.
    frames = frames_per_packet(power_on.cfg1);
    running = false;
}

// Counts a thread blocked in ls_waitforpipecount, and whether it has looked at
// the clock since vxsim_advance_clock last moved it.
class Simulator::Waiter {
public:
    // Built and destroyed with the simulator's mutex held, as it changes the shared counts.
    // Starting from the current tick means a new waiter does not owe advance_clock a look at a
    // time it has already seen.
    explicit Waiter(Simulator &simulator) : simulator_(simulator), seen_(simulator.tick_)
    {
        ++simulator_.waiting_;
        simulator_.changed();
    }
    ~Waiter()
    {
        // Has to come before the count goes down: a waiter leaving while still counted in behind_
        // would block advance_clock for good.
        caught_up();
        --simulator_.waiting_;
        simulator_.changed();
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    void caught_up()
    {
        // Counts a waiter once per tick, however many times it wakes; otherwise one thread could
        // use up the share of another in behind_.
        if (seen_ == simulator_.tick_)
            return;
        seen_ = simulator_.tick_;
        if (--simulator_.behind_ == 0)
            simulator_.changed();
    }

private:
    Simulator &simulator_;
    std::uint64_t seen_;
};

// The static is initialised once even when the first calls come from several threads at the same
// time.
Simulator &simulator()
{
    // Never destroyed: the program's reader thread may still be in a call
    // while the process exits.
    static Simulator *const instance = new Simulator;
    return *instance;
}

// The caller must keep the returned lock in a variable for as long as it touches the simulator; a
// discarded one unlocks at once. Since time is caught up here, a change made by the caller applies
// only to packets not finished before it.
std::unique_lock<std::mutex> Simulator::enter()
{
    std::unique_lock lock(mutex_);
    if (initialised_)
        advance(clock_.now());
    return lock;
}

void Simulator::use_faults(const std::map<std::string, std::int32_t> &faults)
{
    // The new map replaces the whole table, so faults set earlier do not outlive it.
    faults_.fill(0);
    for (const auto &[name, code] : faults) {
        if (!put_fault(name, code))
            std::fprintf(stderr, "vx7406sim: ignoring fault %s=%d\n", name.c_str(), int(code));
    }
}

std::int32_t Simulator::refusal(Call call) const
{
    // Tested before the fault, so an uninitialised library gives the same code whatever faults are
    // set.
    if (!initialised_)
        return vxsim_not_initialised;
    return faults_[slot(call)];
}

// Zero is the promise that open_ holds a camera, without which open_camera() must not be called. A
// fault wins over the state of the device, so it shows even with no camera open.
std::int32_t Simulator::device_refusal(Call call) const
{
    if (const auto code = refusal(call))
        return code;
    if (!open_)
        return vxsim_not_open;
    if (disconnected_)
        return vxsim_disconnected;
    return vxsim_ok;
}

// Maps a place in the latest enumeration to a camera number: with camera 1 of three unplugged,
// listed_ is {0, 2} and index 1 means camera 2. The listing can be out of date, so the camera
// found may have been unplugged since.
const Camera *Simulator::listed_camera(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= listed_.size())
        return nullptr;
    return &cameras_[static_cast<std::size_t>(listed_[static_cast<std::size_t>(index)])];
}

bool Simulator::streaming() const { return open_ && !disconnected_ && open_camera().running; }

std::size_t Simulator::camera_packet_length() const
{
    return static_cast<std::size_t>(open_camera().frames) * pixel_count;
}

// --- set-up and enumeration ---

std::int32_t Simulator::initialize(std::uint32_t buffer_size, std::int32_t packet_length)
{
    // Takes the bare lock, as there is no simulated time to catch up with before the library is
    // initialised.
    std::lock_guard lock(mutex_);
    if (initialised_)
        return vxsim_already_initialised;
    if (from_environment_) {
        options_ = vxsim_options_from_environment();
        use_faults(options_.faults);
    }
    // Looked up directly because refusal() would answer "not initialised" here. It follows
    // use_faults, so a fault from the environment can already stop this call.
    if (const auto code = faults_[slot(Call::initialize)])
        return code;
    if (buffer_size == 0 || packet_length <= 0)
        return vxsim_invalid_argument;
    // The cast is sound because lengths of zero or less were turned away above. The pipe must hold
    // at least one packet, or none could ever be delivered.
    if (buffer_size > max_buffer_size || static_cast<std::uint32_t>(packet_length) > buffer_size)
        return vxsim_out_of_range;

    // The saved settings must be in place before power_up_cameras, which looks each serial up in
    // them.
    saved_ = options_.state_file.empty() ? SavedSettings{} : load_saved_settings(options_.state_file);
    power_up_cameras();
    sensor_ = Sensor(options_.seed);
    scene_.set_light(options_.light);
    line_number_ = 0;
    pipe_.reset(buffer_size);
    library_packet_length_ = static_cast<std::size_t>(packet_length);
    counters_ = {};
    // Simulated time starts here, so the first advance does not try to make up for the time
    // before.
    advanced_to_ = clock_.now();
    rate_.reset(whole_ms(floor_ms(advanced_to_)));
    open_.reset();
    open_index_ = -1;
    disconnected_ = false;
    list_cameras();
    initialised_ = true;
    return vxsim_ok;
}

void Simulator::power_up_cameras()
{
    cameras_.clear();
    const int count = std::clamp(options_.cameras, 0, max_cameras);
    for (int i = 0; i < count; ++i) {
        Camera camera;
        camera.identity = &identities[static_cast<std::size_t>(i)];
        // A camera with nothing saved keeps the default Settings as its power-on state.
        if (const auto found = saved_.find(camera.identity->serial); found != saved_.end())
            camera.power_on = found->second;
        camera.power_up();
        cameras_.push_back(camera);
    }
}

// Rebuilds listed_ and returns its size. Expects the lock to be held, since initialize uses it as
// well as enumerate_devices.
std::int32_t Simulator::list_cameras()
{
    listed_.clear();
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i].plugged)
            listed_.push_back(static_cast<int>(i));
    }
    // A camera unplugged by VX7406SIM_UNPLUG_MS misses one enumeration only.
    for (auto &camera : cameras_) {
        // Runs after the list is built, so the camera is absent from this listing and present in
        // the next. If it is still open it stays disconnected until it is closed and opened again.
        if (camera.replug_after_enumeration) {
            camera.plugged = true;
            camera.replug_after_enumeration = false;
        }
    }
    // The open camera keeps its handle; its index follows it to its new place.
    if (open_) {
        // With camera 2 open at index 2 and camera 0 unplugged, the new list is {1, 2} and the
        // index becomes 1. An open camera that is not listed keeps its last index.
        if (const auto found = std::find(listed_.begin(), listed_.end(), *open_); found != listed_.end())
            open_index_ = static_cast<std::int32_t>(found - listed_.begin());
    }
    return static_cast<std::int32_t>(listed_.size());
}

std::int32_t Simulator::enumerate_devices()
{
    auto lock = enter();
    if (const auto code = refusal(Call::enumdevices))
        return code;
    return list_cameras();
}

// Gives text rather than a code, so there is no fault to look up; null stands for any failure.
const char *Simulator::describe(std::int32_t index, Text text)
{
    auto lock = enter();
    const Camera *camera = initialised_ ? listed_camera(index) : nullptr;
    if (!camera)
        return nullptr;
    switch (text) {
    case Text::vendor:
        return vendor_name;
    case Text::product:
        return product_name;
    case Text::serial:
        return camera->identity->serial;
    }
    return nullptr;
}

std::uint32_t Simulator::firmware_version(std::int32_t index)
{
    auto lock = enter();
    const Camera *camera = initialised_ ? listed_camera(index) : nullptr;
    return camera ? camera->identity->firmware : 0;
}

// --- opening and closing ---

std::int32_t Simulator::open_device(std::int32_t index)
{
    auto lock = enter();
    if (const auto code = refusal(Call::opendevicebyindex))
        return code;
    if (open_)
        return vxsim_already_open;
    const Camera *camera = listed_camera(index);
    if (!camera)
        return vxsim_no_such_device;
    // The camera was listed but has been unplugged since that enumeration.
    if (!camera->plugged)
        return vxsim_disconnected;
    open_ = listed_[static_cast<std::size_t>(index)];
    open_index_ = index;
    disconnected_ = false;
    // The unplug time counts streaming per opening, so each open starts it from zero.
    streamed_ = Time::zero();
    pipe_.clear();
    // Both sensor calls need the camera chosen: the fixed pattern follows its serial, and
    // exposure_changed reads the settings through open_.
    sensor_.use_pattern(FixedPattern::of_serial(camera->identity->serial));
    exposure_changed();
    changed();
    return vxsim_ok;
}

std::int32_t Simulator::current_device_index()
{
    auto lock = enter();
    if (!initialised_)
        return vxsim_not_initialised;
    return open_ ? open_index_ : -1;
}

std::int32_t Simulator::close_device()
{
    auto lock = enter();
    // Uses refusal, not device_refusal, so that a disconnected camera can still be closed.
    if (const auto code = refusal(Call::closedevice))
        return code;
    if (!open_)
        return vxsim_not_open;
    if (streaming())
        stop_running(clock_.now());
    open_.reset();
    open_index_ = -1;
    disconnected_ = false;
    pipe_.clear();
    // Ends the waits in progress, which compare this number with the one they began with.
    ++session_;
    changed();
    return vxsim_ok;
}

// --- packet length and identity ---

std::int32_t Simulator::set_packet_length(std::int32_t length)
{
    auto lock = enter();
    // Works with no camera open, since the length belongs to the library's side.
    if (const auto code = refusal(Call::setpacketlength))
        return code;
    if (length <= 0)
        return vxsim_invalid_argument;
    if (static_cast<std::size_t>(length) > pipe_.capacity())
        return vxsim_out_of_range;
    library_packet_length_ = static_cast<std::size_t>(length);
    // Whether packets will arrive depends on this length, so blocked waits have to work out their
    // wake time again.
    changed();
    return vxsim_ok;
}

std::int32_t Simulator::get_packet_length(std::int32_t *length)
{
    // Reports the camera's length, not the one given to set_packet_length. Packets are delivered
    // only while the two are equal.
    return read_device(Call::getpacketlength, length, [&] { return static_cast<std::int32_t>(camera_packet_length()); });
}

std::int32_t Simulator::custom_firmware(std::uint32_t *value)
{
    return read_device(Call::customfirmware, value, [&] { return open_camera().identity->custom_firmware; });
}

std::int32_t Simulator::pixels()
{
    return on_device(Call::getpixelcount, [] { return std::int32_t(pixel_count); });
}

const char *Simulator::sensor()
{
    auto lock = enter();
    return initialised_ && open_ && !disconnected_ ? sensor_name : nullptr;
}

std::uint32_t Simulator::version()
{
    auto lock = enter();
    return initialised_ ? library_version : 0;
}

// --- settings ---

std::int32_t Simulator::set_state(std::uint8_t state)
{
    return on_device(Call::setstate, [&] {
        if (state > 1)
            return vxsim_out_of_range;
        // Setting the state it already has does nothing, so a repeated start neither restarts the
        // packet being exposed nor resets running_since_.
        const bool running = open_camera().running;
        if (state && !running)
            start_running(clock_.now());
        else if (!state && running)
            stop_running(clock_.now());
        changed();
        return vxsim_ok;
    });
}

std::int32_t Simulator::get_state(std::uint8_t *state)
{
    // Turns back to 0 by itself once the packet of a one-shot run is finished.
    return read_device(Call::getstate, state, [&] { return open_camera().running ? 1 : 0; });
}

std::int32_t Simulator::set_mode(std::uint8_t mode)
{
    return on_device(Call::setmode, [&] {
        if (mode > max_mode)
            return vxsim_out_of_range;
        auto &settings = open_camera().settings;
        // Writing the same mode again must not abort the packet being exposed.
        if (settings.mode != mode) {
            settings.mode = mode;
            restart_schedule();
            changed();
        }
        return vxsim_ok;
    });
}

std::int32_t Simulator::get_mode(std::uint8_t *mode)
{
    return read_device(Call::getmode, mode, [&] { return open_camera().settings.mode; });
}

std::int32_t Simulator::set_integration(std::uint32_t microseconds)
{
    return on_device(Call::setinttime, [&] {
        if (microseconds < min_integration_us || microseconds > max_integration_us)
            return vxsim_out_of_range;
        auto &settings = open_camera().settings;
        if (settings.integration_us != microseconds) {
            settings.integration_us = microseconds;
            // The sensor has its own exposure to update, apart from the schedule: one decides what
            // a line shows, the other when it ends.
            exposure_changed();
            restart_schedule();
            changed();
        }
        return vxsim_ok;
    });
}

std::int32_t Simulator::get_integration(std::uint32_t *microseconds)
{
    return read_device(Call::getinttime, microseconds, [&] { return open_camera().settings.integration_us; });
}

std::int32_t Simulator::set_gain(const std::array<std::uint8_t, 3> &steps)
{
    return on_device(Call::setgain, [&] {
        // All three steps are checked before any is stored, so a refused call changes nothing.
        if (std::ranges::any_of(steps, [](auto step) { return step > max_gain_step; }))
            return vxsim_out_of_range;
        open_camera().settings.gain = steps;
        // Gain does not affect timing, so the schedule goes on. Lines are rendered when their
        // packet is produced, so one not yet produced takes the new gain throughout.
        exposure_changed();
        return vxsim_ok;
    });
}

std::int32_t Simulator::get_gain(const std::array<std::uint8_t *, 3> &steps)
{
    return on_device(Call::getgain, [&] {
        // Checked first, so that nothing is written when one of the pointers is null.
        if (std::ranges::count(steps, nullptr))
            return vxsim_invalid_argument;
        for (std::size_t c = 0; c < steps.size(); ++c)
            *steps[c] = open_camera().settings.gain[c];
        return vxsim_ok;
    });
}

std::int32_t Simulator::set_offset(const std::array<std::uint8_t, 3> &bytes)
{
    return on_device(Call::setoffset, [&] {
        open_camera().settings.offset = bytes;
        exposure_changed();
        return vxsim_ok;
    });
}

std::int32_t Simulator::get_offset(const std::array<std::uint8_t *, 3> &bytes)
{
    return on_device(Call::getoffset, [&] {
        if (std::ranges::count(bytes, nullptr))
            return vxsim_invalid_argument;
        for (std::size_t c = 0; c < bytes.size(); ++c)
            *bytes[c] = open_camera().settings.offset[c];
        return vxsim_ok;
    });
}

// Only stored: the packet length follows CFG1 from the next power-on.
std::int32_t Simulator::set_cfg1(std::uint8_t value)
{
    return on_device(Call::setcfg1, [&] {
        open_camera().settings.cfg1 = value;
        return vxsim_ok;
    });
}

std::int32_t Simulator::get_cfg1(std::uint8_t *value)
{
    return read_device(Call::getcfg1, value, [&] { return open_camera().settings.cfg1; });
}

std::int32_t Simulator::save_settings()
{
    return on_device(Call::savesettings, [&] {
        Camera &camera = open_camera();
        // Works on a copy and takes it over only after the file is written. If writing fails,
        // saved_ and power_on both keep their old values, and the next power cycle still matches
        // the file.
        SavedSettings next = saved_;
        next[camera.identity->serial] = camera.settings;
        if (!options_.state_file.empty() && !store_saved_settings(options_.state_file, next))
            return vxsim_storage_failed;
        saved_ = std::move(next);
        camera.power_on = camera.settings;
        return vxsim_ok;
    });
}

// --- acquisition ---

void Simulator::start_running(Time at)
{
    open_camera().running = true;
    running_since_ = at;
    schedule_ = schedule_from(at);
}

// Call only for a running camera: a second call for the same run would add its time to streamed_
// twice. A packet not finished by then is neither produced nor counted.
void Simulator::stop_running(Time at)
{
    open_camera().running = false;
    streamed_ += at - running_since_;
}

Schedule Simulator::schedule_from(Time start) const
{
    const Camera &camera = open_camera();
    Schedule schedule;
    // A shorter integration time does not make lines come faster than min_line_period_us.
    schedule.line = std::chrono::microseconds(std::max(camera.settings.integration_us, min_line_period_us));
    schedule.duration = schedule.line * camera.frames;
    schedule.next_start = start;
    switch (camera.settings.mode) {
    case one_shot:
        // step stays zero in this mode, so nothing may divide by it; lose_packets_until tests
        // single first.
        schedule.single = true;
        break;
    case external_trigger: {
        // The trigger source runs on its own; triggers that come while a
        // packet is still being exposed are missed, as on the real camera.
        const Time period(std::llround(1e9 / options_.trigger_hz));
        // At 25 Hz the period is 40 ms: a start at 50 ms waits for the trigger at 80 ms. A packet
        // of 10 ms then repeats every 40 ms, and one of 45 ms every 80 ms because it misses a
        // trigger.
        schedule.next_start = round_up_to(start, period);
        schedule.step = round_up_to(schedule.duration, period);
        break;
    }
    default:
        schedule.step = schedule.duration;
        break;
    }
    return schedule;
}

// A new integration time or mode aborts the packet being exposed.
void Simulator::restart_schedule()
{
    // running_since_ is left as it was, so the time towards the planned unplug goes on counting.
    if (streaming())
        schedule_ = schedule_from(clock_.now());
}

void Simulator::exposure_changed() { sensor_.set_exposure(open_camera().settings); }

void Simulator::advance(Time now)
{
    // Time never runs backwards here, and a second call at the same moment has nothing left to do.
    if (now <= advanced_to_)
        return;
    advanced_to_ = now;
    const Time target = floor_ms(now);
    if (streaming()) {
        const auto unplug_at = planned_unplug();
        // Packets finished before the unplug are produced first, so pulling the plug does not lose
        // them.
        produce_until(unplug_at ? std::min(target, *unplug_at) : target);
        // Asks streaming() again because a one-shot packet may have ended the run just above; the
        // camera then stays plugged in.
        if (unplug_at && *unplug_at <= now && streaming())
            pull_plug(open_camera(), *unplug_at, true);
    }
    // Moves on even when nothing streams, so the rate keeps step with the clock.
    rate_.advance_to(whole_ms(target));
}

std::optional<Time> Simulator::planned_unplug() const
{
    if (!options_.unplug_after || !streaming())
        return std::nullopt;
    // What earlier runs since the open have used is taken off: with 500 ms allowed and 200 ms
    // already streamed, a run begun at 1000 ms is unplugged at 1300 ms.
    return running_since_ + (Time(*options_.unplug_after) - streamed_);
}

void Simulator::produce_until(Time limit)
{
    const std::size_t length = camera_packet_length();
    // Only a packet whose last line has ended by the limit counts. Every branch moves next_start
    // on or stops the camera, which is what ends the loop.
    while (streaming() && schedule_.next_start + schedule_.duration <= limit) {
        // Tested before the room in the pipe, so a packet of the wrong length counts as rejected
        // even when the pipe is full.
        if (length != library_packet_length_)
            lose_packets_until(limit, counters_.rejected);
        else if (pipe_.room() < length)
            lose_packets_until(limit, counters_.dropped);
        else
            deliver_packet();
    }
}

void Simulator::deliver_packet()
{
    const int frames = open_camera().frames;
    packet_.resize(camera_packet_length());
    for (int f = 0; f < frames; ++f) {
        // Each line sees the scene as it is at the end of its own exposure, not at the end of the
        // packet.
        const Time exposed_until = schedule_.next_start + schedule_.line * (f + 1);
        std::uint8_t *line = packet_.data() + static_cast<std::size_t>(f) * pixel_count;
        if (options_.test_pattern)
            render_pattern_line(line_number_++, line);
        else
            sensor_.read_out(scene_.light_at(exposed_until), line);
    }
    pipe_.push(packet_.data(), packet_.size());
    // Booked at the millisecond the packet reaches the pipe, not at the time of the call that
    // happened to produce it.
    rate_.add(whole_ms(ceil_ms(schedule_.next_start + schedule_.duration)), packet_.size());
    ++counters_.delivered;
    // Must come last, as it moves next_start, which the lines above still use.
    packets_taken(1);
}

// Nothing drains the pipe while we catch up, so once one packet is lost all
// the rest up to the limit are too: counted, not generated, which keeps a
// jump of the clock by an hour as cheap as one by a millisecond.
void Simulator::lose_packets_until(Time limit, std::uint64_t &counter)
{
    const Time first_end = schedule_.next_start + schedule_.duration;
    // The first packet ends at first_end and the others follow a step apart. With packets of 10 ms
    // back to back from 0 and a limit of 35 ms, (35 - 10) / 10 + 1 gives 3, those ending at 10, 20
    // and 30 ms.
    const std::uint64_t count = schedule_.single ? 1 : static_cast<std::uint64_t>((limit - first_end) / schedule_.step) + 1;
    counter += count;
    // Lost lines use up their numbers, so a loss shows as a gap in the test pattern: three packets
    // of 4 lines skip 12.
    line_number_ += static_cast<std::uint32_t>(count * static_cast<std::uint64_t>(open_camera().frames));
    packets_taken(count);
}

void Simulator::packets_taken(std::uint64_t count)
{
    counters_.produced += count;
    // Stopped at the end of the packet rather than at now, so idle time afterwards does not count
    // as streamed.
    if (schedule_.single)
        stop_running(schedule_.next_start + schedule_.duration);
    else
        schedule_.next_start += schedule_.step * static_cast<std::int64_t>(count);
}

// Pulling the plug cuts the camera's power too, so it comes back with its
// saved settings.
void Simulator::pull_plug(Camera &camera, Time at, bool replug_after_enumeration)
{
    // Only the open camera has a run to stop and waits to end. The pipe is not cleared, so what
    // was delivered before the unplug can still be read until the device is closed.
    if (open_ && &open_camera() == &camera && !disconnected_) {
        if (camera.running)
            stop_running(at);
        disconnected_ = true;
        ++session_;
    }
    // Comes after stop_running, because it clears the running flag tested above.
    camera.power_up();
    camera.plugged = false;
    camera.replug_after_enumeration = replug_after_enumeration;
    changed();
}

// --- the pipe ---

// When the count will be there, if nothing else changes; none if it never will.
std::optional<Time> Simulator::arrival_of(std::size_t count) const
{
    // A wrong packet length means every packet will be rejected, so no arrival can be foretold.
    if (!streaming() || camera_packet_length() != library_packet_length_)
        return std::nullopt;
    const std::size_t length = library_packet_length_;
    // Rounds up to whole packets: with 100 bytes in the pipe, 250 wanted and packets of 100, (150
    // + 99) / 100 gives 2. The count must be above the pipe's size, as the unsigned subtraction
    // would wrap; the loop in wait_for_pipe_count sees to that.
    const std::size_t packets = (count - pipe_.size() + length - 1) / length;
    if (pipe_.size() + packets * length > pipe_.capacity() || (schedule_.single && packets > 1))
        return std::nullopt;
    return ceil_ms(schedule_.next_start + schedule_.step * static_cast<std::int64_t>(packets - 1) + schedule_.duration);
}

std::uint32_t Simulator::wait_for_pipe_count(std::uint32_t count, std::uint32_t timeout_ms)
{
    auto lock = enter();
    if (!initialised_)
        return 0;
    // A time-out of zero makes the deadline now, so the loop is skipped and the present count
    // returned.
    const Time deadline = clock_.now() + std::chrono::milliseconds(timeout_ms);
    const auto session = session_;
    // Declared after the lock, hence destroyed before it, so the counts are still changed under
    // the mutex.
    Waiter waiter(*this);
    // An unplug ends the waits it finds; a wait begun on a camera already
    // unplugged has nothing coming to end it but its time-out, and ending
    // it at once would let a reader loop on the call without ever sleeping.
    while (pipe_.size() < count && session == session_ && open_ && clock_.now() < deadline) {
        Time wake = deadline;
        if (const auto arrival = arrival_of(count))
            wake = std::min(wake, *arrival);
        // Nothing else would wake the reader for the planned unplug, since no thread of the
        // simulator runs in the background.
        if (const auto unplug_at = planned_unplug())
            wake = std::min(wake, *unplug_at);
        clock_.sleep_until(lock, wake_, wake);
        // The mutex was free during the sleep, so the state may have changed. Advancing first lets
        // the loop test the pipe as it is now, and only then may caught_up report that this thread
        // has seen the new time.
        advance(clock_.now());
        waiter.caught_up();
    }
    // May be less than asked for after a time-out, close or unplug, and more when the last packet
    // overshoots.
    return static_cast<std::uint32_t>(pipe_.size());
}

std::uint32_t Simulator::get_pipe(std::uint8_t *buffer, std::uint32_t length)
{
    auto lock = enter();
    // Asks for no open device, so bytes left by a disconnected camera can still be fetched.
    if (!initialised_ || !buffer)
        return 0;
    return static_cast<std::uint32_t>(pipe_.pop(buffer, length));
}

std::uint32_t Simulator::delivery_rate()
{
    auto lock = enter();
    return initialised_ ? static_cast<std::uint32_t>(rate_.bytes_per_second()) : 0;
}

// --- control ---

void Simulator::reset(const vxsim_options &options)
{
    std::lock_guard lock(mutex_);
    from_environment_ = false;
    options_ = options;
    // Written as a negated range so that NaN falls back to the default too. The lower bound keeps
    // schedule_from from dividing by zero.
    if (!(options_.trigger_hz > 0.0 && options_.trigger_hz <= 10'000.0))
        options_.trigger_hz = vxsim_options{}.trigger_hz;
    if (!is_valid_light(options_.light))
        options_.light = vxsim_light{};
    use_faults(options_.faults);
    clock_.use_manual(options_.manual_clock);
    initialised_ = false;
    cameras_.clear();
    listed_.clear();
    saved_.clear();
    open_.reset();
    open_index_ = -1;
    disconnected_ = false;
    pipe_.reset(0);
    counters_ = {};
    // Together with the notification below, this makes the waits still blocked from before the
    // reset return.
    ++session_;
    changed();
}

bool Simulator::set_fault(std::string_view call, std::int32_t code)
{
    std::lock_guard lock(mutex_);
    return put_fault(call, code);
}

// Zero clears; a fault must be a failure, so no positive codes.
bool Simulator::put_fault(std::string_view call, std::int32_t code)
{
    const auto named = call_named(call);
    if (!named || code > 0)
        return false;
    // Zero is stored like any other code, and refusal reads it as no fault.
    faults_[slot(*named)] = code;
    return true;
}

bool Simulator::unplug(int camera)
{
    auto lock = enter();
    if (!initialised_ || camera < 0 || static_cast<std::size_t>(camera) >= cameras_.size())
        return false;
    // Unplugging a camera that is already away succeeds without doing anything.
    if (cameras_[static_cast<std::size_t>(camera)].plugged)
        pull_plug(cameras_[static_cast<std::size_t>(camera)], clock_.now(), false);
    return true;
}

bool Simulator::replug(int camera)
{
    auto lock = enter();
    if (!initialised_ || camera < 0 || static_cast<std::size_t>(camera) >= cameras_.size())
        return false;
    auto &replugged = cameras_[static_cast<std::size_t>(camera)];
    // Brings the camera back for the next enumeration, but does not revive an open handle:
    // disconnected_ stays set until a close and a new open.
    replugged.plugged = true;
    replugged.replug_after_enumeration = false;
    return true;
}

bool Simulator::power_cycle(int camera)
{
    auto lock = enter();
    if (!initialised_ || camera < 0 || static_cast<std::size_t>(camera) >= cameras_.size())
        return false;
    // A disconnected camera does not count as open here, so the cycle leaves its handle dead.
    const bool is_open = open_ && *open_ == camera && !disconnected_;
    if (is_open && open_camera().running)
        stop_running(clock_.now());
    // The camera comes back stopped, and perhaps with another packet length if a new CFG1 was
    // saved. session_ is unchanged, so blocked waits go on.
    cameras_[static_cast<std::size_t>(camera)].power_up();
    if (is_open)
        exposure_changed();
    changed();
    return true;
}

vxsim_counters Simulator::counters()
{
    // Catching up first means the counts include every packet finished by now.
    auto lock = enter();
    return counters_;
}

bool Simulator::set_light(const vxsim_light &light)
{
    auto lock = enter();
    if (!is_valid_light(light))
        return false;
    // Kept in the options as well, so that a later initialize from the same options sets this
    // light again.
    options_.light = light;
    scene_.set_light(light);
    return true;
}

bool Simulator::advance_clock(Time by)
{
    std::unique_lock lock(mutex_);
    if (!clock_.manual())
        return false;
    clock_.advance(by);
    if (initialised_)
        advance(clock_.now());
    ++tick_;
    // Every thread now blocked owes one look at the new time; with two of them behind_ goes from 2
    // to 0 as each wakes. With none it is zero and the wait below returns at once.
    behind_ = waiting_;
    changed();
    // Releases the mutex while waiting, which the woken threads need to get on.
    wake_.wait(lock, [this] { return behind_ == 0; });
    return true;
}

void Simulator::await_waiters(int count)
{
    std::unique_lock lock(mutex_);
    // Has no time-out: it is woken by each new Waiter and blocks until enough threads are there.
    wake_.wait(lock, [&] { return waiting_ >= count; });
}

} // namespace vxsim
