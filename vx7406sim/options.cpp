// The library's only configuration: its environment, read at ls_initialize.
// A bad value is noted on stderr and replaced by the default, because the
// program has no way to hear about it and should start anyway.
#include "calls.h"
#include "camera_model.h"
#include "scene.h"
#include "simcontrol.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// Accepts the text only if the whole of it is one number: "12ms" stops at the m and gives nothing,
// as do an empty text, a leading space or plus sign, and a value too large for Number. A minus
// sign fails for unsigned types.
template <typename Number>
std::optional<Number> parse_number(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void note_ignored(const char *name, std::string_view value, const char *wanted)
{
    // The view may be a slice of a longer list with no terminator of its own, so the length goes
    // along; the precision of %.*s has to be an int.
    std::fprintf(stderr, "vx7406sim: ignoring %s \"%.*s\" (%s)\n", name, int(value.size()), value.data(), wanted);
}

// Set and not empty: an empty variable reads as unset.
std::optional<std::string_view> variable(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    // The view points into the environment's own storage, so whatever outlives the reading must be
    // copied into a std::string.
    return std::string_view(value);
}

void read_cameras(vxsim_options &options)
{
    const auto text = variable("VX7406SIM_CAMERAS");
    if (!text)
        return;
    const auto count = parse_number<int>(*text);
    // Zero is a valid count, for a run with no camera attached.
    if (count && *count >= 0 && *count <= vxsim::max_cameras)
        options.cameras = *count;
    else
        note_ignored("VX7406SIM_CAMERAS", *text, "want 0 to 8");
}

void read_trigger(vxsim_options &options)
{
    const auto text = variable("VX7406SIM_TRIGGER_HZ");
    if (!text)
        return;
    // No faster than the sensor's fastest line rate.
    const auto hz = parse_number<double>(*text);
    // The upper limit is one line per min_line_period_us: 1,000,000 / 100 = 10,000. from_chars
    // also reads "nan" and "inf", and these comparisons turn both away.
    if (hz && *hz > 0.0 && *hz <= 10'000.0)
        options.trigger_hz = *hz;
    else
        note_ignored("VX7406SIM_TRIGGER_HZ", *text, "want more than 0 and at most 10000");
}

void read_seed(vxsim_options &options)
{
    const auto text = variable("VX7406SIM_SEED");
    const auto seed = text ? parse_number<std::uint64_t>(*text) : std::nullopt;
    if (text && !seed)
        note_ignored("VX7406SIM_SEED", *text, "want an unsigned integer");
    // Unlike the other settings, the seed is written in every case: without a usable value it
    // comes from the system clock, so the noise differs from run to run. Set the variable to
    // repeat a run.
    options.seed = seed ? *seed
                        : static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

// Gives a code only for a known call and a negative number. "getmode=-5" splits at index 7 into
// the name and -5; a second equals sign stays in the number's text and makes it fail.
std::optional<std::int32_t> fault_code(std::string_view entry)
{
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos || !vxsim::call_named(entry.substr(0, equals)))
        return std::nullopt;
    const auto code = parse_number<std::int32_t>(entry.substr(equals + 1));
    if (!code || *code >= 0)
        return std::nullopt;
    return code;
}

void read_fault(vxsim_options &options, std::string_view entry)
{
    // fault_code has succeeded here, so the equals sign is known to exist. A later entry for the
    // same call replaces the earlier one.
    if (const auto code = fault_code(entry))
        options.faults[std::string(entry.substr(0, entry.find('=')))] = *code;
    else
        note_ignored("VX7406SIM_FAULTS", entry, "want call=negative code, call without ls_");
}

void read_faults(vxsim_options &options)
{
    auto text = variable("VX7406SIM_FAULTS");
    if (!text)
        return;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        read_fault(options, rest.substr(0, comma));
        // Without the test for npos, adding 1 would wrap to 0 and the loop would read the same
        // last entry for ever. A trailing comma ends the list quietly, but an empty entry before a
        // comma is noted as bad.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
}

void read_unplug(vxsim_options &options)
{
    const auto text = variable("VX7406SIM_UNPLUG_MS");
    if (!text)
        return;
    const auto ms = parse_number<std::int64_t>(*text);
    // Zero counts as a set time and is not the same as leaving the variable unset, which keeps the
    // default.
    if (ms && *ms >= 0)
        options.unplug_after = std::chrono::milliseconds(*ms);
    else
        note_ignored("VX7406SIM_UNPLUG_MS", *text, "want milliseconds, 0 or more");
}

void read_pattern(vxsim_options &options)
{
    const auto text = variable("VX7406SIM_PATTERN");
    if (!text)
        return;
    if (*text == "sequence")
        options.test_pattern = true;
    else if (*text != "scene")
        note_ignored("VX7406SIM_PATTERN", *text, "want scene or sequence");
}

// "flat:120" gives an even light of level 120. A bare "flat" lacks the colon and "flat:" lacks the
// number, so both give nothing.
std::optional<vxsim_light> light_named(std::string_view text)
{
    constexpr std::string_view flat = "flat:";
    if (text == "scene")
        return vxsim_light{vxsim_light_kind::scene};
    if (text == "dark")
        return vxsim_light{vxsim_light_kind::dark};
    if (!text.starts_with(flat))
        return std::nullopt;
    const auto level = parse_number<double>(text.substr(flat.size()));
    if (!level)
        return std::nullopt;
    const vxsim_light light{vxsim_light_kind::flat, *level};
    // The level is checked after parsing, so "flat:-1" and "flat:nan" parse as numbers but are
    // still refused.
    return vxsim::is_valid_light(light) ? std::optional(light) : std::nullopt;
}

void read_light(vxsim_options &options)
{
    const auto text = variable("VX7406SIM_LIGHT");
    if (!text)
        return;
    if (const auto light = light_named(*text))
        options.light = *light;
    else
        note_ignored("VX7406SIM_LIGHT", *text, "want scene, flat:LEVEL with LEVEL 0 to 255, or dark");
}

} // namespace

// Starts from the defaults, and each reader writes a field of its own, so their order affects only
// the order of the notes on stderr.
vxsim_options vxsim_options_from_environment()
{
    vxsim_options options;
    read_cameras(options);
    if (const auto state = variable("VX7406SIM_STATE"))
        options.state_file = std::string(*state);
    read_trigger(options);
    read_seed(options);
    read_faults(options);
    read_unplug(options);
    read_pattern(options);
    read_light(options);
    return options;
}
