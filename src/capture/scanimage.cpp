#include "capture/scanimage.h"

#include <algorithm>
#include <cstring>

ScanImage::ScanImage(int history) : m_sums(LineBytes, 0)
{
    SetHistory(history);
}

void ScanImage::SetHistory(int lines)
{
    const int capacity = std::max(lines, 1);
    const int kept = std::min(m_held, capacity);
    std::vector<uint8_t> ring(std::size_t(capacity) * LineBytes, 0);
    std::vector<LineFacts> facts(static_cast<std::size_t>(capacity));
    for (uint64_t line = m_taken - uint64_t(kept); line < m_taken; ++line) {
        const std::size_t slot = std::size_t(line % uint64_t(capacity));
        std::memcpy(ring.data() + slot * LineBytes, Line(line), LineBytes);
        facts[slot] = m_facts[LineSlot(line)];
    }
    m_lines = std::move(ring);
    m_facts = std::move(facts);
    m_capacity = capacity;
    m_held = kept;
    CombineAll();
}

void ScanImage::Add(const uint8_t *bytes, uint64_t number, uint64_t takenMicros)
{
    const std::size_t slot = LineSlot(m_taken);
    std::memcpy(m_lines.data() + slot * LineBytes, bytes, LineBytes);
    m_facts[slot] = {number, takenMicros};
    ++m_taken;
    m_held = std::min(m_held + 1, m_capacity);
    if (m_step > 1)
        CombineLine(m_taken - 1);
}

const uint8_t *ScanImage::Line(uint64_t line) const
{
    return m_lines.data() + LineSlot(line) * LineBytes;
}

void ScanImage::SetRows(int lines, Combine combine)
{
    const int step = std::max(lines, 1);
    // The same line stays at the top of a view scrolled back.
    if (!Following() && m_taken > 0) {
        const uint64_t topLine = std::min(uint64_t(m_anchor) * uint64_t(m_step) + uint64_t(m_step) - 1, m_taken - 1);
        m_anchor = int64_t(topLine / uint64_t(step));
    }
    m_step = step;
    m_combine = combine;
    CombineAll();
}

int64_t ScanImage::NewestRow() const
{
    return m_held == 0 ? -1 : int64_t((m_taken - 1) / uint64_t(m_step));
}

// The first row whose lines are all held.
int64_t ScanImage::OldestRow() const
{
    return int64_t((FirstHeldLine() + uint64_t(m_step) - 1) / uint64_t(m_step));
}

int64_t ScanImage::TopRow() const
{
    const int64_t newest = NewestRow();
    return Following() ? newest : std::clamp(m_anchor, std::min(OldestRow(), newest), newest);
}

int ScanImage::Rows() const
{
    return int(std::max<int64_t>(NewestRow() - OldestRow() + 1, 0));
}

void ScanImage::SetBack(int rows)
{
    const int back = std::clamp(rows, 0, std::max(Rows() - 1, 0));
    m_anchor = back == 0 ? -1 : NewestRow() - back;
}

int ScanImage::Back() const
{
    return int(NewestRow() - TopRow());
}

int ScanImage::VisibleRows(int height) const
{
    if (Rows() == 0)
        return 0;
    return int(std::clamp<int64_t>(TopRow() - OldestRow() + 1, 0, std::max(height, 0)));
}

const uint8_t *ScanImage::VisibleRow(int row) const
{
    const int64_t at = TopRow() - row;
    return m_step == 1 ? Line(uint64_t(at)) : RowBytes(at);
}

ScanImage::LineFacts ScanImage::VisibleRowNewest(int row) const
{
    const uint64_t first = uint64_t(TopRow() - row) * uint64_t(m_step);
    return m_facts[LineSlot(std::min(first + uint64_t(m_step) - 1, m_taken - 1))];
}

int ScanImage::VisibleRowLines(int row) const
{
    const uint64_t first = uint64_t(TopRow() - row) * uint64_t(m_step);
    return int(std::min(first + uint64_t(m_step), m_taken) - first);
}

ScanImage::LineFacts ScanImage::Newest() const
{
    return m_held == 0 ? LineFacts{} : m_facts[LineSlot(m_taken - 1)];
}

ScanImage::LineFacts ScanImage::Oldest() const
{
    return m_held == 0 ? LineFacts{} : m_facts[LineSlot(FirstHeldLine())];
}

uint8_t *ScanImage::RowBytes(int64_t row)
{
    return m_rows.data() + std::size_t(row % m_rowCapacity) * LineBytes;
}

const uint8_t *ScanImage::RowBytes(int64_t row) const
{
    return m_rows.data() + std::size_t(row % m_rowCapacity) * LineBytes;
}

void ScanImage::CombineLine(uint64_t line)
{
    const uint8_t *bytes = Line(line);
    uint8_t *row = RowBytes(int64_t(line / uint64_t(m_step)));
    const uint32_t count = uint32_t(line % uint64_t(m_step)) + 1;
    if (count == 1)
        std::fill(m_sums.begin(), m_sums.end(), 0);
    if (m_combine == Max) {
        for (std::size_t p = 0; p < LineBytes; ++p)
            row[p] = count == 1 ? bytes[p] : std::max(row[p], bytes[p]);
        return;
    }
    for (std::size_t p = 0; p < LineBytes; ++p) {
        m_sums[p] += bytes[p];
        row[p] = uint8_t((m_sums[p] + count / 2) / count);
    }
}

void ScanImage::CombineAll()
{
    if (m_step == 1) {
        m_rows.clear();
        return;
    }
    // The rows there are, and one more for the row the next line begins.
    m_rowCapacity = m_capacity / m_step + 2;
    m_rows.assign(std::size_t(m_rowCapacity) * LineBytes, 0);
    for (uint64_t line = uint64_t(OldestRow()) * uint64_t(m_step); line < m_taken; ++line)
        CombineLine(line);
}

QImage ScanImage::Picture() const
{
    QImage picture(int(LineBytes), m_held, QImage::Format_Grayscale8);
    for (int age = 0; age < m_held; ++age)
        std::memcpy(picture.scanLine(age), Line(m_taken - 1 - uint64_t(age)), LineBytes);
    return picture;
}
