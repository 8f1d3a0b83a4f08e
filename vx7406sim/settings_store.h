// The state file: what each camera (by serial number) has saved, so that a
// restart of the program finds the cameras as a power cycle would.
#ifndef VX7406SIM_SETTINGS_STORE_H
#define VX7406SIM_SETTINGS_STORE_H

#include "camera_model.h"

#include <functional>
#include <map>
#include <string>

namespace vxsim {

using SavedSettings = std::map<std::string, Settings, std::less<>>;

// A missing file is no saved settings; lines that do not parse are skipped.
SavedSettings load_saved_settings(const std::string &path);

// Replaces the file as a whole, or leaves the old one, never half of each.
bool store_saved_settings(const std::string &path, const SavedSettings &saved);

} // namespace vxsim

#endif
