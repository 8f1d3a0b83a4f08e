/*
 * Copies lines from a private ring into a greyscale image, one row each, over repeated Take calls
 * until the image is full.
 */
#include "capture/linegrab.h"

#include <algorithm>
#include <cstring>

LineGrab::LineGrab(LineBuffer &buffer, int lines)
    : m_buffer(buffer), m_ring(std::max<std::size_t>(std::size_t(lines), 1)),
      m_image(int(LineBytes), std::max(lines, 1), QImage::Format_Grayscale8)
{
    m_buffer.Attach(LineBuffer::Grab, &m_ring);
}

LineGrab::~LineGrab()
{
    // A full grab was already detached by Take.
    if (!Full())
        m_buffer.Detach(LineBuffer::Grab);
}

bool LineGrab::Take()
{
    // With 100 rows, 90 taken and 30 waiting, this takes 10; the other 20 are not copied.
    const std::size_t count = std::min<std::size_t>(m_ring.Waiting(), std::size_t(Lines() - m_taken));
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(m_image.scanLine(m_taken++), m_ring.Front(i).bytes, LineBytes);
    m_ring.Release(count);
    if (Full())
        m_buffer.Detach(LineBuffer::Grab);
    return Full();
}
