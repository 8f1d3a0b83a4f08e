/*
 * Keeps the latest lines in a ring and reads them back by age, 0 being the newest; a visible row
 * is one line out of m_step, counted from m_back rows into the past.
 */
#include "capture/scanimage.h"

#include "capture/linebuffer.h"

#include <algorithm>
#include <cstring>

ScanImage::ScanImage(int history)
{
    SetHistory(history);
}

void ScanImage::SetHistory(int lines)
{
    m_capacity = std::max(lines, 1);
    m_ring.assign(std::size_t(m_capacity) * LineBytes, 0);
    m_next = 0;
    m_held = 0;
    m_back = 0;
}

void ScanImage::Add(const uint8_t *line)
{
    std::memcpy(m_ring.data() + std::size_t(m_next) * LineBytes, line, LineBytes);
    m_next = (m_next + 1) % m_capacity;
    m_held = std::min(m_held + 1, m_capacity);
}

const uint8_t *ScanImage::Line(int age) const
{
    // Adding m_capacity keeps the remainder from going negative: with capacity 4 and m_next 0, age
    // 0 gives index 3.
    const int index = (m_next - 1 - age + m_capacity) % m_capacity;
    return m_ring.data() + std::size_t(index) * LineBytes;
}

void ScanImage::SetStep(int lines)
{
    m_step = std::max(lines, 1);
}

void ScanImage::SetBack(int rows)
{
    m_back = std::clamp(rows, 0, std::max(Rows() - 1, 0));
}

int ScanImage::Rows() const
{
    // Rounds up so that a partial last step still gets a row: 10 lines at step 4 make 3 rows, ages
    // 0, 4 and 8.
    return (m_held + m_step - 1) / m_step;
}

int ScanImage::VisibleRows(int height) const
{
    return std::clamp(Rows() - m_back, 0, std::max(height, 0));
}

const uint8_t *ScanImage::VisibleRow(int row) const
{
    return Line((m_back + row) * m_step);
}

QImage ScanImage::Picture() const
{
    QImage picture(int(LineBytes), m_held, QImage::Format_Grayscale8);
    for (int age = 0; age < m_held; ++age)
        std::memcpy(picture.scanLine(age), Line(age), LineBytes);
    return picture;
}
