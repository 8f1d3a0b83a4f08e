// The next N lines the reader takes, gathered into one image.
#ifndef LINESCOPE_LINEGRAB_H
#define LINESCOPE_LINEGRAB_H

#include "capture/linebuffer.h"

#include <QImage>

#include <cstdint>

class LineGrab
{
public:
    // Attaches its ring at once: the first line offered after this is the
    // image's first row. The ring holds the whole image, so none of its
    // lines is lost however late they are taken.
    LineGrab(LineBuffer &buffer, int lines);
    ~LineGrab();
    LineGrab(const LineGrab &) = delete;
    LineGrab &operator=(const LineGrab &) = delete;

    // GUI thread: the waiting lines into the image, no more than it holds;
    // the ring comes off once it is full. True when full.
    bool Take();

    int Taken() const { return m_taken; }
    int Lines() const { return m_image.height(); }
    bool Full() const { return m_taken == Lines(); }
    // The rows taken so far, the first line at the top.
    QImage Image() const { return m_image.copy(0, 0, m_image.width(), m_taken); }

private:
    LineBuffer &m_buffer;
    LineRing m_ring;
    QImage m_image;
    int m_taken = 0;
};

#endif
