// The measures of the lines over time, for the trend: every line's for the
// last FullRateLines lines, and their least, greatest and mean per 10 ms
// for the last hour. Everything is allocated once, when made (Bytes():
// 67.4 MB, of which 4.8 MB are the lines, 61.9 MB the 10 ms and 0.7 MB
// their seconds): adding a line allocates nothing and forgets the oldest.
// No Qt, no threads: it is fed and asked from one thread.
//
// Times are the lines' monotonic microseconds; a span is the lines with
// micros in (end - length, end], the newest at its end; a span's length
// times its columns must stay within 64 bits (a year in 250 000 columns).
#ifndef LINESCOPE_CORE_TRENDHISTORY_H
#define LINESCOPE_CORE_TRENDHISTORY_H

#include "core/linemeasures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core {

struct Span
{
    int64_t end = 0;
    int64_t length = 0;
};

// One screen column of a measure: the least and the greatest value of the
// lines in it, so that a single line's spike shows. count is the lines
// that had the measure; with none, min and max are none.
struct Band
{
    double min = None;
    double max = None;
    uint64_t count = 0;
    uint64_t firstLine = 0;
    uint64_t lastLine = 0;
};

// sigma is over count, not count - 1; all none when count is 0.
struct SpanStatistics
{
    double mean = None;
    double sigma = None;
    double min = None;
    double max = None;
    uint64_t count = 0;
};

// A kept line (lines 1, min and max the value itself) or a kept 10 ms:
// its first line, the start of its 10 ms, and each measure's mean, least
// and greatest over the lines that had it.
struct TrendRow
{
    uint64_t line = 0;
    int64_t micros = 0;
    uint32_t lines = 0;
    std::array<float, MeasureCount> mean{};
    std::array<float, MeasureCount> min{};
    std::array<float, MeasureCount> max{};
};

class TrendHistory
{
public:
    static constexpr int FullRateLines = 100000;
    static constexpr int64_t BinMicros = 10000;
    static constexpr int64_t KeptMicros = 3600LL * 1000 * 1000;
    static constexpr int Bins = int(KeptMicros / BinMicros);

    // What a history holds, all of it allocated when it is made.
    static std::size_t Bytes();

    TrendHistory();
    void Clear();

    // Refused (false, nothing kept) when micros is negative or older than
    // the newest line's: the binary searches rely on the order.
    bool Add(uint64_t line, int64_t micros, const LineMeasures &measures);

    bool Empty() const { return m_fullCount == 0; }
    int64_t NewestMicros() const;
    // Lines with micros from here on are kept at full rate; before it, in
    // whole 10 ms. The lowest micros while nothing has been forgotten.
    int64_t FullRateFrom() const { return m_fullFrom; }

    // One band per element of columns, the span cut into equal columns; a
    // kept 10 ms goes to the column its middle is in.
    void Bands(Span span, Measure measure, std::span<Band> columns) const;
    // The 10 ms kept before FullRateFrom() count whole when the span
    // reaches into them.
    SpanStatistics Statistics(Span span, Measure measure) const;

    // Oldest first: the 10 ms before FullRateFrom(), then every line.
    void Rows(const std::function<void(const TrendRow &)> &row) const;

private:
    // A bin's, a second's or a group's figures of a measure: count is
    // the lines that had it.
    struct Figures
    {
        uint64_t count = 0;
        double mean = None;
        double variance = None;
        double min = None;
        double max = None;
    };
    // Groups of lines merged without their single values, as deviations
    // from the first group's mean, so that the variance keeps its digits.
    class Merger
    {
    public:
        void Add(const Figures &figures);
        Figures Result() const;

    private:
        uint64_t m_count = 0;
        double m_shift = 0;
        double m_sum = 0;
        double m_squares = 0;
        double m_min = 0;
        double m_max = 0;
    };
    template <typename Count>
    struct Columns
    {
        std::vector<float> min, max, mean, variance;
        std::vector<Count> count;
        void Resize(int slotCount);
        void Store(int slot, const Figures &figures);
        Figures At(int slot) const;
    };

    template <typename Visitor>
    void VisitLines(Span span, Measure measure, Visitor &&visit) const;
    void StartBin(int64_t bin);
    void CloseBin();
    void AddToBin(uint64_t line, const LineMeasures &measures);
    Figures BinFigures(int64_t bin, int slot, int measure) const;
    // The bins from..to, both included, that have the measure, whole
    // seconds at a time where they can, with the lines they span.
    template <typename Visitor>
    void VisitBins(int64_t from, int64_t to, int measure, Visitor &&visit) const;
    // The first and the last bin a span reads, before FullRateFrom().
    std::pair<int64_t, int64_t> BinsOfSpan(Span span) const;
    int Slot(int64_t bin) const;
    static int NextSlot(int slot);
    int64_t OldestKeptBin() const;
    bool BinKept(int64_t bin, int slot) const;
    bool SecondKept(int64_t second) const;
    int64_t FirstFullRateAt(int64_t micros) const;
    int Physical(int64_t index) const;

    // Every line, in a ring: m_fullHead is the oldest, m_fullTail the
    // next to be written.
    std::vector<uint64_t> m_lines;
    std::vector<int64_t> m_micros;
    std::array<std::vector<float>, MeasureCount> m_values;
    int m_fullHead = 0;
    int m_fullTail = 0;
    int m_fullCount = 0;
    int64_t m_fullFrom = 0;

    // Every 10 ms, in a ring by time: bin b (micros / BinMicros) is in slot
    // b % Bins when m_binNumber there says b. Columns per measure, so that
    // a band over the hour reads only the measure it draws.
    // A bin's count is held to 65 535 lines: 6.5 million lines a second.
    std::vector<int64_t> m_binNumber;
    std::vector<uint64_t> m_binFirstLine, m_binLastLine;
    std::vector<uint32_t> m_binLines;
    std::array<Columns<uint16_t>, MeasureCount> m_bins;

    // Every closed bin is merged into its second as well, in a ring by
    // time like the bins', so that a span over the hour reads 3600 seconds
    // in place of 360 000 bins where a column holds whole seconds.
    static constexpr int BinsPerSecond = 100;
    static constexpr int SecondSlots = Bins / BinsPerSecond + 1;
    std::vector<int64_t> m_secondNumber;
    std::vector<uint64_t> m_secondFirstLine, m_secondLastLine;
    std::array<Columns<uint32_t>, MeasureCount> m_seconds;

    int64_t m_openBin = -1;
    int m_openSlot = 0;
    std::array<Merger, MeasureCount> m_running{};
};

// The files' column names and rows: the measures as kept, with a point
// for the decimal whatever the locale, and "none" an empty field.
std::string CsvHeader();
void AppendCsvRow(std::string &text, const TrendRow &row);
// A single line as a row.
TrendRow RowOfLine(uint64_t line, int64_t micros, const LineMeasures &measures);

} // namespace core

#endif
