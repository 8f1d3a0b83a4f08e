/*
 * Keeps one record of the camera's identity and settings, and turns it into name and value pairs.
 * Values read and values written both end in Known, but only Opened, Closed and Written call
 * Watcher. The identity comes from the list that Listed fills, so the listing has to come before
 * Opened.
 */
#include "core/seencamera.h"

#include "core/linefacts.h"
#include "core/texts.h"

SeenCameraState SeenCamera;

void SeenCameraState::Opened(int32_t index)
{
    // Cleared before the lookup, so an index outside the list leaves Product and Serial empty and
    // CameraFacts states both as "unknown".
    Current = {};
    if (index >= 0 && size_t(index) < m_listed.size())
        Current.Camera = m_listed[size_t(index)];
    NotifyWatcher(CameraChange::Opened);
}

void SeenCameraState::Closed()
{
    // Current is left as it was, so a frame saved after closing can still name its camera.
    NotifyWatcher(CameraChange::Closed);
}

void SeenCameraState::Known(Setting setting, int64_t value)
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
    case Setting::Cfg1:
        break;
    }
}

void SeenCameraState::Written(Setting setting, int64_t value)
{
    // Stored first, so that a Watcher that reads Current finds the new value.
    Known(setting, value);
    const bool exposure = setting == Setting::IntegrationTime || setting == Setting::Gain || setting == Setting::Offset;
    NotifyWatcher(exposure ? CameraChange::Exposure : CameraChange::Other);
}

void SeenCameraState::NotifyWatcher(CameraChange change)
{
    if (Watcher)
        Watcher(change);
}

namespace {

// T is spelled out at each call, because it cannot be deduced from a lambda passed as a
// std::function.
template <class T>
QString KnownOr(const std::optional<T> &value, const std::function<QString(T)> &text)
{
    return value ? text(*value) : QString("unknown");
}

QString GainText(uint8_t step)
{
    // The step indexes GainLabels, so one past its end gets "no label" and still shows its number.
    const QString label = step < GainLabels.size() ? QString(GainLabels[step]) : QString("no label");
    return QString("step %1 (%2)").arg(step).arg(label);
}

} // namespace

std::vector<std::pair<QString, QString>> CameraFacts(const CameraSettings &settings, const QString &mode)
{
    const QString unknown = "unknown";
    return {
        {"camera", settings.Camera.Product.isEmpty() ? unknown : settings.Camera.Product},
        {"serial", settings.Camera.Serial.isEmpty() ? unknown : settings.Camera.Serial},
        {"integration time", KnownOr<uint32_t>(settings.IntegrationTime, [](uint32_t us) { return QString::number(us) + " us"; })},
        {"gain", KnownOr<uint8_t>(settings.GainStep, GainText)},
        {"offset", KnownOr<int>(settings.Offset, [](int offset) { return QString::number(offset); })},
        {"mode", mode.isEmpty() ? unknown : mode},
    };
}

std::vector<std::pair<QString, QString>> RecordingStartFacts(const CameraSettings &settings, const QDateTime &started)
{
    std::vector<std::pair<QString, QString>> facts{{"started", TimeText(started)}};
    for (auto &fact : CameraFacts(settings, ModeName(settings.Mode)))
        facts.push_back(std::move(fact));
    return facts;
}
