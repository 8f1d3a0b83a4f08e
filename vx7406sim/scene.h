// What the sensor sees: a lamp's smooth profile across the line with a dark
// line drifting through it, as a thread moving over a light table would;
// or, for calibrating, an even light or none at all.
#ifndef VX7406SIM_SCENE_H
#define VX7406SIM_SCENE_H

#include "clock.h"
#include "sensor.h"
#include "simcontrol.h"

#include <array>

namespace vxsim {

inline bool is_valid_light(const vxsim_light &light)
{
    return light.kind != vxsim_light_kind::flat || (light.level >= 0.0 && light.level <= vxsim_max_light_level);
}

class Scene {
public:
    Scene();

    void set_light(const vxsim_light &light);

    // Electrons per second that a pixel of average response collects, for
    // a line exposed until the given time.
    const PixelValues &light_at(Time exposed_until);

private:
    // Sixteenth-pixel steps, so the drift looks smooth rather than jumping.
    static constexpr int feature_steps_per_pixel = 16;
    static constexpr int feature_half_width = 6 * feature_steps_per_pixel;

    void render_lamp(Time exposed_until);

    vxsim_light light_;
    PixelValues profile_{};                                   // the lamp, electrons per second
    std::array<float, 2 * feature_half_width + 1> feature_{}; // transmission around the dark line
    PixelValues seen_{};
};

} // namespace vxsim

#endif
