// The ls_ calls that return a code, which are the ones a fault can be put on.
#ifndef VX7406SIM_CALLS_H
#define VX7406SIM_CALLS_H

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vxsim {

enum class Call {
    initialize, enumdevices, opendevicebyindex, closedevice,
    setpacketlength, getpacketlength, customfirmware, getpixelcount,
    setstate, getstate, setmode, getmode, setinttime, getinttime,
    setgain, getgain, setoffset, getoffset, setcfg1, getcfg1, savesettings,
};

// Same order as Call.
inline constexpr std::array<std::string_view, 21> call_names = {
    "initialize", "enumdevices", "opendevicebyindex", "closedevice",
    "setpacketlength", "getpacketlength", "customfirmware", "getpixelcount",
    "setstate", "getstate", "setmode", "getmode", "setinttime", "getinttime",
    "setgain", "getgain", "setoffset", "getoffset", "setcfg1", "getcfg1", "savesettings",
};

inline std::optional<Call> call_named(std::string_view name)
{
    for (std::size_t i = 0; i < call_names.size(); ++i) {
        if (call_names[i] == name)
            return static_cast<Call>(i);
    }
    return std::nullopt;
}

} // namespace vxsim

#endif
