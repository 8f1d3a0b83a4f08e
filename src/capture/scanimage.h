// The scan window's history: the last lines the reader took, each with its
// number and the time it was taken, kept in rings whose room is taken once,
// and the rows they make, the newest first. No widget: the window paints
// the rows it picks from here.
//
// A row stands for a fixed run of lines, counted from the first line the
// history ever took, so that a row keeps its lines while new ones arrive:
// the newest row grows until it is full, and a view scrolled back stays on
// the rows it shows.
#ifndef LINESCOPE_SCANIMAGE_H
#define LINESCOPE_SCANIMAGE_H

#include "capture/linebuffer.h"

#include <QImage>

#include <cstdint>
#include <vector>

class ScanImage
{
public:
    // How a row of several lines shows them.
    enum Combine { Mean, Max };

    explicit ScanImage(int history);

    // Takes the room for this many lines (at least one) and keeps the
    // newest lines held that fit in it.
    void SetHistory(int lines);
    int History() const { return m_capacity; }
    int Held() const { return m_held; }
    // Once the history is full, the oldest line makes way.
    void Add(const uint8_t *bytes, uint64_t number, uint64_t takenMicros);
    void Add(const LineRecord &line) { Add(line.bytes, line.number, line.takenMicros); }

    // Lines a row stands for (at least one), and how it shows them: the
    // rows are made again once.
    void SetRows(int step, Combine combine);
    int Step() const { return m_step; }
    Combine Combining() const { return m_combine; }

    // Rows back from the newest where the rows on show begin, within the
    // rows there are. 0 follows the newest row; any other stays on the
    // same rows as lines arrive, as long as they are held.
    void SetBack(int rows);
    int Back() const;
    bool Following() const { return m_anchor < 0; }
    // Rows the history makes at this step: those whose lines are all held.
    int Rows() const;
    // Rows on show in a picture this many rows high.
    int VisibleRows(int height) const;
    // The bytes of the row on show at this place from the top, below
    // VisibleRows: the line itself, or its lines' mean or maximum.
    const uint8_t *VisibleRow(int row) const;
    // The newest line of that row.
    struct LineFacts {
        uint64_t number = 0;
        uint64_t takenMicros = 0;
    };
    LineFacts VisibleRowNewest(int row) const;
    // The lines that row holds: the step, or fewer in the newest row while
    // it fills.
    int VisibleRowLines(int row) const;
    // The newest and the oldest line held; zeros while none is.
    LineFacts Newest() const;
    LineFacts Oldest() const;

    // The whole history, a row a line, the newest at the top.
    QImage Picture() const;

private:
    // Lines and rows by their place since the first line taken.
    std::size_t LineSlot(uint64_t line) const { return std::size_t(line % uint64_t(m_capacity)); }
    const uint8_t *Line(uint64_t line) const;
    uint64_t FirstHeldLine() const { return m_taken - uint64_t(m_held); }
    int64_t NewestRow() const; // -1 while nothing is held
    int64_t OldestRow() const;
    int64_t TopRow() const;
    uint8_t *RowBytes(int64_t row);
    const uint8_t *RowBytes(int64_t row) const;
    // Adds one held line to its row's combination.
    void CombineLine(uint64_t line);
    // Makes every row again from the lines held.
    void CombineAll();

    std::vector<uint8_t> m_lines;
    std::vector<LineFacts> m_facts;
    int m_capacity = 0;
    uint64_t m_taken = 0; // lines ever added
    int m_held = 0;
    int m_step = 1;
    Combine m_combine = Mean;
    int64_t m_anchor = -1; // the top row while scrolled back; -1: following
    // Rows of several lines, in a ring of their own; the sums of the
    // newest row's lines, for its mean.
    std::vector<uint8_t> m_rows;
    int m_rowCapacity = 0;
    std::vector<uint32_t> m_sums;
};

#endif
