#include "chart/framefile.h"

#include "core/texts.h"

#include <QList>
#include <QLocale>
#include <QRegularExpression>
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
    QString text = facts.darkOfOtherSettings ? "subtracted, taken at other settings" : "subtracted";
    if (facts.flatField)
        text += facts.flatOfOtherSettings ? ", flat field taken at other settings" : ", flat field";
    return text;
}

// The pixel rows under the header line, each split at its commas, and the
// "#" lines before it; on failure, why, saying it is no such file of
// linescope's.
struct Table
{
    QList<QByteArray> notes;
    QList<QList<QByteArray>> rows;
    int firstRowLine = 0; // counted from 1, as an editor shows it
};

std::optional<Table> ReadTable(const QByteArray &csv, const QByteArray &header, const QString &kind, QString &why)
{
    const QString notOurs = QString("it is not %1 saved by linescope").arg(kind);
    // The C library's number readers stop at a NUL and take what came
    // before it, so a cut field would pass for a whole one.
    if (const qsizetype nul = csv.indexOf('\0'); nul >= 0) {
        why = QString("line %1 holds a NUL byte: %2").arg(csv.left(nul).count('\n') + 1).arg(notOurs);
        return std::nullopt;
    }
    QList<QByteArray> lines = LinesOf(csv);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    Table table;
    int next = 0;
    while (next < lines.size() && lines[next].startsWith('#'))
        table.notes << lines[next++];
    if (next >= lines.size() || lines[next] != header) {
        why = QString("it has no \"%1\" line: %2").arg(QString::fromUtf8(header), notOurs);
        return std::nullopt;
    }
    ++next;
    if (lines.size() - next != LinePixels) {
        why = QString("it holds %1 pixels, not %2").arg(lines.size() - next).arg(LinePixels);
        return std::nullopt;
    }
    table.firstRowLine = next + 1;
    for (; next < lines.size(); ++next)
        table.rows << lines[next].split(',');
    return table;
}

// A count of 0 to 255 as NumberText writes it.
std::optional<double> CountOf(const QByteArray &text)
{
    bool ok = false;
    // QByteArray reads numbers in the C locale, whatever the user's.
    const double value = text.toDouble(&ok);
    if (!IsCountText(text) || !ok || value > 255)
        return std::nullopt;
    return value;
}

// The value of the "# name: value" line of a saved file's notes.
std::optional<QByteArray> NoteValue(const QList<QByteArray> &notes, const QByteArray &name)
{
    const QByteArray start = "# " + name + ": ";
    for (const QByteArray &note : notes)
        if (note.startsWith(start))
            return note.mid(start.size());
    return std::nullopt;
}

// The settings as CameraFacts wrote them; false where a fact is missing or
// is not as written.
bool ReadSettings(const QList<QByteArray> &notes, CalibrationFacts &facts, QString &why)
{
    const auto fact = [&](const QByteArray &name, const QRegularExpression &known, auto take) {
        const std::optional<QByteArray> value = NoteValue(notes, name);
        if (!value) {
            why = QString("it has no \"# %1:\" line: it is not a calibration saved by linescope").arg(QString::fromUtf8(name));
            return false;
        }
        if (*value == "unknown")
            return true;
        const QRegularExpressionMatch match = known.match(QString::fromUtf8(*value));
        if (!match.hasMatch()) {
            why = QString("its \"# %1:\" line is not as linescope writes it").arg(QString::fromUtf8(name));
            return false;
        }
        take(match.captured(1));
        return true;
    };
    CameraSettings &settings = facts.settings;
    return fact("camera", QRegularExpression("^(.+)$"), [&](const QString &v) { settings.Camera.Product = v; })
           && fact("serial", QRegularExpression("^(.+)$"), [&](const QString &v) { settings.Camera.Serial = v; })
           && fact("integration time", QRegularExpression("^(\\d{1,7}) us$"),
                   [&](const QString &v) { settings.IntegrationTime = v.toUInt(); })
           && fact("gain", QRegularExpression("^step (\\d{1,2}) \\(.*\\)$"),
                   [&](const QString &v) { settings.GainStep = uint8_t(v.toUInt()); })
           && fact("offset", QRegularExpression("^(-?\\d{1,3})$"), [&](const QString &v) { settings.Offset = v.toInt(); })
           && fact("mode", QRegularExpression("^(.+)$"), [&](const QString &v) { facts.mode = v; });
}

