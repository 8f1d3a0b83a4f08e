// A recording, scriptable stand-in for the camera library, for unit tests.
//
// Every ls_ call is logged with its arguments, in order. Each call's answer
// can be scripted: queued answers are used first, one per call, then the
// lasting one. Out values and texts are scripted the same way; a text may
// be null. The fake keeps one piece of state of its own: the open device,
// set by a successful open and cleared by a close, which
// ls_currentdeviceindex reports unless an answer is scripted for it.
#ifndef LINESCOPE_FAKECAMERA_H
#define LINESCOPE_FAKECAMERA_H

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fake {

using Value = int64_t;
using Text = std::optional<std::string>; // nullopt: a null pointer

struct Call
{
    std::string name;
    std::vector<Value> args; // pointers are logged as 0
    std::string str() const; // "ls_setgain(3,3,3,1000)"
};

// Back to the start: nothing logged, nothing scripted, no device open.
void reset();

std::vector<Call> calls();
std::vector<std::string> callNames();
int count(const std::string &name);
void clearCalls();
// Off: calls are not logged (for tests that make millions of them).
void setRecording(bool on);

// Results of the named function (the full name, "ls_setgain").
void answer(const std::string &name, Value result);
void answerOnce(const std::string &name, Value result);
// Out values, in argument order ({12, 12, 12} for ls_getgain).
void outputs(const std::string &name, std::vector<Value> values);
void outputsOnce(const std::string &name, std::vector<Value> values);
// Texts by argument: a device index, or the code for ls_geterrorstring;
// functions without an argument use index 0.
void text(const std::string &name, Value index, Text value);
// What ls_geterrorstring gives for a code unless scripted: "OK" for 0,
// "error <code>" otherwise.
std::string errorText(Value code);
// Bytes that the next ls_getpipe calls copy, one queued frame per call.
void frameOnce(std::vector<uint8_t> bytes);

// With no queued answer, ls_waitforpipecount waits for one for this long
// (default: the time-out it is given) before giving its lasting answer.
void setPipeIdle(std::optional<std::chrono::milliseconds> idle);
// Runs hook on the calling thread each time the named function is called,
// after it was logged and before it answers (nullptr: no hook).
void onCall(const std::string &name, std::function<void()> hook);
// Blocks until the named function has been called at least n times in all,
// or the time-out has passed; true when it has.
bool waitForCalls(const std::string &name, int n, std::chrono::milliseconds timeout);

} // namespace fake

#endif
