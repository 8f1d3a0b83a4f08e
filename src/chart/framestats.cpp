#include "chart/framestats.h"

#include <algorithm>
#include <cmath>

void RunningAverage::Restart(int length)
{
    m_length = std::clamp(length, 0, MaxLength);
    m_count = 0;
    m_oldest = 0;
    m_sums.fill(0);
    // Empty slots hold zeros, so that taking a slot's counts out of the sums
    // needs no test of whether it was ever filled.
    for (RawFrame &slot : m_frames)
        slot.fill(0);
}

// The oldest frame's slot takes the new one: its counts leave the sums as
// the new counts come in. Unsigned arithmetic wraps, so the difference may
// be negative on the way; the sums themselves never are. Straight loops
// without a test in them, which the compiler turns into vector code: this
// runs for every frame the camera sends.
void RunningAverage::Add(const uint8_t *frame)
{
    if (m_length == 0)
        return;
    RawFrame &slot = m_frames[m_oldest];
    for (int i = 0; i < LinePixels; ++i)
        m_sums[i] += uint32_t(frame[i]) - uint32_t(slot[i]);
    std::copy(frame, frame + LinePixels, slot.begin());
    if (m_count < m_length)
        ++m_count;
    if (++m_oldest == m_length)
        m_oldest = 0;
}

void RunningAverage::Mean(LineValues &out) const
{
    for (int i = 0; i < LinePixels; ++i)
        out[i] = m_count ? double(m_sums[i]) / m_count : 0.0;
}

void DarkAccumulator::Start(int frames)
{
    m_target = std::max(frames, 0);
    m_count = 0;
    m_sums.fill(0);
}

bool DarkAccumulator::Add(const uint8_t *frame)
{
    if (!Taking())
        return false;
    for (int i = 0; i < LinePixels; ++i)
        m_sums[i] += frame[i];
    return ++m_count == m_target;
}

void DarkAccumulator::Mean(LineValues &out) const
{
    for (int i = 0; i < LinePixels; ++i)
        out[i] = m_count ? double(m_sums[i]) / m_count : 0.0;
}

void SubtractDark(LineValues &values, const LineValues &dark)
{
    for (int i = 0; i < LinePixels; ++i)
        values[i] = std::max(0.0, values[i] - dark[i]);
}

LineFigures FiguresOf(const LineValues &shown, const RawFrame &raw)
{
    LineFigures figures;
    figures.min = figures.max = shown[0];
    double sum = 0;
    for (int i = 0; i < LinePixels; ++i) {
        figures.min = std::min(figures.min, shown[i]);
        // Strictly greater: the first pixel at the maximum keeps it.
        if (shown[i] > figures.max) {
            figures.max = shown[i];
            figures.maxPixel = i;
        }
        sum += shown[i];
    }
    figures.mean = sum / LinePixels;
    figures.saturated = int(std::count(raw.begin(), raw.end(), Saturated));
    return figures;
}

namespace {

// One decimal where the value is a mean or a difference of means; a single
// frame's count is a whole number and shows as one. Always a point, never
// the locale's comma.
QString ValueText(double value, bool whole)
{
    return whole ? QString::number(qRound(value)) : QString::number(value, 'f', 1);
}

} // namespace

QString ReadoutText(int pixel, double value, int averagedOver, bool darkSubtracted, bool flatFielded)
{
    QStringList notes;
    if (averagedOver > 0)
        notes << QString("average of %1").arg(averagedOver);
    if (flatFielded)
        notes << "flat field";
    else if (darkSubtracted)
        notes << "dark subtracted";
    QString text = QString("pixel %1: %2").arg(pixel).arg(ValueText(value, notes.isEmpty()));
    if (!notes.isEmpty())
        text += " (" + notes.join(", ") + ")";
    return text;
}

QString ReferenceReadoutText(double value, double reference, bool wholeCount)
{
    const bool whole = wholeCount && reference == std::round(reference);
    const double difference = value - reference;
    const QString sign = difference > 0 ? "+" : "";
    return QString("reference %1, difference %2%3").arg(ValueText(reference, whole), sign, ValueText(difference, whole));
}

QString FiguresText(const LineFigures &figures, bool wholeCounts)
{
    return QString("min %1\nmax %2 at pixel %3\nmean %4\nsaturated %5")
        .arg(ValueText(figures.min, wholeCounts))
        .arg(ValueText(figures.max, wholeCounts))
        .arg(figures.maxPixel)
        .arg(ValueText(figures.mean, false))
        .arg(figures.saturated);
}
