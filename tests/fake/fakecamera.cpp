#include "fakecamera.h"

#include "camera/camera.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace fake {
namespace {

// All the fake's state, so that assigning a new Script forgets everything. Queued entries are used
// up one a call and go before the lasting ones of the same name.
struct Script
{
    std::vector<Call> log;
    std::map<std::string, int> counts;
    // Turns off the log only; counts go on, so count and waitForCalls still work.
    bool recording = true;
    std::map<std::string, std::deque<Value>> queuedResults;
    std::map<std::string, Value> results;
    std::map<std::string, std::deque<std::vector<Value>>> queuedOutputs;
    std::map<std::string, std::vector<Value>> outputs;
    // By function name and index; an empty Text makes the function return a null pointer.
    std::map<std::pair<std::string, Value>, Text> texts;
    std::deque<std::vector<uint8_t>> frames;
    std::optional<std::chrono::milliseconds> pipeIdle;
    // Set by a successful ls_opendevicebyindex; -1 while none is open.
    int32_t openDevice = -1;
    std::map<std::string, std::function<void()>> hooks;
    // Keeps every text handed out alive until the next reset, as a library's are.
    std::deque<std::string> handedOut;
};

std::mutex mutex;
std::condition_variable changed;
Script script;

// The caller must hold the mutex. The notification is for waitForCalls, which looks at the counts.
void record(const char *name, std::vector<Value> args)
{
    ++script.counts[name];
    if (script.recording)
        script.log.push_back({name, std::move(args)});
    changed.notify_all();
}

// The hook runs unlocked, so that it may look at the program, which may
// call the fake again.
template <class Lock>
void runHook(Lock &lock, const char *name)
{
    const auto hook = script.hooks.find(name);
    if (hook == script.hooks.end() || !hook->second)
        return;
    // Copied before unlocking, as another thread or the hook itself may replace or erase the entry
    // while it runs. The call is already recorded but its answer not yet chosen, so a hook can
    // still script the answer to the very call it runs in.
    const std::function<void()> run = hook->second;
    lock.unlock();
    run();
    lock.lock();
}

// A queued answer first, then the lasting one, then the fallback. After answer(name, 5) and
// answerOnce(name, -1), calls get -1, 5, 5 and so on. The caller must hold the mutex.
Value result(const std::string &name, Value fallback)
{
    if (auto queued = script.queuedResults.find(name); queued != script.queuedResults.end() && !queued->second.empty()) {
        const Value value = queued->second.front();
        queued->second.pop_front();
        return value;
    }
    const auto lasting = script.results.find(name);
    return lasting != script.results.end() ? lasting->second : fallback;
}

std::vector<Value> outputsOf(const std::string &name, std::vector<Value> fallback)
{
    if (auto queued = script.queuedOutputs.find(name); queued != script.queuedOutputs.end() && !queued->second.empty()) {
        auto values = queued->second.front();
        queued->second.pop_front();
        return values;
    }
    const auto lasting = script.outputs.find(name);
    return lasting != script.outputs.end() ? lasting->second : fallback;
}

// Values go to targets by position. A null target is skipped but still uses up its value, so the
// later ones stay matched; targets beyond the last value are left as they were. The cast cuts to
// the target's type: 300 into a uint8_t gives 44.
template <class T>
void fill(const std::vector<Value> &values, std::initializer_list<T *> targets)
{
    size_t i = 0;
    for (T *target : targets) {
        if (target && i < values.size())
            *target = static_cast<T>(values[i]);
        ++i;
    }
}

const char *textOf(const std::string &name, Value index, const std::string &fallback)
{
    const auto scripted = script.texts.find({name, index});
    const Text value = scripted != script.texts.end() ? scripted->second : Text(fallback);
    if (!value)
        return nullptr;
    // A deque does not move its elements when it grows at the end, so pointers given out earlier
    // stay valid. In a vector, they could dangle.
    script.handedOut.push_back(*value);
    return script.handedOut.back().c_str();
}

int32_t code(const char *name, std::vector<Value> args)
{
    std::unique_lock lock(mutex);
    record(name, std::move(args));
    runHook(lock, name);
    return static_cast<int32_t>(result(name, 0));
}

// Outputs are written whatever code is returned, so a scripted error still fills the targets. Both
// are looked up after the hook.
template <class T>
int32_t codeWithOutputs(const char *name, std::vector<Value> args, std::vector<Value> fallback,
                        std::initializer_list<T *> targets)
{
    std::unique_lock lock(mutex);
    record(name, std::move(args));
    runHook(lock, name);
    fill(outputsOf(name, std::move(fallback)), targets);
    return static_cast<int32_t>(result(name, 0));
}

const char *deviceText(const char *name, int32_t index, const std::string &fallback)
{
    std::unique_lock lock(mutex);
    record(name, {index});
    runHook(lock, name);
    return textOf(name, index, fallback);
}

} // namespace

