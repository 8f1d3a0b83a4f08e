// Every line the reader takes, published on the network for other programs
// (a subscriber in Python with numpy, on this machine or another).
//
// One thread owns the publishing socket, as ZeroMQ sockets are not safe
// between threads; it takes the lines from a ring of its own, so the reader
// never waits for the network. A subscriber that falls behind loses whole
// messages at the socket's high-water mark and sees them as a gap in the
// line numbers: the publisher itself cannot tell, since a publishing socket
// reports success when it drops.
//
// A message, all numbers little-endian (docs/publishing.md):
//   offset  size  what
//        0     2  format version, PublishedFormatVersion
//        2     2  header length in bytes, PublishedHeaderBytes; the line
//                 times follow it
//        4     2  bytes a line, LineBytes
//        6     2  0
//        8     8  number of the first line: the lines offered to the
//                 publisher before it; in linescope-record, where the
//                 publishing starts with the reader, the lines taken since
//                 the camera was opened, as its recording numbers them
//       16     4  count of lines in the message, 1 or more
//       20     4  0
//       24    32  the camera's serial number, UTF-8, zero-padded
//       56  8 × count   each line's time on the reader's monotonic clock, µs
//           LineBytes × count  the lines, one after the other
#ifndef LINESCOPE_PUBLISHER_H
#define LINESCOPE_PUBLISHER_H

#include "capture/linebuffer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

constexpr uint16_t PublishedFormatVersion = 1;
constexpr std::size_t PublishedSerialBytes = 32;
constexpr std::size_t PublishedHeaderBytes = 24 + PublishedSerialBytes;
// A message holds the lines the reader took within this time of its first.
constexpr uint64_t PublishedBatchMicros = 50000;

// Where lines go unless the user types another address: this machine only.
inline const char *const DefaultPublishEndpoint = "tcp://127.0.0.1:5556";

// Lines go out over TCP only: whether endpoint is written tcp://ADDRESS:PORT.
inline bool IsTcpEndpoint(const QString &endpoint)
{
    return endpoint.startsWith("tcp://");
}

class Publisher
{
public:
    Publisher(LineBuffer &buffer, const QString &serial);
    // Ends publishing, as Stop.
    ~Publisher();
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    // Binds to endpoint (tcp://ADDRESS:PORT, PORT * for any free one) and
    // starts taking lines; an empty string, or why it could not. Once: a
    // publisher stopped does not start again.
    QString Start(const QString &endpoint);
    // Takes the ring off, sends nothing more and closes the socket; waits
    // for the publishing thread, which never blocks on a subscriber.
    void Stop();

    bool Running() const { return m_thread.joinable(); }
    // Where it is bound, with the port it got.
    QString Endpoint() const { return m_endpoint; }
    // Any thread.
    uint64_t Published() const { return m_published.load(std::memory_order_relaxed); }
    uint64_t Messages() const { return m_messages.load(std::memory_order_relaxed); }
    uint64_t Lost() const { return m_ring.Lost(); }
    // The longest one send took, in µs.
    uint64_t LongestSendMicros() const { return m_longestSend.load(std::memory_order_relaxed); }

private:
    struct Socket;
    void Publish();
    std::chrono::milliseconds SendWaiting();

    LineBuffer &m_buffer;
    LineRing m_ring;
    std::vector<uint8_t> m_message;
    std::unique_ptr<Socket> m_socket;
    QString m_endpoint;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint64_t> m_published{0};
    std::atomic<uint64_t> m_messages{0};
    std::atomic<uint64_t> m_longestSend{0};
};

#endif
