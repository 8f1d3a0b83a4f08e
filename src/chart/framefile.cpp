#include "chart/framefile.h"

#include "core/texts.h"

#include <QList>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// A whole count as one, a mean with the digits that bring it back exactly,
// never with an exponent (a mean of a dark-subtracted frame can be a few
// millionths): QString::number never takes the locale's decimal comma.
QString NumberText(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

bool IsDigits(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count as NumberText writes it: no sign, no exponent, no spaces.
bool IsCountText(const QByteArray &text)
{
    const qsizetype point = text.indexOf('.');
    return point < 0 ? IsDigits(text) : IsDigits(text.left(point)) && IsDigits(text.mid(point + 1));
}

// The lines without their ends, whichever system wrote them, and without
// a UTF-8 byte order mark that an editor may have put in front.
QList<QByteArray> LinesOf(const QByteArray &text)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    QList<QByteArray> lines = (text.startsWith(bom) ? text.mid(bom.size()) : text).split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

QString AverageText(int frames)
{
    return frames > 0 ? QString("%1 frames").arg(frames) : QString("off");
}

const QByteArray FactMark = "# ";
const QByteArray DarkName = "dark frame: ";
constexpr char NotSubtracted[] = "not subtracted";

QString DarkText(const FrameFacts &facts)
{
    if (!facts.darkSubtracted)
        return NotSubtracted;
    return facts.darkOfOtherSettings ? "subtracted, taken at other settings" : "subtracted";
}

} // namespace

QStringList FrameFactLines(const FrameFacts &facts)
{
    QStringList lines{"taken: " + TimeText(facts.taken)};
    for (const auto &[name, value] : CameraFacts(facts.settings, facts.mode))
        lines << name + ": " + value;
    lines << "average: " + AverageText(facts.averagedOver)
          << DarkName + DarkText(facts)
          << "frame rate: " + QString::number(facts.frameRate) + " frames/s";
    return lines;
}

QByteArray FrameCsv(const FrameFacts &facts, const LineValues &values)
{
    QStringList lines{"# linescope frame"};
    for (const QString &fact : FrameFactLines(facts))
        lines << FactMark + fact;
    lines << "pixel,count";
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
    // The C library's number readers stop at a NUL and take what came
    // before it, so a cut field would pass for a whole one.
    if (const qsizetype nul = csv.indexOf('\0'); nul >= 0) {
        why = QString("line %1 holds a NUL byte: it is not a frame saved by linescope").arg(csv.left(nul).count('\n') + 1);
        return std::nullopt;
    }
    QList<QByteArray> lines = LinesOf(csv);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    int next = 0;
    while (next < lines.size() && lines[next].startsWith('#'))
        ++next;
    if (next >= lines.size() || lines[next] != "pixel,count") {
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
        const QList<QByteArray> fields = lines[next].split(',');
        bool valueOk = false;
        // QByteArray reads numbers in the C locale, whatever the user's.
        const double value = fields.value(1).toDouble(&valueOk);
        if (fields.size() != 2 || fields[0] != QByteArray::number(i) || !IsCountText(fields[1]) || !valueOk || value > 255) {
            why = QString("line %1 is not \"%2,count\" with a count of 0 to 255 in digits, a point before those of a mean")
                      .arg(next + 1)
                      .arg(i);
            return std::nullopt;
        }
        values[i] = value;
    }
    return values;
}

std::optional<bool> DarkSubtractedIn(const QByteArray &csv)
{
    for (const QByteArray &line : LinesOf(csv)) {
        if (!line.startsWith('#'))
            break;
        if (line.startsWith(FactMark + DarkName))
            return !line.mid(FactMark.size() + DarkName.size()).startsWith(NotSubtracted);
    }
    return std::nullopt;
}
