/*
 * Keeps what is known of the open camera in Current and tells the Watcher of changes: Opened
 * starts Current afresh, Known stores a value silently, and Written stores it first and then
 * tells.
 */
#include "camerarecord.h"

CameraRecord SeenCamera;

void CameraRecord::Opened(int32_t index)
{
    Current = {};
    // An index outside the list, such as -1, leaves Camera as the reset made it.
    if (index >= 0 && size_t(index) < m_listed.size())
        Current.Camera = m_listed[size_t(index)];
    Tell(CameraChange::Opened);
}

void CameraRecord::Closed()
{
    Tell(CameraChange::Closed);
}

void CameraRecord::Known(Setting setting, int64_t value)
{
    switch (setting) {
    case Setting::IntegrationTime:
        Current.IntegrationTime = uint32_t(value);
        break;
    case Setting::Gain:
        Current.GainStep = uint8_t(value);
        break;
    case Setting::Offset:
        Current.Offset = int(value);
        break;
    case Setting::Mode:
        Current.Mode = uint8_t(value);
        break;
    // Nothing is kept of this one, yet Written still tells of it, as Other.
    case Setting::Cfg1:
        break;
    }
}

void CameraRecord::Written(Setting setting, int64_t value)
{
    Known(setting, value);
    const bool exposure = setting == Setting::IntegrationTime || setting == Setting::Gain || setting == Setting::Offset;
    Tell(exposure ? CameraChange::Exposure : CameraChange::Other);
}

void CameraRecord::Tell(CameraChange change)
{
    if (Watcher)
        Watcher(change);
}