// For example "ls_setgain(1,2,3,100)", or "ls_enumdevices()" without arguments.
std::string Call::str() const
{
    std::string out = name + "(";
    for (size_t i = 0; i < args.size(); ++i)
        out += (i ? "," : "") + std::to_string(args[i]);
    return out + ")";
}

// Also drops hooks and the open device, and ends the life of every text handed out: pointers from
// before must not be used after it.
void reset()
{
    std::lock_guard lock(mutex);
    script = Script{};
    changed.notify_all();
}

// A copy, so the caller can go through it while other threads record more calls.
std::vector<Call> calls()
{
    std::lock_guard lock(mutex);
    return script.log;
}

std::vector<std::string> callNames()
{
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const Call &call : script.log)
        names.push_back(call.name);
    return names;
}

int count(const std::string &name)
{
    std::lock_guard lock(mutex);
    const auto found = script.counts.find(name);
    return found != script.counts.end() ? found->second : 0;
}

// Leaves answers, hooks and the open device in place; waitForCalls counts from zero again.
void clearCalls()
{
    std::lock_guard lock(mutex);
    script.log.clear();
    script.counts.clear();
}

void setRecording(bool on)
{
    std::lock_guard lock(mutex);
    script.recording = on;
}

// Lasts until replaced or reset. It does not cut short a wait in ls_waitforpipecount, which looks
// for queued answers only.
void answer(const std::string &name, Value value)
{
    std::lock_guard lock(mutex);
    script.results[name] = value;
    changed.notify_all();
}

// Answers are used in the order they were queued. One for ls_waitforpipecount ends a wait in
// progress at once.
void answerOnce(const std::string &name, Value value)
{
    std::lock_guard lock(mutex);
    script.queuedResults[name].push_back(value);
    changed.notify_all();
}

void outputs(const std::string &name, std::vector<Value> values)
{
    std::lock_guard lock(mutex);
    script.outputs[name] = std::move(values);
}

void outputsOnce(const std::string &name, std::vector<Value> values)
{
    std::lock_guard lock(mutex);
    script.queuedOutputs[name].push_back(std::move(values));
}

void text(const std::string &name, Value index, Text value)
{
    std::lock_guard lock(mutex);
    script.texts[{name, index}] = std::move(value);
}

std::string errorText(Value code)
{
    return code == 0 ? "OK" : "error " + std::to_string(code);
}

// Gives the bytes for one ls_getpipe call; the number that call returns is scripted apart from
// them, by answer or answerOnce.
void frameOnce(std::vector<uint8_t> bytes)
{
    std::lock_guard lock(mutex);
    script.frames.push_back(std::move(bytes));
}

// The hook runs on the thread that makes the call. An empty function turns it off.
void onCall(const std::string &name, std::function<void()> hook)
{
    std::lock_guard lock(mutex);
    script.hooks[name] = std::move(hook);
}

void setPipeIdle(std::optional<std::chrono::milliseconds> idle)
{
    std::lock_guard lock(mutex);
    script.pipeIdle = idle;
}

// Counts calls since the last reset or clearCalls, so it returns true at once if there were enough
// already, and false when the time runs out. The call is counted before its hook runs, so that
// hook may still be running on return.
bool waitForCalls(const std::string &name, int n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return script.counts[name] >= n; });
}

} // namespace fake

