#include "core/trendhistory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {

// A line or a kept 10 ms as a span's query sees it: how many lines had the
// measure, and their figures.
struct TrendHistory::Item
{
    int64_t micros;
    BinFigures figures;
    uint64_t firstLine;
    uint64_t lastLine;
};

namespace {

// A line stands for itself: its least and greatest are its value.
TrendRow SingleLine(uint64_t line, int64_t micros, auto valueOf)
{
    TrendRow row{line, micros, 1};
    for (int m = 0; m < MeasureCount; ++m)
        row.mean[m] = row.min[m] = row.max[m] = float(valueOf(m));
    return row;
}

} // namespace

std::size_t TrendHistory::Bytes()
{
    using H = TrendHistory;
    const std::size_t perLine = sizeof(decltype(H::m_lines)::value_type) + sizeof(decltype(H::m_micros)::value_type) +
                                MeasureCount * sizeof(float);
    const std::size_t perMeasureBin = 4 * sizeof(float) + sizeof(uint16_t);
    const std::size_t perBin = sizeof(decltype(H::m_binNumber)::value_type) +
                               sizeof(decltype(H::m_binFirstLine)::value_type) * 2 +
                               sizeof(decltype(H::m_binLines)::value_type) + MeasureCount * perMeasureBin;
    return sizeof(TrendHistory) + FullRateLines * perLine + std::size_t(Bins) * perBin;
}

TrendHistory::TrendHistory()
    : m_lines(FullRateLines), m_micros(FullRateLines), m_binNumber(Bins), m_binFirstLine(Bins), m_binLastLine(Bins),
      m_binLines(Bins)
{
    for (auto &values : m_values)
        values.resize(FullRateLines);
    for (BinColumns &bins : m_bins) {
        for (auto *column : {&bins.min, &bins.max, &bins.mean, &bins.variance})
            column->resize(Bins);
        bins.count.resize(Bins);
    }
    Clear();
}

void TrendHistory::Clear()
{
    m_fullHead = 0;
    m_fullTail = 0;
    m_fullCount = 0;
    m_fullFrom = 0;
    std::fill(m_binNumber.begin(), m_binNumber.end(), -1);
    m_openBin = -1;
}

// Without a division: the index is below FullRateLines.
int TrendHistory::Physical(int64_t index) const
{
    const int64_t at = m_fullHead + index;
    return int(at < FullRateLines ? at : at - FullRateLines);
}

int TrendHistory::Slot(int64_t bin) const
{
    return int(bin % Bins);
}

int64_t TrendHistory::NewestMicros() const
{
    return Empty() ? 0 : m_micros[m_fullTail > 0 ? m_fullTail - 1 : FullRateLines - 1];
}

// The hour up to the open bin. Bins in it that no line fell in are not
// kept: their slots name a bin over an hour old, or none.
int64_t TrendHistory::OldestKeptBin() const
{
    return std::max<int64_t>(0, m_openBin - Bins + 1);
}

bool TrendHistory::BinKept(int64_t bin, int slot) const
{
    return m_binNumber[slot] == bin;
}

// The walks over the bins step from slot to slot without a division.
int TrendHistory::NextSlot(int slot)
{
    return slot + 1 < Bins ? slot + 1 : 0;
}

bool TrendHistory::Add(uint64_t line, int64_t micros, const LineMeasures &measures)
{
    if (micros < 0 || (!Empty() && micros < NewestMicros()))
        return false;
    if (m_fullCount == FullRateLines) {
        // The rest of the forgotten line's 10 ms is read from its bin, so
        // that no line counts twice and none is missed.
        m_fullFrom = std::max(m_fullFrom, (m_micros[m_fullHead] / BinMicros + 1) * BinMicros);
        m_fullHead = Physical(1);
        --m_fullCount;
    }
    const int at = m_fullTail;
    m_fullTail = m_fullTail + 1 < FullRateLines ? m_fullTail + 1 : 0;
    ++m_fullCount;
    m_lines[at] = line;
    m_micros[at] = micros;
    for (int m = 0; m < MeasureCount; ++m)
        m_values[m][at] = float(measures.values[m]);

    const int64_t bin = micros / BinMicros;
    if (bin != m_openBin)
        StartBin(bin);
    AddToBin(line, measures);
    return true;
}

