// The library's frame pipe: a fixed-size ring of bytes.
#ifndef VX7406SIM_BYTE_PIPE_H
#define VX7406SIM_BYTE_PIPE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vxsim {

// Bytes leave in the order they came, from a ring described by its oldest byte and its fill count;
// reset() must give it a capacity before the first push, which divides by it.
class BytePipe {
public:
    void reset(std::size_t capacity)
    {
        ring_.assign(capacity, 0);
        clear();
    }
    void clear()
    {
        head_ = 0;
        size_ = 0;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return ring_.size(); }
    std::size_t room() const { return ring_.size() - size_; }

    // The caller has made sure of the room: packets go in whole or not at all.
    void push(const std::uint8_t *data, std::size_t length)
    {
        std::size_t tail = (head_ + size_) % ring_.size();
        // With capacity 10, head 7 and size 2, four bytes start at 9: one goes there, three wrap
        // to the front.
        const std::size_t first = std::min(length, ring_.size() - tail);
        std::memcpy(ring_.data() + tail, data, first);
        std::memcpy(ring_.data(), data + first, length - first);
        size_ += length;
    }

    std::size_t pop(std::uint8_t *out, std::size_t most)
    {
        const std::size_t length = std::min(most, size_);
        // Returning here also keeps a ring without capacity from reaching the modulo below.
        if (length == 0)
            return 0;
        const std::size_t first = std::min(length, ring_.size() - head_);
        std::memcpy(out, ring_.data() + head_, first);
        std::memcpy(out + first, ring_.data(), length - first);
        head_ = (head_ + length) % ring_.size();
        size_ -= length;
        return length;
    }

private:
    std::vector<std::uint8_t> ring_;
    // Stays below the capacity; size_ tells a full ring from an empty one.
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace vxsim

#endif
