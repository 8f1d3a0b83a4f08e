#include "core/trendhistory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {

namespace {

// A line stands for itself: its least and greatest are its value.
TrendRow SingleLine(uint64_t line, int64_t micros, auto valueOf)
{
    TrendRow row{line, micros, 1};
    for (int m = 0; m < MeasureCount; ++m)
        row.mean[m] = row.min[m] = row.max[m] = float(valueOf(m));
    return row;
}

// Rounds down for a positive divisor, where / rounds toward zero: -3000 by 10 000 gives 0 - 1 =
// -1. Bands depends on it: a first column ending at 2000 must not take bin 0, whose middle is
// 5000.
int64_t FloorDivide(int64_t value, int64_t by)
{
    return value / by - (value % by < 0 ? 1 : 0);
}

} // namespace

std::size_t TrendHistory::Bytes()
{
    using H = TrendHistory;
    const std::size_t perLine = sizeof(decltype(H::m_lines)::value_type) + sizeof(decltype(H::m_micros)::value_type) +
                                MeasureCount * sizeof(float);
    const std::size_t perBin = sizeof(decltype(H::m_binNumber)::value_type) +
                               sizeof(decltype(H::m_binFirstLine)::value_type) * 2 +
                               sizeof(decltype(H::m_binLines)::value_type) +
                               MeasureCount * (4 * sizeof(float) + sizeof(uint16_t));
    const std::size_t perSecond = sizeof(decltype(H::m_secondNumber)::value_type) +
                                  sizeof(decltype(H::m_secondFirstLine)::value_type) * 2 +
                                  MeasureCount * (4 * sizeof(float) + sizeof(uint32_t));
    return sizeof(TrendHistory) + FullRateLines * perLine + std::size_t(Bins) * perBin +
           std::size_t(SecondSlots) * perSecond;
}

void TrendHistory::Merger::Add(const Figures &figures)
{
    if (figures.count == 0)
        return;
    // The first group fixes the shift. Groups of 2 lines with mean 10, variance 0 and 2 lines with
    // mean 14, variance 1 give m_shift 10, m_sum 8 and m_squares 2 * (1 + 16) = 34; Result then
    // has mean 10 + 2 = 12 and variance 34 / 4 - 4 = 4.5.
    const bool first = m_count == 0;
    if (first)
        m_shift = figures.mean;
    m_min = first ? figures.min : std::min(m_min, figures.min);
    m_max = first ? figures.max : std::max(m_max, figures.max);
    const double n = double(figures.count), deviation = figures.mean - m_shift;
    m_sum += n * deviation;
    m_squares += n * (figures.variance + deviation * deviation);
    m_count += figures.count;
}

TrendHistory::Figures TrendHistory::Merger::Result() const
{
    if (m_count == 0)
        return {};
    const double n = double(m_count), offset = m_sum / n;
    // Rounding can take a variance near zero just below it; the floor at 0 keeps the square root
    // in Statistics a number.
    return {m_count, m_shift + offset, std::max(m_squares / n - offset * offset, 0.0), m_min, m_max};
}

template <typename Count>
void TrendHistory::Columns<Count>::Resize(int slotCount)
{
    for (auto *column : {&min, &max, &mean, &variance})
        column->resize(slotCount);
    count.resize(slotCount);
}

template <typename Count>
void TrendHistory::Columns<Count>::Store(int slot, const Figures &figures)
{
    min[slot] = float(figures.min);
    max[slot] = float(figures.max);
    mean[slot] = float(figures.mean);
    variance[slot] = float(figures.variance);
    // Held at the type's greatest value: 65 536 lines in a uint16_t would wrap to 0, and the bin
    // would be passed over as having no lines.
    count[slot] = Count(std::min<uint64_t>(figures.count, std::numeric_limits<Count>::max()));
}

template <typename Count>
TrendHistory::Figures TrendHistory::Columns<Count>::At(int slot) const
{
    return {count[slot], mean[slot], variance[slot], min[slot], max[slot]};
}

TrendHistory::TrendHistory()
    : m_lines(FullRateLines), m_micros(FullRateLines), m_binNumber(Bins), m_binFirstLine(Bins), m_binLastLine(Bins),
      m_binLines(Bins), m_secondNumber(SecondSlots), m_secondFirstLine(SecondSlots), m_secondLastLine(SecondSlots)
{
    for (auto &values : m_values)
        values.resize(FullRateLines);
    for (auto &bins : m_bins)
        bins.Resize(Bins);
    for (auto &seconds : m_seconds)
        seconds.Resize(SecondSlots);
    Clear();
}

