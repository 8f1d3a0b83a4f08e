#include "scene.h"

#include <algorithm>
#include <cmath>

namespace vxsim {

namespace {

constexpr std::array<float, max_gain_step + 1> gain_factors = {
    1.00f, 1.02f, 1.05f, 1.07f, 1.09f, 1.12f, 1.15f, 1.18f, 1.21f, 1.24f, 1.27f,
    1.31f, 1.34f, 1.38f, 1.43f, 1.47f, 1.52f, 1.57f, 1.62f, 1.68f, 1.74f, 1.81f,
    1.88f, 1.96f, 2.05f, 2.14f, 2.24f, 2.35f, 2.48f, 2.61f, 2.77f, 2.94f,
};

constexpr double pi = 3.14159265358979323846;
constexpr float black_level = 2.0f;
constexpr float peak_counts = 175.0f;    // at the centre, 10000 µs, gain step 0
constexpr float edge_falloff = 0.35f;    // the lamp is that much dimmer at the ends
constexpr float feature_depth = 0.7f;
constexpr float feature_sigma_pixels = 1.6f;
constexpr double drift_centre = 51.0;
constexpr double drift_amplitude = 30.0;
constexpr double drift_period_s = 40.0;
constexpr int pixels_per_channel = pixel_count / 3;

std::uint64_t splitmix64(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Pixel to pixel response differs by about a percent on a real sensor; the
// pattern is the sensor's, so it does not follow the noise seed.
float response_nonuniformity(int pixel)
{
    std::uint64_t state = static_cast<std::uint64_t>(pixel);
    const double unit = static_cast<double>(splitmix64(state) >> 11) / double(1ull << 53);
    return static_cast<float>(1.0 + 0.03 * (unit - 0.5));
}

} // namespace

Scene::Scene(std::uint64_t seed)
{
    std::uint64_t seeding = seed;
    noise_state_ = splitmix64(seeding) | 1; // xorshift must not start at zero

    for (int p = 0; p < pixel_count; ++p) {
        const float x = (p + 0.5f - pixel_count / 2.0f) / (pixel_count / 2.0f);
        profile_[p] = peak_counts * (1.0f - edge_falloff * x * x) * response_nonuniformity(p);
    }
    for (int i = 0; i < static_cast<int>(feature_.size()); ++i) {
        const float d = float(i - feature_half_width) / feature_steps_per_pixel;
        const float spread = 2.0f * feature_sigma_pixels * feature_sigma_pixels;
        feature_[i] = 1.0f - feature_depth * std::exp(-d * d / spread);
    }
    set_exposure(Settings{});
}

void Scene::set_exposure(const Settings &settings)
{
    const float exposure = settings.integration_us / 10'000.0f;
    for (int c = 0; c < 3; ++c) {
        scale_[c] = exposure * gain_factors[std::min(settings.gain[c], max_gain_step)];
        shift_[c] = float(signed_offset(settings.offset[c]));
    }
}

// Triangular noise of -3..3 counts from one xorshift64* draw: enough to look
// alive, cheap enough for ten thousand lines a second.
int Scene::noise()
{
    noise_state_ ^= noise_state_ >> 12;
    noise_state_ ^= noise_state_ << 25;
    noise_state_ ^= noise_state_ >> 27;
    const std::uint64_t r = noise_state_ * 0x2545F4914F6CDD1Dull;
    return int((r >> 60) & 3) + int((r >> 58) & 3) - 3;
}

void Scene::render_line(Time exposed_until, std::uint8_t *out)
{
    const double seconds = std::chrono::duration<double>(exposed_until).count();
    const double centre = drift_centre + drift_amplitude * std::sin(2.0 * pi * seconds / drift_period_s);
    const int centre_steps = static_cast<int>(std::lround(centre * feature_steps_per_pixel));
    for (int p = 0; p < pixel_count; ++p) {
        const int c = p / pixels_per_channel;
        const int d = p * feature_steps_per_pixel + feature_steps_per_pixel / 2 - centre_steps;
        const float shade = std::abs(d) <= feature_half_width ? feature_[d + feature_half_width] : 1.0f;
        const float counts = black_level + profile_[p] * shade * scale_[c] + shift_[c] + float(noise());
        out[p] = static_cast<std::uint8_t>(std::clamp(counts, 0.0f, 255.0f) + 0.5f);
    }
}

} // namespace vxsim
