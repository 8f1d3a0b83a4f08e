// The publisher on 127.0.0.1, fed by hand: a subscriber that stops reading
// makes it drop whole messages, never wait, and a recording beside it keeps
// every line.
#include "capture/linebuffer.h"
#include "capture/publisher.h"
#include "capture/recorder.h"
#include "core/frametap.h"
#include "readback.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zmq.hpp>

#include <chrono>
#include <thread>

namespace {

uint64_t FirstLineOf(const zmq::message_t &message)
{
    uint64_t first = 0;
    for (std::size_t i = 0; i < 8; ++i)
        first |= uint64_t(static_cast<const uint8_t *>(message.data())[8 + i]) << (8 * i);
    return first;
}

uint32_t CountOf(const zmq::message_t &message)
{
    uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i)
        count |= uint32_t(static_cast<const uint8_t *>(message.data())[16 + i]) << (8 * i);
    return count;
}

} // namespace

class TestPublisher : public QObject
{
    Q_OBJECT

private slots:
    void refusesABadAddress();
    void stalledSubscriberMakesItDropNotWait();
};

void TestPublisher::refusesABadAddress()
{
    LineBuffer buffer;
    Publisher publisher(buffer, "S");
    const QString refused = publisher.Start("tcp://127.0.0.1:no");
    QVERIFY2(refused.startsWith("tcp://127.0.0.1:no: "), qPrintable(refused));
    QVERIFY(!publisher.Running());
    QVERIFY(!buffer.IsAttached(LineBuffer::Publishing));
}

// Drops begin only once the publisher's queue (its high-water mark), the
// subscriber's (RCVHWM 10) and the system's socket buffers between them are
// full. To get there in a second or two rather than the ten seconds of a
// real stall at 20 messages a second, each line is its own message: the
// lines' times lie a batch apart.
void TestPublisher::stalledSubscriberMakesItDropNotWait()
{
    constexpr uint32_t Lines = 100000;
    LineBuffer buffer;
    Publisher publisher(buffer, "TEST-1");
    QCOMPARE(publisher.Start("tcp://127.0.0.1:*"), QString());
    QTemporaryDir folder;
    const QString beside = folder.filePath("beside.raw");
    Recorder recorder(buffer, MakeFormatWriter(beside), {});
    QCOMPARE(recorder.Start({}, 0), QString());

    zmq::context_t context;
    zmq::socket_t subscriber(context, zmq::socket_type::sub);
    subscriber.set(zmq::sockopt::rcvhwm, 10);
    subscriber.set(zmq::sockopt::rcvtimeo, 100);
    subscriber.set(zmq::sockopt::subscribe, "");
    subscriber.connect(publisher.Endpoint().toStdString());

    uint32_t pushed = 0;
    uint8_t line[LineBytes];
    const uint64_t start = MonotonicMicros();
    auto push = [&](uint32_t count) {
        for (const uint32_t end = pushed + count; pushed < end; ++pushed) {
            vxsim::render_pattern_line(pushed, line);
            buffer.Push(line, start + uint64_t(pushed) * PublishedBatchMicros);
        }
    };
    // Until the subscriber is there: ZeroMQ connects in the background.
    zmq::message_t message;
    for (int tries = 0; tries < 50 && !subscriber.recv(message); ++tries)
        push(1);
    QVERIFY2(message.size() > 0, "the subscriber never got a message");
    const uint64_t firstSeen = FirstLineOf(message);

    // The subscriber stops reading while the lines go on, 50 000 a second.
    std::thread producer([&] {
        while (pushed < Lines) {
            push(std::min<uint32_t>(500, Lines - pushed));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    producer.join();

    uint64_t next = firstSeen + CountOf(message), received = CountOf(message), gaps = 0;
    while (subscriber.recv(message)) {
        gaps += FirstLineOf(message) != next;
        next = FirstLineOf(message) + CountOf(message);
        received += CountOf(message);
    }
    qInfo("%llu of %u lines received, %llu gaps; the longest send took %llu us, %llu lines lost for the publisher",
          static_cast<unsigned long long>(received), Lines, static_cast<unsigned long long>(gaps),
          static_cast<unsigned long long>(publisher.LongestSendMicros()), static_cast<unsigned long long>(publisher.Lost()));
    QVERIFY(gaps > 0);
    QVERIFY(received < Lines - firstSeen);
    // It kept taking lines: nothing found its ring full...
    QCOMPARE(publisher.Lost(), 0u);
    // ...and no send waited for the subscriber, which stalled for seconds.
    QVERIFY(publisher.LongestSendMicros() < PublishedBatchMicros);
    publisher.Stop();

    QSignalSpy ended(&recorder, &Recorder::Ended);
    recorder.Stop();
    QVERIFY(ended.wait(10000));
    const auto result = ended.first().first().value<RecordingResult>();
    QCOMPARE(result.recorded, uint64_t(Lines));
    QCOMPARE(result.lost, 0u);
    ExpectUnbrokenPattern(ReadRaw(beside), Lines);
}

QTEST_GUILESS_MAIN(TestPublisher)
#include "test_publisher.moc"
