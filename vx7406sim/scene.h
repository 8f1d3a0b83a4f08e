// What the sensor sees: a lamp's smooth profile across the line with a dark
// line drifting through it, as a thread moving over a light table would.
#ifndef VX7406SIM_SCENE_H
#define VX7406SIM_SCENE_H

#include "camera_model.h"
#include "clock.h"

#include <array>
#include <cstdint>

namespace vxsim {

class Scene {
public:
    explicit Scene(std::uint64_t seed = 1);

    void set_exposure(const Settings &settings);

    // One line of pixel_count bytes, exposed until the given time.
    void render_line(Time exposed_until, std::uint8_t *out);

private:
    // Sixteenth-pixel steps, so the drift looks smooth rather than jumping.
    static constexpr int feature_steps_per_pixel = 16;
    static constexpr int feature_half_width = 6 * feature_steps_per_pixel;

    int noise();

    std::array<float, pixel_count> profile_{};               // counts at 10000 µs, gain step 0
    std::array<float, 2 * feature_half_width + 1> feature_{}; // transmission around the dark line
    std::array<float, 3> scale_{};                           // per channel: integration and gain
    std::array<float, 3> shift_{};                           // per channel: offset
    std::uint64_t noise_state_;
};

} // namespace vxsim

#endif