// The gains a saved calibration's dark and flat give: the flat's mean is
// all that is kept of it, so only its levels are judged again.
bool CheckGains(CalibrationFacts &facts, QString &why)
{
    FlatFrame flat;
    flat.mean = facts.flat;
    for (int i = 0; i < LinePixels; ++i)
        flat.reachedSaturation[i] = facts.flat[i] >= Saturated;
    const FlatVerdict verdict = JudgeFlat(flat, facts.dark);
    if (!verdict.faults.isEmpty()) {
        why = FlatRefusalText(verdict.faults);
        return false;
    }
    for (int i = 0; i < LinePixels; ++i) {
        if (std::abs(facts.gains[i] - verdict.gains[i]) > 1e-9 * verdict.gains[i]) {
            why = QString("the gain of pixel %1 is not the one its dark and flat give (%2)").arg(i).arg(NumberText(verdict.gains[i]));
            return false;
        }
    }
    facts.gains = verdict.gains;
    return true;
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
    const std::optional<Table> table = ReadTable(csv, "pixel,count", "a frame", why);
    if (!table)
        return std::nullopt;
    LineValues values{};
    for (int i = 0; i < LinePixels; ++i) {
        const QList<QByteArray> &fields = table->rows[i];
        const std::optional<double> count = CountOf(fields.value(1));
        if (fields.size() != 2 || fields[0] != QByteArray::number(i) || !count) {
            why = QString("line %1 is not \"%2,count\" with a count of 0 to 255 in digits, a point before those of a mean")
                      .arg(table->firstRowLine + i)
                      .arg(i);
            return std::nullopt;
        }
        values[i] = *count;
    }
    return values;
}

QByteArray CalibrationCsv(const CalibrationFacts &facts)
{
    QStringList lines{"# linescope calibration", "# taken: " + TimeText(facts.taken)};
    for (const auto &[name, value] : CameraFacts(facts.settings, facts.mode))
        lines << "# " + name + ": " + value;
    lines << "# flat frames: " + QString::number(facts.flatFrames)
          << "# corrected count: (count - dark) x gain, the gain being the line's mean of (flat - dark) over the pixel's"
          << "pixel,dark,flat,gain";
    for (int i = 0; i < LinePixels; ++i)
        lines << QString::number(i) + ',' + NumberText(facts.dark[i]) + ',' + NumberText(facts.flat[i]) + ','
                     + NumberText(facts.gains[i]);
    return (lines.join('\n') + '\n').toUtf8();
}

std::optional<CalibrationFacts> ReadCalibrationCsv(const QByteArray &csv, QString &why)
{
    const std::optional<Table> table = ReadTable(csv, "pixel,dark,flat,gain", "a calibration", why);
    CalibrationFacts facts;
    if (!table || !ReadSettings(table->notes, facts, why))
        return std::nullopt;
    // Told, not relied on: a file without them still calibrates.
    facts.taken = QDateTime::fromString(QString::fromUtf8(NoteValue(table->notes, "taken").value_or("")), Qt::ISODateWithMs);
    facts.flatFrames = NoteValue(table->notes, "flat frames").value_or("0").toInt();
    for (int i = 0; i < LinePixels; ++i) {
        const QList<QByteArray> &fields = table->rows[i];
        const std::optional<double> dark = CountOf(fields.value(1));
        const std::optional<double> flat = CountOf(fields.value(2));
        // A gain is no count, but is written as one: digits and a point.
        bool gainOk = false;
        const double gain = fields.value(3).toDouble(&gainOk);
        if (fields.size() != 4 || fields[0] != QByteArray::number(i) || !dark || !flat || !IsCountText(fields.value(3)) || !gainOk) {
            why = QString("line %1 is not \"%2,dark,flat,gain\" with dark and flat of 0 to 255 and a gain, in digits")
                      .arg(table->firstRowLine + i)
                      .arg(i);
            return std::nullopt;
        }
        facts.dark[i] = *dark;
        facts.flat[i] = *flat;
        facts.gains[i] = gain;
    }
    if (!CheckGains(facts, why))
        return std::nullopt;
    return facts;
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
