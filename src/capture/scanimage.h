// The scan window's history: the last lines the reader took as rows, the
// newest first, kept in a ring of bytes whose room is taken once. No
// widget: the window paints the rows it picks from here.
#ifndef LINESCOPE_SCANIMAGE_H
#define LINESCOPE_SCANIMAGE_H

#include <QImage>

#include <cstdint>
#include <vector>

class ScanImage
{
public:
    explicit ScanImage(int history);

    // Takes the room for this many lines (at least one) at once and
    // forgets what it held.
    void SetHistory(int lines);
    int History() const { return m_capacity; }
    int Held() const { return m_held; }
    // Once the history is full, the oldest line makes way.
    void Add(const uint8_t *line);

    // Lines a row stands for: every step-th line is shown, the newest first.
    void SetStep(int lines);
    int Step() const { return m_step; }
    // Rows back from the newest where the rows on show begin, within the
    // rows there are.
    void SetBack(int rows);
    int Back() const { return m_back; }
    int Rows() const; // rows the history makes at this step
    // Rows on show in a picture this many rows high.
    int VisibleRows(int height) const;
    // The bytes of the row on show at this place from the top, below
    // VisibleRows.
    const uint8_t *VisibleRow(int row) const;

    // The whole history, a row a line, the newest at the top.
    QImage Picture() const;

private:
    const uint8_t *Line(int age) const; // 0: the newest

    std::vector<uint8_t> m_ring;
    int m_capacity = 0;
    int m_next = 0; // where the next line goes
    int m_held = 0;
    int m_step = 1;
    int m_back = 0;
};

#endif
