// The sensor behind the lens: light becomes electrons, electrons become
// counts, each pixel with its own response, offset and dark current, and
// with the noise of a real readout, so that a flat-field correction or a
// photon-transfer measurement has something true to find. The figures are
// the README's table.
#ifndef VX7406SIM_SENSOR_H
#define VX7406SIM_SENSOR_H

#include "camera_model.h"

#include <array>
#include <cstdint>

namespace vxsim {

using PixelValues = std::array<float, pixel_count>;

inline constexpr float full_well_electrons = 20'000.0f;
inline constexpr float electrons_per_count_at_step_0 = 85.0f;
inline constexpr float pedestal_counts = 8.0f;
inline constexpr float read_noise_counts = 0.5f;
inline constexpr float dark_current_electrons_per_s = 2'000.0f;
inline constexpr float dark_current_spread = 0.10f; // σ, relative
inline constexpr float dsnu_counts = 2.0f;          // σ
inline constexpr float prnu = 0.01f;                // σ, relative
// Light levels are given as counts at this integration time and gain step 0.
inline constexpr float reference_integration_s = 0.01f;

// The gain step's factor on the counts an electron gives.
float gain_factor(std::uint8_t step);

// What a camera's pixels are made of: fixed from its serial number, so a
// calibration taken in one run still fits the camera in the next.
struct FixedPattern {
    PixelValues response{};   // 1 + PRNU
    PixelValues dsnu{};       // counts
    PixelValues dark_rate{};  // electrons per second

    static FixedPattern of_serial(const char *serial);
};

// Below this many electrons the normal draw's skew shows in a
// photon-transfer fit: there the shot noise is drawn from the Poisson
// distribution itself.
inline constexpr float exact_poisson_below = 20.0f;
// Far beyond any mean below the threshold.
inline constexpr int poisson_cap = 64;

// One pixel's Poisson distribution, kept while its mean stays: the light
// and the settings seldom change from line to line.
class PoissonTable {
public:
    void use_mean(float mean);
    int draw(std::uint32_t u) const;

private:
    static constexpr int guide_bits = 6;

    float mean_ = -1.0f;
    std::array<std::uint64_t, poisson_cap + 1> threshold_{}; // cumulative probability × 2^32
    std::array<std::uint8_t, 1 << guide_bits> guide_{};    // first k of each slice of the draws
};

class Sensor {
public:
    explicit Sensor(std::uint64_t seed = 1);

    void use_pattern(const FixedPattern &pattern) { pattern_ = pattern; }
    void set_exposure(const Settings &settings);

    // One line's counts for the light, in electrons per second that a pixel
    // of average response collects.
    void read_out(const PixelValues &light, std::uint8_t *out);

private:
    std::uint64_t next_bits();
    float shot_noise(int pixel, float mean, std::uint64_t bits);

    FixedPattern pattern_;
    float seconds_ = reference_integration_s;
    PixelValues counts_per_electron_{};
    std::array<int, pixel_count> offset_{};
    std::array<PoissonTable, pixel_count> poisson_{};
    std::uint64_t noise_state_;
};

} // namespace vxsim

#endif
