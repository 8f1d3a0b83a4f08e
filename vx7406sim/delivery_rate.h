// Bytes put into the pipe over the last second. Packets arrive on whole
// milliseconds, so one bucket per millisecond counts them exactly.
#ifndef VX7406SIM_DELIVERY_RATE_H
#define VX7406SIM_DELIVERY_RATE_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace vxsim {

class DeliveryRate {
public:
    void reset(std::int64_t now_ms)
    {
        buckets_.fill(0);
        sum_ = 0;
        now_ms_ = now_ms;
    }

    void advance_to(std::int64_t ms)
    {
        if (ms <= now_ms_)
            return;
        if (ms - now_ms_ >= window_ms) {
            reset(ms);
            return;
        }
        while (now_ms_ < ms) {
            ++now_ms_;
            auto &bucket = buckets_[static_cast<std::size_t>(now_ms_ % window_ms)];
            sum_ -= bucket;
            bucket = 0;
        }
    }

    void add(std::int64_t ms, std::size_t bytes)
    {
        advance_to(ms);
        if (ms <= now_ms_ - window_ms)
            return;
        buckets_[static_cast<std::size_t>(ms % window_ms)] += bytes;
        sum_ += bytes;
    }

    std::uint64_t bytes_per_second() const { return sum_; }

private:
    static constexpr std::int64_t window_ms = 1000;
    std::array<std::uint64_t, window_ms> buckets_{};
    std::uint64_t sum_ = 0;
    std::int64_t now_ms_ = 0;
};

} // namespace vxsim

#endif
