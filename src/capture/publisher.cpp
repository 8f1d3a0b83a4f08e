#include "capture/publisher.h"

#include "core/frametap.h"

#include <zmq.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <pthread.h>

namespace {

// 50 ms at the fastest line rate, 10 000 lines a second, and room to spare:
// bounds the message's buffer, taken once.
constexpr std::size_t MaxBatchLines = 1024;
constexpr std::size_t MaxMessageBytes = PublishedHeaderBytes + MaxBatchLines * (sizeof(uint64_t) + LineBytes);
// About 1 MB queued for each subscriber, then whole messages are dropped.
constexpr int SendHighWaterMark = 100;
// A socket closed while a subscriber stalls would otherwise wait for it.
constexpr int NoLinger = 0;
// While no line waits.
constexpr std::chrono::milliseconds PauseWait{50};
// The publisher's own ring: a second at the fastest line rate, far beyond
// the batch it waits for.
constexpr std::size_t PublishingRingLines = MinRingLines;

template <typename T> uint8_t *PutLittleEndian(uint8_t *out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

} // namespace

struct Publisher::Socket {
    zmq::context_t context{1};
    zmq::socket_t socket{context, zmq::socket_type::pub};
};

Publisher::Publisher(LineBuffer &buffer, const QString &serial)
    : m_buffer(buffer), m_ring(PublishingRingLines), m_message(MaxMessageBytes, 0)
{
    uint8_t *out = m_message.data();
    out = PutLittleEndian<uint16_t>(out, PublishedFormatVersion);
    out = PutLittleEndian<uint16_t>(out, PublishedHeaderBytes);
    out = PutLittleEndian<uint16_t>(out, LineBytes);
    const QByteArray text = serial.toUtf8().left(PublishedSerialBytes);
    std::memcpy(m_message.data() + PublishedHeaderBytes - PublishedSerialBytes, text.constData(), text.size());
}

Publisher::~Publisher()
{
    Stop();
}

QString Publisher::Start(const QString &endpoint)
{
    if (Running() || m_stopRequested)
        return "a publisher publishes once: " + m_endpoint;
    auto socket = std::make_unique<Socket>();
    try {
        socket->socket.set(zmq::sockopt::sndhwm, SendHighWaterMark);
        socket->socket.set(zmq::sockopt::linger, NoLinger);
        socket->socket.bind(endpoint.toStdString());
        // A port given as * is the one the system chose.
        m_endpoint = QString::fromStdString(socket->socket.get(zmq::sockopt::last_endpoint));
    } catch (const zmq::error_t &error) {
        return endpoint + ": " + QString::fromUtf8(error.what());
    }
    m_socket = std::move(socket);
    m_buffer.Attach(LineBuffer::Publishing, &m_ring);
    // Made here, used only there: the thread's start orders the two.
    m_thread = std::thread([this] { Publish(); });
    return {};
}

void Publisher::Stop()
{
    if (!Running())
        return;
    m_buffer.Detach(LineBuffer::Publishing);
    m_stopRequested = true;
    m_ring.Interrupt();
    m_thread.join();
    m_socket.reset();
}

void Publisher::Publish()
{
    pthread_setname_np(pthread_self(), "publisher");
    while (!m_stopRequested.load())
        m_ring.WaitFor(MaxBatchLines, SendWaiting());
}

// In messages of the lines taken within a batch time of the first: what
// waits longer than that, after a pause of this thread, goes in the next.
// Returns how long to wait for the batch still filling.
std::chrono::milliseconds Publisher::SendWaiting()
{
    for (std::size_t waiting = m_ring.Waiting(); waiting > 0 && !m_stopRequested.load(); waiting = m_ring.Waiting()) {
        const LineRecord &first = m_ring.Front(0);
        std::size_t count = 1;
        while (count < std::min(waiting, MaxBatchLines)
               && m_ring.Front(count).takenMicros - first.takenMicros < PublishedBatchMicros)
            ++count;
        // A batch still filling waits for its time to be up.
        const uint64_t now = MonotonicMicros();
        const uint64_t age = now - std::min(now, first.takenMicros);
        if (count == waiting && count < MaxBatchLines && age < PublishedBatchMicros)
            return std::chrono::milliseconds((PublishedBatchMicros - age) / 1000 + 1);

        uint8_t *header = m_message.data();
        PutLittleEndian<uint64_t>(header + 8, first.number);
        PutLittleEndian<uint32_t>(header + 16, static_cast<uint32_t>(count));
        uint8_t *times = header + PublishedHeaderBytes;
        uint8_t *lines = times + count * sizeof(uint64_t);
        for (std::size_t i = 0; i < count; ++i) {
            const LineRecord &line = m_ring.Front(i);
            times = PutLittleEndian<uint64_t>(times, line.takenMicros);
            std::memcpy(lines + i * LineBytes, line.bytes, LineBytes);
        }
        const std::size_t bytes = PublishedHeaderBytes + count * (sizeof(uint64_t) + LineBytes);
        m_ring.Release(count);

        const uint64_t began = MonotonicMicros();
        try {
            // A publishing socket drops at its high-water mark, never waits;
            // dontwait holds that even should a later ZeroMQ think otherwise.
            (void)m_socket->socket.send(zmq::const_buffer(m_message.data(), bytes), zmq::send_flags::dontwait);
        } catch (const zmq::error_t &) {
            // The message is lost like one dropped at the mark: a gap.
        }
        const uint64_t took = MonotonicMicros() - began;
        if (took > m_longestSend.load(std::memory_order_relaxed))
            m_longestSend.store(took, std::memory_order_relaxed);
        m_published.fetch_add(count, std::memory_order_relaxed);
        m_messages.fetch_add(1, std::memory_order_relaxed);
    }
    return PauseWait;
}