using namespace fake;

extern "C" {

int32_t ls_initialize(uint32_t buffer_size, int32_t packet_length)
{
    return code("ls_initialize", {buffer_size, packet_length});
}

int32_t ls_enumdevices(void)
{
    return code("ls_enumdevices", {});
}

const char *ls_getvendorname(int32_t index)
{
    return deviceText("ls_getvendorname", index, "Vendor");
}

const char *ls_getproductname(int32_t index)
{
    return deviceText("ls_getproductname", index, "Product" + std::to_string(index));
}

const char *ls_getserialnumber(int32_t index)
{
    return deviceText("ls_getserialnumber", index, "SN" + std::to_string(index));
}

// Answers go by name alone, so the index is recorded but does not choose the version.
uint32_t ls_getfwversion(int32_t index)
{
    std::unique_lock lock(mutex);
    record("ls_getfwversion", {index});
    runHook(lock, "ls_getfwversion");
    return static_cast<uint32_t>(result("ls_getfwversion", 0x0105));
}

int32_t ls_opendevicebyindex(int32_t index)
{
    std::unique_lock lock(mutex);
    record("ls_opendevicebyindex", {index});
    runHook(lock, "ls_opendevicebyindex");
    const auto value = static_cast<int32_t>(result("ls_opendevicebyindex", 0));
    // A scripted error leaves the device that was open before as the current one.
    if (value == 0)
        script.openDevice = index;
    return value;
}

int32_t ls_currentdeviceindex(void)
{
    std::unique_lock lock(mutex);
    record("ls_currentdeviceindex", {});
    runHook(lock, "ls_currentdeviceindex");
    // The remembered index is only the fallback: a scripted answer goes before it.
    return static_cast<int32_t>(result("ls_currentdeviceindex", script.openDevice));
}

int32_t ls_closedevice(void)
{
    std::unique_lock lock(mutex);
    record("ls_closedevice", {});
    runHook(lock, "ls_closedevice");
    // Closed whatever code is scripted for the call.
    script.openDevice = -1;
    return static_cast<int32_t>(result("ls_closedevice", 0));
}

// Setters only record. ls_getpacketlength gives 102 afterwards too, unless the test scripts its
// outputs.
int32_t ls_setpacketlength(int32_t length)
{
    return code("ls_setpacketlength", {length});
}

int32_t ls_getpacketlength(int32_t *length, uint32_t timeout)
{
    // Pointers are recorded as 0, as their values would differ from run to run, so a test can
    // compare the logged call.
    return codeWithOutputs<int32_t>("ls_getpacketlength", {0, timeout}, {102}, {length});
}

int32_t ls_customfirmware(uint32_t *value, uint32_t timeout)
{
    return codeWithOutputs<uint32_t>("ls_customfirmware", {0, timeout}, {0}, {value});
}

int32_t ls_getpixelcount(void)
{
    std::unique_lock lock(mutex);
    record("ls_getpixelcount", {});
    runHook(lock, "ls_getpixelcount");
    return static_cast<int32_t>(result("ls_getpixelcount", 102));
}

// Has no index, so it is recorded with a 0, and its text must be scripted for index 0.
const char *ls_getsensorname(void)
{
    return deviceText("ls_getsensorname", 0, "Sensor");
}

uint32_t ls_libversion(void)
{
    std::unique_lock lock(mutex);
    record("ls_libversion", {});
    runHook(lock, "ls_libversion");
    return static_cast<uint32_t>(result("ls_libversion", 0x0203));
}

int32_t ls_setstate(uint8_t state, uint32_t timeout)
{
    return code("ls_setstate", {state, timeout});
}

int32_t ls_getstate(uint8_t *state, uint32_t timeout)
{
    return codeWithOutputs<uint8_t>("ls_getstate", {0, timeout}, {0}, {state});
}

int32_t ls_setmode(uint8_t mode, uint32_t timeout)
{
    return code("ls_setmode", {mode, timeout});
}

int32_t ls_getmode(uint8_t *mode, uint32_t timeout)
{
    return codeWithOutputs<uint8_t>("ls_getmode", {0, timeout}, {0}, {mode});
}

int32_t ls_setinttime(uint32_t microseconds, uint32_t timeout)
{
    return code("ls_setinttime", {microseconds, timeout});
}

int32_t ls_getinttime(uint32_t *microseconds, uint32_t timeout)
{
    return codeWithOutputs<uint32_t>("ls_getinttime", {0, timeout}, {10000}, {microseconds});
}

int32_t ls_setgain(uint8_t step1, uint8_t step2, uint8_t step3, uint32_t timeout)
{
    return code("ls_setgain", {step1, step2, step3, timeout});
}

int32_t ls_getgain(uint8_t *step1, uint8_t *step2, uint8_t *step3, uint32_t timeout)
{
    return codeWithOutputs<uint8_t>("ls_getgain", {0, 0, 0, timeout}, {0, 0, 0}, {step1, step2, step3});
}

int32_t ls_setoffset(uint8_t byte1, uint8_t byte2, uint8_t byte3, uint32_t timeout)
{
    return code("ls_setoffset", {byte1, byte2, byte3, timeout});
}

int32_t ls_getoffset(uint8_t *byte1, uint8_t *byte2, uint8_t *byte3, uint32_t timeout)
{
    return codeWithOutputs<uint8_t>("ls_getoffset", {0, 0, 0, timeout}, {0, 0, 0}, {byte1, byte2, byte3});
}

int32_t ls_setcfg1(uint8_t value, uint32_t timeout)
{
    return code("ls_setcfg1", {value, timeout});
}

int32_t ls_getcfg1(uint8_t *value, uint32_t timeout)
{
    return codeWithOutputs<uint8_t>("ls_getcfg1", {0, timeout}, {0}, {value});
}

int32_t ls_savesettings(uint32_t timeout)
{
    return code("ls_savesettings", {timeout});
}

const char *ls_geterrorstring(int32_t value)
{
    std::unique_lock lock(mutex);
    record("ls_geterrorstring", {value});
    runHook(lock, "ls_geterrorstring");
    // The code serves as the index, so a test can script the text of a single code; others read
    // "OK" or, for -3, "error -3".
    return textOf("ls_geterrorstring", value, errorText(value));
}

uint32_t ls_waitforpipecount(uint32_t count, uint32_t timeout)
{
    std::unique_lock lock(mutex);
    record("ls_waitforpipecount", {count, timeout});
    runHook(lock, "ls_waitforpipecount");
    // Without setPipeIdle an idle pipe takes the caller's whole timeout; a short idle time lets a
    // polling loop turn faster.
    const auto idle = script.pipeIdle.value_or(std::chrono::milliseconds(timeout));
    // Waiting releases the mutex, so a test can queue an answer meanwhile. Other notifications
    // wake this too, but the condition sends it back to wait. When time runs out, the lasting
    // answer or 0 is returned.
    changed.wait_for(lock, idle, [] {
        const auto queued = script.queuedResults.find("ls_waitforpipecount");
        return queued != script.queuedResults.end() && !queued->second.empty();
    });
    return static_cast<uint32_t>(result("ls_waitforpipecount", 0));
}

uint32_t ls_getpipe(uint8_t *buffer, uint32_t length)
{
    std::unique_lock lock(mutex);
    record("ls_getpipe", {0, length});
    runHook(lock, "ls_getpipe");
    if (!script.frames.empty()) {
        const std::vector<uint8_t> frame = std::move(script.frames.front());
        script.frames.pop_front();
        // Copies no more than the buffer's length and drops the rest of the frame: of 204 bytes
        // into 100, the last 104 are lost. After a shorter frame the end of the buffer is left as
        // it was.
        std::copy_n(frame.begin(), std::min<size_t>(frame.size(), length), buffer);
    }
    return static_cast<uint32_t>(result("ls_getpipe", 0));
}

uint32_t ls_getfps(void)
{
    std::unique_lock lock(mutex);
    record("ls_getfps", {});
    runHook(lock, "ls_getfps");
    return static_cast<uint32_t>(result("ls_getfps", 0));
}

} // extern "C"
