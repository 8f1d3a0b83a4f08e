#include "chart/framefile.h"

#include "core/texts.h"

#include <QList>
#include <QTimeZone>

#include <cmath>

namespace {

// A whole count as one, a mean with the digits it has: QString::number
// never takes the locale's decimal comma.
QString NumberText(double value)
{
    return QString::number(value, 'g', 10);
}

QString AverageText(int frames)
{
    return frames > 0 ? QString("%1 frames").arg(frames) : QString("off");
}

QString DarkText(const FrameFacts &facts)
{
    if (!facts.darkSubtracted)
        return "not subtracted";
    return facts.darkOfOtherSettings ? "subtracted, taken at other settings" : "subtracted";
}

} // namespace

QByteArray FrameCsv(const FrameFacts &facts, const LineValues &values)
{
    QStringList lines{"# linescope frame", "# taken: " + TimeText(facts.taken)};
    for (const auto &[name, value] : CameraFacts(facts.settings, facts.mode))
        lines << "# " + name + ": " + value;
    lines << "# average: " + AverageText(facts.averagedOver) << "# dark frame: " + DarkText(facts)
          << "# frame rate: " + QString::number(facts.frameRate) + " frames/s" << "pixel,count";
    for (int i = 0; i < LinePixels; ++i)
        lines << QString::number(i) + ',' + NumberText(values[i]);
    return (lines.join('\n') + '\n').toUtf8();
}

QString FrameClipboardText(const LineValues &values)
{
    QString text;
    for (int i = 0; i < LinePixels; ++i)
        text += QString::number(i) + '\t' + NumberText(values[i]) + '\n';
    return text;
}

std::optional<LineValues> ReadFrameCsv(const QByteArray &csv, QString &why)
{
    QList<QByteArray> lines = csv.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    int next = 0;
    while (next < lines.size() && lines[next].startsWith('#'))
        ++next;
    if (next >= lines.size() || lines[next].trimmed() != "pixel,count") {
        why = "it has no \"pixel,count\" line: it is not a frame saved by linescope";
        return std::nullopt;
    }
    ++next;
    if (lines.size() - next != LinePixels) {
        why = QString("it holds %1 pixels, not %2").arg(lines.size() - next).arg(LinePixels);
        return std::nullopt;
    }
    LineValues values{};
    for (int i = 0; i < LinePixels; ++i, ++next) {
        const QList<QByteArray> fields = lines[next].trimmed().split(',');
        bool pixelOk = false, valueOk = false;
        const int pixel = fields.value(0).toInt(&pixelOk);
        // QByteArray reads numbers in the C locale, whatever the user's.
        const double value = fields.value(1).toDouble(&valueOk);
        if (fields.size() != 2 || !pixelOk || pixel != i || !valueOk || !std::isfinite(value) || value < 0 || value > 255) {
            why = QString("line %1 is not \"%2,count\" with a count of 0 to 255").arg(next + 1).arg(i);
            return std::nullopt;
        }
        values[i] = value;
    }
    return values;
}
