// What the program last saw of the camera, kept as it goes for the tools
// that may be made long after the camera was opened: a saved frame names
// the camera and the settings it was taken with, and an average restarts
// when the frames change their nature.
#ifndef LINESCOPE_SEENCAMERA_H
#define LINESCOPE_SEENCAMERA_H

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct CameraIdentity
{
    QString Product;
    QString Serial;
};

// The camera's settings as last read from it or successfully written to
// it; never what a control shows but has not sent.
struct CameraSettings
{
    CameraIdentity Camera;
    std::optional<uint32_t> IntegrationTime;
    std::optional<uint8_t> GainStep;
    std::optional<int> Offset;
    std::optional<uint8_t> Mode;
};

enum class Setting { IntegrationTime, Gain, Offset, Mode, Cfg1 };

// What the frames to come have gone through.
enum class CameraChange {
    Opened,
    Closed,
    Exposure, // integration time, gain or offset written
    Other,    // mode or CFG1 written
};

// GUI thread only.
class SeenCameraState
{
public:
    void Relisted() { m_listed.clear(); }
    void Listed(const QString &product, const QString &serial) { m_listed.push_back({product, serial}); }
    // Forgets the settings of the camera before: a setting this one fails
    // to give stays unknown.
    void Opened(int32_t index);
    void Closed();
    // As read from the camera.
    void Known(Setting setting, int64_t value);
    // Written to the camera with success.
    void Written(Setting setting, int64_t value);

    // Of the camera opened last.
    CameraSettings Current;

    // Told of every change, once the tools that need it are made.
    std::function<void(CameraChange)> Watcher;

private:
    void NotifyWatcher(CameraChange change);

    std::vector<CameraIdentity> m_listed;
};

extern SeenCameraState SeenCamera;

// The camera and its settings as a saved frame and a recording state them:
// name and value, in this order; "unknown" where the program never saw one.
// mode is the mode's name (ModeName), empty when unknown.
std::vector<std::pair<QString, QString>> CameraFacts(const CameraSettings &settings, const QString &mode);

// What a recording states at its start: the time it started, then the
// camera and its settings as CameraFacts gives them.
std::vector<std::pair<QString, QString>> RecordingStartFacts(const CameraSettings &settings, const QDateTime &started);

#endif
