// Time for the simulation: the steady clock, or one that tests move by hand so
// that what happens in a second of streaming does not take a second.
#ifndef VX7406SIM_CLOCK_H
#define VX7406SIM_CLOCK_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vxsim {

// Since the clock's zero. Nanoseconds keep trigger periods like 1/3 s exact enough.
using Time = std::chrono::nanoseconds;

class Clock {
public:
    void use_manual(bool manual)
    {
        manual_ = manual;
        manual_now_ = Time::zero();
    }
    bool manual() const { return manual_; }

    Time now() const
    {
        if (manual_)
            return manual_now_;
        return std::chrono::steady_clock::now().time_since_epoch();
    }

    void advance(Time by) { manual_now_ += by; }

    // A manual clock never moves while we sleep, so only a notify (an
    // advance or any change of state) can end the sleep.
    void sleep_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, Time until) const
    {
        if (manual_) {
            cv.wait(lock);
            return;
        }
        using Steady = std::chrono::steady_clock;
        cv.wait_until(lock, Steady::time_point(std::chrono::duration_cast<Steady::duration>(until)));
    }

private:
    bool manual_ = false;
    Time manual_now_{};
};

} // namespace vxsim

#endif
