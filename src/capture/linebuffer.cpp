#include "capture/linebuffer.h"

#include <cstring>

LineRing::LineRing(std::size_t capacity) : m_slots(capacity) {}

void LineRing::Offer(const uint8_t *line, uint64_t takenMicros)
{
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    const uint64_t number = m_offered.load(std::memory_order_relaxed);
    m_offered.store(number + 1, std::memory_order_release);
    if (head - m_tail.load(std::memory_order_acquire) >= m_slots.size()) {
        m_lost.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    LineRecord &slot = m_slots[head % m_slots.size()];
    slot.number = number;
    slot.takenMicros = takenMicros;
    std::memcpy(slot.bytes, line, LineBytes);
    m_head.store(head + 1, std::memory_order_seq_cst);

    // Read after the head is published, as the consumer reads the head
    // after announcing its sleep: one of the two sees the other.
    const uint64_t wakeAt = m_wakeAt.load(std::memory_order_seq_cst);
    if (wakeAt != 0 && head + 1 >= wakeAt) {
        {
            std::lock_guard lock(m_sleepMutex);
            m_wakeAt.store(0, std::memory_order_relaxed);
        }
        m_wake.notify_one();
    }
}

std::size_t LineRing::Waiting() const
{
    return static_cast<std::size_t>(m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_relaxed));
}

const LineRecord &LineRing::Front(std::size_t index) const
{
    return m_slots[(m_tail.load(std::memory_order_relaxed) + index) % m_slots.size()];
}

void LineRing::Release(std::size_t count)
{
    m_tail.store(m_tail.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

bool LineRing::WaitFor(std::size_t count, std::chrono::milliseconds timeout)
{
    if (Waiting() >= count)
        return true;
    std::unique_lock lock(m_sleepMutex);
    const uint64_t target = m_tail.load(std::memory_order_relaxed) + count;
    m_wakeAt.store(target, std::memory_order_seq_cst);
    m_wake.wait_for(lock, timeout, [&] { return m_interrupted || m_head.load(std::memory_order_seq_cst) >= target; });
    m_wakeAt.store(0, std::memory_order_relaxed);
    return Waiting() >= count;
}

void LineRing::Interrupt()
{
    {
        std::lock_guard lock(m_sleepMutex);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

void LineBuffer::Push(const uint8_t *line, uint64_t takenMicros)
{
    m_pushing.store(true, std::memory_order_seq_cst);
    for (std::atomic<LineRing *> &slot : m_rings)
        if (LineRing *ring = slot.load(std::memory_order_seq_cst))
            ring->Offer(line, takenMicros);
    m_pushing.store(false, std::memory_order_seq_cst);
    if (m_detaching.load(std::memory_order_seq_cst))
        m_pushing.notify_all();
}

void LineBuffer::Attach(Consumer consumer, LineRing *ring)
{
    m_rings[consumer].store(ring, std::memory_order_seq_cst);
}

// A Push that found the ring before it was taken off may still be in it;
// one that starts later cannot find it. So waiting for the Push under way
// is enough, and it lasts a copy of a line.
void LineBuffer::Detach(Consumer consumer)
{
    m_rings[consumer].store(nullptr, std::memory_order_seq_cst);
    m_detaching.store(true, std::memory_order_seq_cst);
    while (m_pushing.load(std::memory_order_seq_cst))
        m_pushing.wait(true, std::memory_order_seq_cst);
    m_detaching.store(false, std::memory_order_seq_cst);
}

bool LineBuffer::IsAttached(Consumer consumer) const
{
    return m_rings[consumer].load() != nullptr;
}
