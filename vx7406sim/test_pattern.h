// The test pattern: every line carries its own number, so that whoever
// receives the lines can find each gap, duplicate or reordering.
//
// Bytes 0 to 3 hold the line's number, least significant byte first; byte p
// from 4 on holds (number + p) mod 256, a ramp that moves one step a line.
// Numbers count every line the camera produced since ls_initialize, from 0,
// those the full pipe dropped included: a line missing from the pipe shows
// as a gap as well.
//
// Header-only so that tests can check lines without linking anything.
#ifndef VX7406SIM_TEST_PATTERN_H
#define VX7406SIM_TEST_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vxsim {

inline constexpr std::size_t pattern_line_bytes = 102;

inline void render_pattern_line(std::uint32_t number, std::uint8_t *out)
{
    for (std::size_t b = 0; b < 4; ++b)
        out[b] = static_cast<std::uint8_t>(number >> (8 * b));
    for (std::size_t p = 4; p < pattern_line_bytes; ++p)
        out[p] = static_cast<std::uint8_t>(number + p);
}

// The line's number, or nothing when the line is not a pattern line.
inline std::optional<std::uint32_t> pattern_line_number(const std::uint8_t *line)
{
    std::uint32_t number = 0;
    for (std::size_t b = 0; b < 4; ++b)
        number |= std::uint32_t(line[b]) << (8 * b);
    for (std::size_t p = 4; p < pattern_line_bytes; ++p)
        if (line[p] != static_cast<std::uint8_t>(number + p))
            return std::nullopt;
    return number;
}

} // namespace vxsim

#endif