void TrendHistory::StartBin(int64_t bin)
{
    if (m_openBin >= 0)
        CloseBin();
    m_openBin = bin;
    m_openSlot = Slot(bin);
    m_binNumber[m_openSlot] = bin;
    m_binLines[m_openSlot] = 0;
    m_running.fill(Running{});
}

// The open bin's figures go to its columns once, when the next one opens.
void TrendHistory::CloseBin()
{
    for (int m = 0; m < MeasureCount; ++m) {
        const BinFigures figures = Figures(m_running[m]);
        BinColumns &bins = m_bins[m];
        bins.min[m_openSlot] = float(figures.min);
        bins.max[m_openSlot] = float(figures.max);
        bins.mean[m_openSlot] = float(figures.mean);
        bins.variance[m_openSlot] = float(figures.variance);
        // Far beyond any camera's rate (6.5 million lines a second).
        bins.count[m_openSlot] = uint16_t(std::min<uint64_t>(figures.count, std::numeric_limits<uint16_t>::max()));
    }
}

void TrendHistory::AddToBin(uint64_t line, const LineMeasures &measures)
{
    if (m_binLines[m_openSlot]++ == 0)
        m_binFirstLine[m_openSlot] = line;
    m_binLastLine[m_openSlot] = line;
    for (int m = 0; m < MeasureCount; ++m) {
        const double value = measures.values[m];
        if (IsNone(value))
            continue;
        Running &running = m_running[m];
        if (running.count++ == 0)
            running.shift = running.min = running.max = value;
        const double deviation = value - running.shift;
        running.sum += deviation;
        running.squares += deviation * deviation;
        running.min = std::min(running.min, value);
        running.max = std::max(running.max, value);
    }
}

TrendHistory::BinFigures TrendHistory::Figures(const Running &running)
{
    if (running.count == 0)
        return {};
    const double n = double(running.count), offset = running.sum / n;
    return {running.count, running.shift + offset, std::max(running.squares / n - offset * offset, 0.0), running.min,
            running.max};
}

TrendHistory::BinFigures TrendHistory::Figures(int64_t bin, int slot, int measure) const
{
    if (bin == m_openBin)
        return Figures(m_running[measure]);
    const BinColumns &bins = m_bins[measure];
    return {bins.count[slot], bins.mean[slot], bins.variance[slot], bins.min[slot], bins.max[slot]};
}

