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
    uint64_t count;
    double mean;
    double variance;
    double min;
    double max;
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
    m_fullCount = 0;
    m_fullFrom = 0;
    std::fill(m_binNumber.begin(), m_binNumber.end(), -1);
    m_openBin = -1;
}

int TrendHistory::Physical(int64_t index) const
{
    return int((m_fullHead + index) % FullRateLines);
}

int TrendHistory::Slot(int64_t bin) const
{
    return int(bin % Bins);
}

int64_t TrendHistory::NewestMicros() const
{
    return Empty() ? 0 : m_micros[Physical(m_fullCount - 1)];
}

// The hour up to the open bin. Bins in it that no line fell in are not
// kept: their slots name a bin over an hour old, or none.
int64_t TrendHistory::OldestKeptBin() const
{
    return std::max<int64_t>(0, m_openBin - Bins + 1);
}

bool TrendHistory::BinKept(int64_t bin) const
{
    return m_binNumber[Slot(bin)] == bin;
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
    const int at = Physical(m_fullCount++);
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
    const int slot = Slot(bin);
    m_binNumber[slot] = bin;
    m_binLines[slot] = 0;
    for (BinColumns &bins : m_bins)
        bins.count[slot] = 0;
    m_running.fill(Running{});
    m_openBin = bin;
}

void TrendHistory::AddToBin(uint64_t line, const LineMeasures &measures)
{
    const int slot = Slot(m_openBin);
    if (m_binLines[slot]++ == 0)
        m_binFirstLine[slot] = line;
    m_binLastLine[slot] = line;
    for (int m = 0; m < MeasureCount; ++m) {
        const double value = measures.values[m];
        if (IsNone(value))
            continue;
        Running &running = m_running[m];
        ++running.count;
        const double delta = value - running.mean;
        running.mean += delta / running.count;
        running.m2 += delta * (value - running.mean);

        BinColumns &bins = m_bins[m];
        const bool first = running.count == 1;
        bins.min[slot] = first ? float(value) : std::min(bins.min[slot], float(value));
        bins.max[slot] = first ? float(value) : std::max(bins.max[slot], float(value));
        bins.mean[slot] = float(running.mean);
        bins.variance[slot] = float(running.m2 / running.count);
        // Far beyond any camera's rate (6.5 million lines a second).
        bins.count[slot] = uint16_t(std::min<uint64_t>(running.count, std::numeric_limits<uint16_t>::max()));
    }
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
    const BinColumns &bins = m_bins[m];
    const int64_t firstBin = std::max((start + 1) / BinMicros, OldestKeptBin());
    const int64_t lastBin = std::min(span.end, m_fullFrom - 1) / BinMicros;
    for (int64_t bin = firstBin; m_fullFrom > 0 && bin <= lastBin; ++bin) {
        const int slot = Slot(bin);
        if (!BinKept(bin) || bins.count[slot] == 0)
            continue;
        const int64_t middle = std::clamp(bin * BinMicros + BinMicros / 2, start + 1, span.end);
        visit(Item{middle, bins.count[slot], bins.mean[slot], bins.variance[slot], bins.min[slot], bins.max[slot],
                   m_binFirstLine[slot], m_binLastLine[slot]});
    }
    const std::vector<float> &values = m_values[m];
    for (int64_t i = FirstFullRateAt(std::max(start + 1, m_fullFrom)); i < m_fullCount; ++i) {
        const int at = Physical(i);
        if (m_micros[at] > span.end)
            break;
        const double value = values[at];
        if (!IsNone(value))
            visit(Item{m_micros[at], 1, value, 0, value, value, m_lines[at], m_lines[at]});
    }
}

void TrendHistory::Bands(Span span, Measure measure, std::span<Band> columns) const
{
    std::fill(columns.begin(), columns.end(), Band{});
    if (columns.empty())
        return;
    const int64_t start = span.end - span.length;
    const int64_t count = int64_t(columns.size());
    Visit(span, measure, [&](const Item &item) {
        Band &band = columns[(item.micros - start - 1) * count / span.length];
        const bool first = band.count == 0;
        band.min = first ? item.min : std::min(band.min, item.min);
        band.max = first ? item.max : std::max(band.max, item.max);
        if (first)
            band.firstLine = item.firstLine;
        band.lastLine = item.lastLine;
        band.count += item.count;
    });
}

// The parallel form of the running mean and variance: groups of lines
// merge without their single values.
SpanStatistics TrendHistory::Statistics(Span span, Measure measure) const
{
    SpanStatistics statistics;
    double mean = 0, m2 = 0;
    Visit(span, measure, [&](const Item &item) {
        const bool first = statistics.count == 0;
        statistics.min = first ? item.min : std::min(statistics.min, item.min);
        statistics.max = first ? item.max : std::max(statistics.max, item.max);
        const double before = double(statistics.count), added = double(item.count);
        const double total = before + added;
        const double delta = item.mean - mean;
        mean += delta * added / total;
        m2 += item.variance * added + delta * delta * before * added / total;
        statistics.count += item.count;
    });
    if (statistics.count > 0) {
        statistics.mean = mean;
        statistics.sigma = std::sqrt(m2 / double(statistics.count));
    }
    return statistics;
}

void TrendHistory::Rows(const std::function<void(const TrendRow &)> &row) const
{
    if (Empty())
        return;
    for (int64_t bin = OldestKeptBin(); bin * BinMicros < m_fullFrom; ++bin) {
        const int slot = Slot(bin);
        if (!BinKept(bin) || m_binLines[slot] == 0)
            continue;
        TrendRow kept{m_binFirstLine[slot], bin * BinMicros, m_binLines[slot]};
        for (int m = 0; m < MeasureCount; ++m) {
            const BinColumns &bins = m_bins[m];
            const bool any = bins.count[slot] > 0;
            const float none = float(None);
            kept.mean[m] = any ? bins.mean[slot] : none;
            kept.min[m] = any ? bins.min[slot] : none;
            kept.max[m] = any ? bins.max[slot] : none;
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
