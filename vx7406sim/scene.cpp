/*
 * Computes the light on each pixel, in electrons per second, for the sensor to turn into counts.
 * The constructor tabulates the lamp's profile and the dark line's transmission once, so rendering
 * a line costs one sine and then table look-ups. An even or dark light is filled in when it is
 * set, while the drifting scene is rendered anew at each light_at.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace vxsim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float peak_counts = 175.0f;    // at the centre, 10000 µs, gain step 0
constexpr float edge_falloff = 0.35f;    // the lamp is that much dimmer at the ends
constexpr float feature_depth = 0.7f;
constexpr float feature_sigma_pixels = 1.6f;
constexpr double drift_centre = 51.0;
constexpr double drift_amplitude = 30.0;
constexpr double drift_period_s = 40.0;

// Light given as counts above the pedestal at 10000 µs and gain step 0.
float electrons_per_s(float reference_counts)
{
    // At the lamp's centre this is 175 * 85 / 0.01 = 1,487,500 electrons per second.
    return reference_counts * electrons_per_count_at_step_0 / reference_integration_s;
}

} // namespace

Scene::Scene()
{
    for (int p = 0; p < pixel_count; ++p) {
        const float x = (p + 0.5f - pixel_count / 2.0f) / (pixel_count / 2.0f);
        profile_[p] = electrons_per_s(peak_counts * (1.0f - edge_falloff * x * x));
    }
    for (int i = 0; i < static_cast<int>(feature_.size()); ++i) {
        const float d = float(i - feature_half_width) / feature_steps_per_pixel;
        const float spread = 2.0f * feature_sigma_pixels * feature_sigma_pixels;
        // The table ends 6 pixels out, where the dip is below 0.1 %, so the switch to full light
        // beyond it does not show.
        feature_[i] = 1.0f - feature_depth * std::exp(-d * d / spread);
    }
}

void Scene::set_light(const vxsim_light &light)
{
    light_ = light;
    if (light.kind == vxsim_light_kind::flat)
        seen_.fill(electrons_per_s(float(light.level)));
    else if (light.kind == vxsim_light_kind::dark)
        seen_.fill(0.0f);
}

const PixelValues &Scene::light_at(Time exposed_until)
{
    if (light_.kind == vxsim_light_kind::scene)
        render_lamp(exposed_until);
    // This refers to the scene's own buffer, which the next light_at or set_light may overwrite.
    return seen_;
}

void Scene::render_lamp(Time exposed_until)
{
    const double seconds = std::chrono::duration<double>(exposed_until).count();
    // The centre swings between pixels 21 and 81, so the dark line never leaves the sensor. At 10
    // s the sine is 1 and the centre is 81, or 1296 steps.
    const double centre = drift_centre + drift_amplitude * std::sin(2.0 * pi * seconds / drift_period_s);
    const int centre_steps = static_cast<int>(std::lround(centre * feature_steps_per_pixel));
    for (int p = 0; p < pixel_count; ++p) {
        const int d = p * feature_steps_per_pixel + feature_steps_per_pixel / 2 - centre_steps;
        const float shade = std::abs(d) <= feature_half_width ? feature_[d + feature_half_width] : 1.0f;
        seen_[p] = profile_[p] * shade;
    }
}

} // namespace vxsim