int64_t TrendHistory::FirstFullRateAt(int64_t micros) const
{
    int64_t low = 0, high = m_fullCount;
    while (low < high) {
        const int64_t middle = (low + high) / 2;
        if (m_micros[Physical(middle)] < micros)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The kept 10 ms of the span before FullRateFrom(), then its lines from
// there on, oldest first. A 10 ms is placed at its middle, within the span.
template <typename Visitor>
void TrendHistory::Visit(Span span, Measure measure, Visitor &&visit) const
{
    if (Empty() || span.length <= 0)
        return;
    const int64_t start = span.end - span.length;
    const int m = int(measure);
    const int64_t firstBin = std::max((start + 1) / BinMicros, OldestKeptBin());
    const int64_t lastBin = std::min(span.end, m_fullFrom - 1) / BinMicros;
    int slot = Slot(firstBin);
    for (int64_t bin = firstBin; m_fullFrom > 0 && bin <= lastBin; ++bin, slot = NextSlot(slot)) {
        if (!BinKept(bin, slot))
            continue;
        const BinFigures figures = Figures(bin, slot, m);
        if (figures.count == 0)
            continue;
        const int64_t middle = std::clamp(bin * BinMicros + BinMicros / 2, start + 1, span.end);
        visit(Item{middle, figures, m_binFirstLine[slot], m_binLastLine[slot]});
    }
    const std::vector<float> &values = m_values[m];
    for (int64_t i = FirstFullRateAt(std::max(start + 1, m_fullFrom)); i < m_fullCount; ++i) {
        const int at = Physical(i);
        if (m_micros[at] > span.end)
            break;
        const double value = values[at];
        if (!IsNone(value))
            visit(Item{m_micros[at], {1, value, 0, value, value}, m_lines[at], m_lines[at]});
    }
}

// The columns are cut where (micros - start - 1) * columns / length steps
// up; the items come in order of time, so that a division per column
// finds each one's column in place of one per line.
void TrendHistory::Bands(Span span, Measure measure, std::span<Band> columns) const
{
    std::fill(columns.begin(), columns.end(), Band{});
    if (columns.empty())
        return;
    const int64_t start = span.end - span.length;
    const int64_t count = int64_t(columns.size());
    const auto lastMicrosOf = [&](int64_t column) { return start + ((column + 1) * span.length + count - 1) / count; };
    int64_t column = 0, columnEnd = lastMicrosOf(0);
    Visit(span, measure, [&](const Item &item) {
        while (item.micros > columnEnd)
            columnEnd = lastMicrosOf(++column);
        Band &band = columns[column];
        const bool first = band.count == 0;
        band.min = first ? item.figures.min : std::min(band.min, item.figures.min);
        band.max = first ? item.figures.max : std::max(band.max, item.figures.max);
        if (first)
            band.firstLine = item.firstLine;
        band.lastLine = item.lastLine;
        band.count += item.figures.count;
    });
}

// Sums of deviations from the first group's mean, which stays near the
// span's: the groups merge without their single values, and without the
// cancellation of squares of large means.
SpanStatistics TrendHistory::Statistics(Span span, Measure measure) const
{
    SpanStatistics statistics;
    double shift = 0, sum = 0, squares = 0;
    Visit(span, measure, [&](const Item &item) {
        const BinFigures &figures = item.figures;
        const bool first = statistics.count == 0;
        if (first)
            shift = figures.mean;
        statistics.min = first ? figures.min : std::min(statistics.min, figures.min);
        statistics.max = first ? figures.max : std::max(statistics.max, figures.max);
        const double n = double(figures.count), deviation = figures.mean - shift;
        sum += n * deviation;
        squares += n * (figures.variance + deviation * deviation);
        statistics.count += figures.count;
    });
    if (statistics.count > 0) {
        const double n = double(statistics.count), offset = sum / n;
        statistics.mean = shift + offset;
        statistics.sigma = std::sqrt(std::max(squares / n - offset * offset, 0.0));
    }
    return statistics;
}

void TrendHistory::Rows(const std::function<void(const TrendRow &)> &row) const
{
    if (Empty())
        return;
    int slot = Slot(OldestKeptBin());
    for (int64_t bin = OldestKeptBin(); bin * BinMicros < m_fullFrom; ++bin, slot = NextSlot(slot)) {
        if (!BinKept(bin, slot) || m_binLines[slot] == 0)
            continue;
        TrendRow kept{m_binFirstLine[slot], bin * BinMicros, m_binLines[slot]};
        for (int m = 0; m < MeasureCount; ++m) {
            const BinFigures figures = Figures(bin, slot, m);
            const bool any = figures.count > 0;
            kept.mean[m] = float(any ? figures.mean : None);
            kept.min[m] = float(any ? figures.min : None);
            kept.max[m] = float(any ? figures.max : None);
        }
        row(kept);
    }
    for (int64_t i = FirstFullRateAt(m_fullFrom); i < m_fullCount; ++i) {
        const int at = Physical(i);
        row(SingleLine(m_lines[at], m_micros[at], [&](int m) { return m_values[m][at]; }));
    }
}

std::string CsvHeader()
{
    std::string header = "line,micros,lines";
    for (int m = 0; m < MeasureCount; ++m) {
        const std::string name = MeasureName(Measure(m));
        header += "," + name + "," + name + "_min," + name + "_max";
    }
    return header + "\n";
}

namespace {

// The shortest text that reads back as the same float; never a comma.
void AppendNumber(std::string &text, float value)
{
    if (IsNone(value))
        return;
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void AppendInteger(std::string &text, uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

} // namespace

void AppendCsvRow(std::string &text, const TrendRow &row)
{
    AppendInteger(text, row.line);
    text += ',';
    AppendInteger(text, uint64_t(row.micros));
    text += ',';
    AppendInteger(text, row.lines);
    for (int m = 0; m < MeasureCount; ++m)
        for (float value : {row.mean[m], row.min[m], row.max[m]}) {
            text += ',';
            AppendNumber(text, value);
        }
    text += '\n';
}

TrendRow RowOfLine(uint64_t line, int64_t micros, const LineMeasures &measures)
{
    return SingleLine(line, micros, [&](int m) { return measures.values[m]; });
}

} // namespace core
