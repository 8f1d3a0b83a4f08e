#include "sensor.h"

#include <algorithm>
#include <cmath>

namespace vxsim {

namespace {

constexpr std::array<float, max_gain_step + 1> gain_factors = {
    1.00f, 1.02f, 1.05f, 1.07f, 1.09f, 1.12f, 1.15f, 1.18f, 1.21f, 1.24f, 1.27f,
    1.31f, 1.34f, 1.38f, 1.43f, 1.47f, 1.52f, 1.57f, 1.62f, 1.68f, 1.74f, 1.81f,
    1.88f, 1.96f, 2.05f, 2.14f, 2.24f, 2.35f, 2.48f, 2.61f, 2.77f, 2.94f,
};

constexpr int normal_table_bits = 12;
constexpr std::uint64_t normal_index_mask = (1u << normal_table_bits) - 1;
using NormalTable = std::array<float, 1u << normal_table_bits>;

constexpr double pi = 3.14159265358979323846;

std::uint64_t splitmix64(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double standard_normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double standard_normal_quantile(double p)
{
    double low = -10.0, high = 10.0;
    for (int i = 0; i < 60; ++i) {
        const double middle = 0.5 * (low + high);
        (standard_normal_cdf(middle) < p ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

// The normal quantiles at the middles of equally likely bins: a draw is one
// index, with no logarithm or rejection. Cutting the tails leaves the
// variance a little short of 1, so the table is scaled to 1 exactly, which
// is what a photon-transfer fit sees.
NormalTable make_normal_table()
{
    NormalTable table{};
    double sum_of_squares = 0.0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double z = standard_normal_quantile((double(i) + 0.5) / double(table.size()));
        table[i] = float(z);
        sum_of_squares += z * z;
    }
    const double scale = 1.0 / std::sqrt(sum_of_squares / double(table.size()));
    for (float &z : table)
        z = float(z * scale);
    return table;
}

// Built when the library loads, so that no draw pays for a first-use check.
const NormalTable normal_table = make_normal_table();

std::uint64_t hash_text(const char *text)
{
    std::uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a
    for (const char *c = text; *c; ++c)
        hash = (hash ^ std::uint8_t(*c)) * 0x100000001B3ull;
    return hash;
}

double open_unit(std::uint64_t &state) { return (double(splitmix64(state) >> 11) + 0.5) / double(1ull << 53); }

// A pattern drawn about centre, then shifted and scaled so that over the
// line its mean and standard deviation are exactly the figures: a camera's
// "1 % PRNU" is then 1 % on every camera, not whatever 102 draws gave.
PixelValues spread_about(std::uint64_t &state, double centre, double sigma)
{
    std::array<double, pixel_count> z{};
    for (double &value : z) {
        // Two statements: the order of the draws must not be the compiler's choice.
        const double radius = std::sqrt(-2.0 * std::log(open_unit(state)));
        value = radius * std::cos(2.0 * pi * open_unit(state));
    }
    double mean = 0.0;
    for (double value : z)
        mean += value / pixel_count;
    double variance = 0.0;
    for (double value : z)
        variance += (value - mean) * (value - mean) / pixel_count;
    PixelValues pattern{};
    for (int p = 0; p < pixel_count; ++p)
        pattern[p] = float(centre + sigma * (z[p] - mean) / std::sqrt(variance));
    return pattern;
}

} // namespace

void PoissonTable::use_mean(float mean)
{
    if (mean == mean_)
        return;
    mean_ = mean;
    double probability = std::exp(-double(mean));
    double cumulative = 0.0;
    for (int k = 0; k < poisson_cap; ++k) {
        cumulative += probability;
        threshold_[k] = static_cast<std::uint64_t>(std::min(cumulative, 1.0) * 4294967296.0);
        probability *= double(mean) / (k + 1);
    }
    threshold_[poisson_cap] = std::uint64_t(1) << 32;
    int k = 0;
    for (std::size_t slice = 0; slice < guide_.size(); ++slice) {
        while (threshold_[k] <= (std::uint64_t(slice) << (32 - guide_bits)))
            ++k;
        guide_[slice] = std::uint8_t(k);
    }
}

// The smallest k whose cumulative probability exceeds the draw, searched
// from the first k of the draw's slice: mostly no step at all.
int PoissonTable::draw(std::uint32_t u) const
{
    int k = guide_[u >> (32 - guide_bits)];
    while (u >= threshold_[k])
        ++k;
    return k;
}

float gain_factor(std::uint8_t step) { return gain_factors[std::min(step, max_gain_step)]; }

FixedPattern FixedPattern::of_serial(const char *serial)
{
    std::uint64_t state = hash_text(serial);
    FixedPattern pattern;
    pattern.response = spread_about(state, 1.0, prnu);
    pattern.dsnu = spread_about(state, 0.0, dsnu_counts);
    pattern.dark_rate = spread_about(state, dark_current_electrons_per_s,
                                     dark_current_electrons_per_s * dark_current_spread);
    return pattern;
}

Sensor::Sensor(std::uint64_t seed)
{
    std::uint64_t seeding = seed;
    noise_state_ = splitmix64(seeding) | 1; // xorshift must not start at zero
    set_exposure(Settings{});
}

void Sensor::set_exposure(const Settings &settings)
{
    seconds_ = float(settings.integration_us) * 1e-6f;
    for (int p = 0; p < pixel_count; ++p) {
        const int c = p * 3 / pixel_count;
        counts_per_electron_[p] = gain_factor(settings.gain[c]) / electrons_per_count_at_step_0;
        offset_[p] = signed_offset(settings.offset[c]);
    }
}

std::uint64_t Sensor::next_bits()
{
    noise_state_ ^= noise_state_ >> 12;
    noise_state_ ^= noise_state_ << 25;
    noise_state_ ^= noise_state_ >> 27;
    return noise_state_ * 0x2545F4914F6CDD1Dull;
}

namespace {

// Counts stay far above this before the offset: truncating them lifted by
// it rounds without a call of floor.
constexpr float rounding_lift = 256.5f;

} // namespace

// The Poisson draw takes the high 32 bits, the normal the top 12: one
// pixel never uses both.
float Sensor::shot_noise(int pixel, float mean, std::uint64_t bits)
{
    if (mean >= exact_poisson_below)
        return mean + std::sqrt(mean) * normal_table[bits >> (64 - normal_table_bits)];
    PoissonTable &poisson = poisson_[static_cast<std::size_t>(pixel)];
    poisson.use_mean(mean);
    return float(poisson.draw(std::uint32_t(bits >> 32)));
}

void Sensor::read_out(const PixelValues &light, std::uint8_t *out)
{
    for (int p = 0; p < pixel_count; ++p) {
        const float mean = (light[p] * pattern_.response[p] + pattern_.dark_rate[p]) * seconds_;
        const std::uint64_t bits = next_bits();
        const float electrons = std::min(shot_noise(p, mean, bits), full_well_electrons);
        const float counts = electrons * counts_per_electron_[p] + pedestal_counts + pattern_.dsnu[p]
            + read_noise_counts * normal_table[(bits >> 20) & normal_index_mask];
        // The offset is whole counts, added after rounding as the camera's
        // digital offset is: the noise under it stays the same.
        const int rounded = int(counts + rounding_lift) - int(rounding_lift) + offset_[p];
        out[p] = static_cast<std::uint8_t>(std::clamp(rounded, 0, 255));
    }
}

} // namespace vxsim
