/*
 * Keeps camera settings in a text file, one line per serial number, so that they outlast the
 * process. Loading checks each value against the camera's ranges and skips a bad line without
 * losing the others. Storing rewrites the whole file from the map given, so a camera missing from
 * that map is lost from the file. The field order in write_settings and parse_line must stay the
 * same.
 */
#include "settings_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vxsim {

namespace {

// The leading # makes load_saved_settings skip this line.
constexpr const char *header =
    "# vx7406sim saved settings: serial mode integration_us gain1 gain2 gain3 offset1 offset2 offset3 cfg1";

bool read_byte(std::istream &in, std::uint8_t &out, unsigned most)
{
    // Read as unsigned because >> into a uint8_t would take a single character. "-1" wraps to a
    // huge value and fails the limit.
    unsigned value = 0;
    if (!(in >> value) || value > most)
        return false;
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool parse_line(const std::string &line, std::string &serial, Settings &settings)
{
    std::istringstream in(line);
    bool ok = static_cast<bool>(in >> serial)
        && read_byte(in, settings.mode, max_mode)
        && (in >> settings.integration_us)
        && settings.integration_us >= min_integration_us
        && settings.integration_us <= max_integration_us;
    for (auto &step : settings.gain)
        ok = ok && read_byte(in, step, max_gain_step);
    for (auto &byte : settings.offset)
        ok = ok && read_byte(in, byte, 255);
    ok = ok && read_byte(in, settings.cfg1, 255);
    // Anything left after cfg1 makes the line invalid.
    std::string rest;
    return ok && !(in >> rest);
}

bool write_settings(const std::string &path, const SavedSettings &saved)
{
    std::ofstream out(path, std::ios::trunc);
    out << header << '\n';
    for (const auto &[serial, s] : saved) {
        out << serial << ' ' << unsigned(s.mode) << ' ' << s.integration_us;
        for (auto step : s.gain)
            out << ' ' << unsigned(step);
        for (auto byte : s.offset)
            out << ' ' << unsigned(byte);
        out << ' ' << unsigned(s.cfg1) << '\n';
    }
    // Flushed before the check, so that a failure to write buffered text, as on a full disk, is
    // still seen.
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

SavedSettings load_saved_settings(const std::string &path)
{
    SavedSettings saved;
    // A file that cannot be opened gives an empty map, with no message.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        std::string serial;
        // Fresh for each line, so values from a half-parsed line cannot leak into the next.
        Settings settings;
        if (parse_line(line, serial, settings))
            saved[serial] = settings;
        else
            std::fprintf(stderr, "vx7406sim: %s: skipping unreadable line \"%s\"\n", path.c_str(), line.c_str());
    }
    return saved;
}

bool store_saved_settings(const std::string &path, const SavedSettings &saved)
{
    // Written beside the target and renamed over it: a crash mid-write leaves
    // the previous settings intact.
    const std::string temporary = path + ".tmp";
    std::error_code error;
    if (write_settings(temporary, saved)) {
        std::filesystem::rename(temporary, path, error);
        if (!error)
            return true;
    }
    // Reusing the error code keeps remove from throwing; its outcome does not change the result.
    std::filesystem::remove(temporary, error);
    return false;
}

} // namespace vxsim