// Only the indexes and slot numbers are reset; old values stay in the columns but are no longer
// reached. The slot numbers become -1, as 0 would name bin 0. m_running is refilled by the next
// StartBin.
void TrendHistory::Clear()
{
    m_fullHead = 0;
    m_fullTail = 0;
    m_fullCount = 0;
    m_fullFrom = 0;
    std::fill(m_binNumber.begin(), m_binNumber.end(), -1);
    std::fill(m_secondNumber.begin(), m_secondNumber.end(), -1);
    m_openBin = -1;
}

// Without a division: the index is below FullRateLines.
int TrendHistory::Physical(int64_t index) const
{
    // Head and index are both below FullRateLines, so one subtraction is enough: head 99 990 and
    // index 15 give 100 005, position 5.
    const int64_t at = m_fullHead + index;
    return int(at < FullRateLines ? at : at - FullRateLines);
}

int TrendHistory::Slot(int64_t bin) const
{
    return int(bin % Bins);
}

// The walks over the bins step from slot to slot without a division.
int TrendHistory::NextSlot(int slot)
{
    return slot + 1 < Bins ? slot + 1 : 0;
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

// A second stands for its bins once the last of them has closed.
bool TrendHistory::SecondKept(int64_t second) const
{
    // Second 3 covers bins 300 to 399 and can be used from open bin 400 on. Before that it lacks
    // the open bin, whose figures are still in m_running.
    return m_secondNumber[second % SecondSlots] == second && (second + 1) * BinsPerSecond <= m_openBin;
}

bool TrendHistory::Add(uint64_t line, int64_t micros, const LineMeasures &measures)
{
    if (micros < 0 || (!Empty() && micros < NewestMicros()))
        return false;
    // The ring is full, so the oldest line goes before the new one takes its position. Forgetting
    // a line at 1 234 567 moves m_fullFrom to (123 + 1) * 10 000 = 1 240 000; lines before that
    // still in the ring are no longer read from it.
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
    // Has to come first: CloseBin reads m_openBin, m_openSlot and m_running, which are overwritten
    // below.
    if (m_openBin >= 0)
        CloseBin();
    m_openBin = bin;
    m_openSlot = Slot(bin);
    m_binNumber[m_openSlot] = bin;
    m_binLines[m_openSlot] = 0;
    m_running.fill(Merger{});
}

// The open bin's figures go to its columns and into its second once, when
// the next bin opens.
void TrendHistory::CloseBin()
{
    const int64_t second = m_openBin / BinsPerSecond;
    const int secondSlot = int(second % SecondSlots);
    // True when the slot belongs to an older second or to none; its figures are then replaced, not
    // merged. Bin 360 150 is in second 3601, slot 0, where second 0 was.
    const bool newSecond = m_secondNumber[secondSlot] != second;
    if (newSecond) {
        m_secondNumber[secondSlot] = second;
        m_secondFirstLine[secondSlot] = m_binFirstLine[m_openSlot];
    }
    m_secondLastLine[secondSlot] = m_binLastLine[m_openSlot];
    for (int m = 0; m < MeasureCount; ++m) {
        const Figures figures = m_running[m].Result();
        m_bins[m].Store(m_openSlot, figures);
        Merger second;
        if (!newSecond)
            second.Add(m_seconds[m].At(secondSlot));
        second.Add(figures);
        m_seconds[m].Store(secondSlot, second.Result());
    }
}

void TrendHistory::AddToBin(uint64_t line, const LineMeasures &measures)
{
    // m_binLines counts every line, while a measure's Figures count only the lines that have it,
    // so the two can differ.
    if (m_binLines[m_openSlot]++ == 0)
        m_binFirstLine[m_openSlot] = line;
    m_binLastLine[m_openSlot] = line;
    for (int m = 0; m < MeasureCount; ++m) {
        const double value = measures.values[m];
        if (!IsNone(value))
            m_running[m].Add({1, value, 0, value, value});
    }
}

TrendHistory::Figures TrendHistory::BinFigures(int64_t bin, int slot, int measure) const
{
    // The open bin's columns still hold what the slot had before, so its figures come from
    // m_running. They are needed once the full-rate ring has forgotten a line of the open bin.
    return bin == m_openBin ? m_running[measure].Result() : m_bins[measure].At(slot);
}

// Inline, so that a band's walk reads only the columns it uses.
template <typename Visitor>
void TrendHistory::VisitBins(int64_t from, int64_t to, int measure, Visitor &&visit) const
{
    const auto offer = [&](const Figures &figures, uint64_t firstLine, uint64_t lastLine) {
        if (figures.count > 0)
            visit(figures, firstLine, lastLine);
    };
    int64_t bin = from;
    int slot = Slot(bin);
    while (bin <= to) {
        const int64_t second = bin / BinsPerSecond;
        // A whole second replaces its 100 bins only when all of them are asked for and closed. For
        // bins 250 to 420 with bin 500 open, 250 to 299 are read singly, then second 3, then 400
        // to 420 singly.
        if (bin % BinsPerSecond == 0 && bin + BinsPerSecond - 1 <= to && SecondKept(second)) {
            const int secondSlot = int(second % SecondSlots);
            offer(m_seconds[measure].At(secondSlot), m_secondFirstLine[secondSlot], m_secondLastLine[secondSlot]);
            bin += BinsPerSecond;
            slot = Slot(bin);
            continue;
        }
        if (BinKept(bin, slot))
            offer(BinFigures(bin, slot, measure), m_binFirstLine[slot], m_binLastLine[slot]);
        ++bin;
        slot = NextSlot(slot);
    }
}

// A bin belongs to a span when its time reaches into it; the bins before
// FullRateFrom() only, the lines from there on being kept one by one.
std::pair<int64_t, int64_t> TrendHistory::BinsOfSpan(Span span) const
{
    // The pair {0, -1} is an empty range. It also serves m_fullFrom == 0, when nothing has been
    // forgotten and the single lines hold everything.
    if (Empty() || span.length <= 0 || m_fullFrom == 0)
        return {0, -1};
    // The span leaves out start itself, hence start + 1. With m_fullFrom 1 240 000 the last bin is
    // at most 1 239 999 / 10 000 = 123, so the bins end where the lines begin.
    const int64_t start = span.end - span.length;
    return {std::max(FloorDivide(start + 1, BinMicros), OldestKeptBin()),
            FloorDivide(std::min(span.end, m_fullFrom - 1), BinMicros)};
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

// The span's lines from FullRateFrom() on, oldest first, that have the
// measure.
template <typename Visitor>
void TrendHistory::VisitLines(Span span, Measure measure, Visitor &&visit) const
{
    if (Empty() || span.length <= 0)
        return;
    const std::vector<float> &values = m_values[int(measure)];
    for (int64_t i = FirstFullRateAt(std::max(span.end - span.length + 1, m_fullFrom)); i < m_fullCount; ++i) {
        const int at = Physical(i);
        if (m_micros[at] > span.end)
            break;
        const double value = values[at];
        if (!IsNone(value))
            visit(m_micros[at], Figures{1, value, 0, value, value}, m_lines[at]);
    }
}

namespace {

// Groups have to come oldest first: the first sets firstLine and each later one overwrites
// lastLine.
void AddToBand(Band &band, double min, double max, uint64_t count, uint64_t firstLine, uint64_t lastLine)
{
    const bool first = band.count == 0;
    band.min = first ? min : std::min(band.min, min);
    band.max = first ? max : std::max(band.max, max);
    if (first)
        band.firstLine = firstLine;
    band.lastLine = lastLine;
    band.count += count;
}

} // namespace

// Column c holds the micros t where (t - start - 1) * columns / length is
// c, a bin the column its middle falls in (within the span). Both come in
// order of time, so that a division per column, not per line or bin,
// finds where each column ends.
void TrendHistory::Bands(Span span, Measure measure, std::span<Band> columns) const
{
    std::fill(columns.begin(), columns.end(), Band{});
    if (columns.empty() || span.length <= 0)
        return;
    const int64_t start = span.end - span.length;
    const int64_t count = int64_t(columns.size());
    // The last microsecond of a column, rounded up: a length of 10 from start 0 in 3 columns ends
    // them at 4, 7 and 10. The last column thus ends at span.end.
    const auto lastMicrosOf = [&](int64_t column) { return start + ((column + 1) * span.length + count - 1) / count; };

    const auto [firstBin, lastBin] = BinsOfSpan(span);
    int64_t from = firstBin;
    for (int64_t column = 0; column < count && from <= lastBin; ++column) {
        // One past the last bin whose middle is within the column: an end of 25 000 gives 20 000 /
        // 10 000 + 1 = 3, so bin 2 with its middle at 25 000 is in. The last column takes what
        // remains, as the final bin's middle may lie past the span's end.
        const int64_t next = column + 1 == count
                                 ? lastBin + 1
                                 : std::clamp(FloorDivide(lastMicrosOf(column) - BinMicros / 2, BinMicros) + 1, from,
                                              lastBin + 1);
        Band &band = columns[column];
        VisitBins(from, next - 1, int(measure), [&](const Figures &figures, uint64_t firstLine, uint64_t lastLine) {
            AddToBand(band, figures.min, figures.max, figures.count, firstLine, lastLine);
        });
        from = next;
    }

    int64_t column = 0, columnEnd = lastMicrosOf(0);
    VisitLines(span, measure, [&](int64_t micros, const Figures &figures, uint64_t line) {
        // Steps over columns with no lines. It stays in range because VisitLines gives nothing
        // past span.end, the last column's end.
        while (micros > columnEnd)
            columnEnd = lastMicrosOf(++column);
        AddToBand(columns[column], figures.min, figures.max, 1, line, line);
    });
}

// From FullRateFrom() on, the 10 ms wholly inside the span count as their
// bins (or seconds) hold them, and only the lines of the 10 ms the span
// cuts one by one: the statistics of an hour's lines at full rate then
// read a few thousand figures, not every line. Slow lines may be kept at
// full rate from before the bins' hour: those are read one by one too.
SpanStatistics TrendHistory::Statistics(Span span, Measure measure) const
{
    const auto [firstBin, lastBin] = BinsOfSpan(span);
    Merger merger;
    const auto addGroup = [&](const Figures &figures, uint64_t, uint64_t) { merger.Add(figures); };
    const auto addLine = [&](int64_t, const Figures &figures, uint64_t) { merger.Add(figures); };
    VisitBins(firstBin, lastBin, int(measure), addGroup);
    const int64_t from = std::max(span.end - span.length + 1, m_fullFrom);
    const int64_t wholeFrom = std::max(FloorDivide(from + BinMicros - 1, BinMicros), OldestKeptBin());
    const int64_t wholeTo = FloorDivide(span.end + 1, BinMicros) - 1;
    if (Empty() || span.length <= 0 || wholeFrom > wholeTo) {
        VisitLines(span, measure, addLine);
    } else {
        const int64_t wholeStart = wholeFrom * BinMicros, wholeEnd = (wholeTo + 1) * BinMicros - 1;
        VisitLines({wholeStart - 1, wholeStart - 1 - (span.end - span.length)}, measure, addLine);
        VisitBins(wholeFrom, wholeTo, int(measure), addGroup);
        VisitLines({span.end, span.end - wholeEnd}, measure, addLine);
    }
    const Figures figures = merger.Result();
    SpanStatistics statistics;
    if (figures.count > 0)
        statistics = {figures.mean, std::sqrt(figures.variance), figures.min, figures.max, figures.count};
    return statistics;
}

void TrendHistory::Rows(const std::function<void(const TrendRow &)> &row) const
{
    if (Empty())
        return;
    int slot = Slot(OldestKeptBin());
    // Stops at m_fullFrom, where the single lines take over; while that is 0 no bin is given and
    // each line has its own row.
    for (int64_t bin = OldestKeptBin(); bin * BinMicros < m_fullFrom; ++bin, slot = NextSlot(slot)) {
        if (!BinKept(bin, slot) || m_binLines[slot] == 0)
            continue;
        TrendRow kept{m_binFirstLine[slot], bin * BinMicros, m_binLines[slot]};
        for (int m = 0; m < MeasureCount; ++m) {
            const Figures figures = BinFigures(bin, slot, m);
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
    // The order is that of AppendCsvRow: mean, least, greatest for each measure. A change in one
    // has to be made in both.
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
    // Goes through the same narrowing to float as a kept line, so both give the same text.
    return SingleLine(line, micros, [&](int m) { return measures.values[m]; });
}

} // namespace core
