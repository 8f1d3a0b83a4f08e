// The line buffer: every line offered comes out once and in order, or is
// counted lost for the consumer whose ring was full, and for no other.
#include "capture/linebuffer.h"

#include <QTest>

#include <cstring>
#include <thread>

namespace {

// A line that tells its own number, in every byte, so a torn or mixed-up
// copy shows.
struct NumberedLine {
    explicit NumberedLine(uint64_t number)
    {
        for (std::size_t i = 0; i < LineBytes; ++i)
            bytes[i] = static_cast<uint8_t>(number * 7 + i);
    }
    bool Matches(const LineRecord &record) const { return std::memcmp(bytes, record.bytes, LineBytes) == 0; }
    uint8_t bytes[LineBytes];
};

// Takes every waiting line, checking each against the number it should
// carry; returns how many it took.
std::size_t DrainChecking(LineRing &ring, uint64_t &expectedNumber)
{
    const std::size_t count = ring.Waiting();
    for (std::size_t i = 0; i < count; ++i) {
        const LineRecord &record = ring.Front(i);
        if (record.number != expectedNumber || !NumberedLine(record.number).Matches(record))
            return i;
        ++expectedNumber;
    }
    ring.Release(count);
    return count;
}

} // namespace

class TestLineBuffer : public QObject
{
    Q_OBJECT

private slots:
    void linesInAreLinesOut_data();
    void linesInAreLinesOut();
    void fullRingLosesTheNewLines();
    void heldUpConsumerLosesOnlyItsOwn();
    void acrossThreadsNothingIsTornOrMissing();
    void detachWhilePushing();
    void interruptEndsAWait();
};

void TestLineBuffer::linesInAreLinesOut_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("batch"); // lines pushed between two drains
    QTest::newRow("a few at a time, many times round") << 16 << 5;
    QTest::newRow("exactly full each time") << 16 << 16;
    QTest::newRow("the program's size") << int(MinRingLines) << int(MinRingLines);
}

void TestLineBuffer::linesInAreLinesOut()
{
    QFETCH(int, capacity);
    QFETCH(int, batch);
    LineRing ring(capacity);
    LineBuffer buffer;
    buffer.Attach(LineBuffer::Recording, &ring);
    uint64_t pushed = 0, expected = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < batch; ++i, ++pushed)
            buffer.Push(NumberedLine(pushed).bytes, pushed * 100);
        QCOMPARE(ring.Waiting(), std::size_t(batch));
        QCOMPARE(ring.Front(0).takenMicros, expected * 100);
        QCOMPARE(DrainChecking(ring, expected), std::size_t(batch));
    }
    QCOMPARE(expected, pushed);
    QCOMPARE(ring.Offered(), pushed);
    QCOMPARE(ring.Lost(), 0u);
}

void TestLineBuffer::fullRingLosesTheNewLines()
{
    LineRing ring(8);
    LineBuffer buffer;
    buffer.Attach(LineBuffer::Scan, &ring);
    for (uint64_t n = 0; n < 11; ++n)
        buffer.Push(NumberedLine(n).bytes, 0);
    QCOMPARE(ring.Lost(), 3u);
    uint64_t expected = 0;
    QCOMPARE(DrainChecking(ring, expected), std::size_t(8)); // the oldest eight, untouched
    // The three lost leave a gap in the numbers that follow.
    buffer.Push(NumberedLine(11).bytes, 0);
    QCOMPARE(ring.Waiting(), std::size_t(1));
    QCOMPARE(ring.Front(0).number, 11u);
    QVERIFY(NumberedLine(11).Matches(ring.Front(0)));
}

void TestLineBuffer::heldUpConsumerLosesOnlyItsOwn()
{
    LineRing keepsUp(8), heldUp(8);
    LineBuffer buffer;
    buffer.Attach(LineBuffer::Recording, &keepsUp);
    buffer.Attach(LineBuffer::Scan, &heldUp);
    uint64_t expected = 0;
    for (uint64_t n = 0; n < 100; ++n) {
        buffer.Push(NumberedLine(n).bytes, 0);
        QCOMPARE(DrainChecking(keepsUp, expected), std::size_t(1));
    }
    QCOMPARE(keepsUp.Lost(), 0u);
    QCOMPARE(heldUp.Lost(), 92u);
    QCOMPARE(heldUp.Offered(), 100u);
}

// The reader's pace against a consumer thread that sleeps until a batch is
// there: each line arrives whole and in order, and those that do not are
// counted, none twice and none missing.
void TestLineBuffer::acrossThreadsNothingIsTornOrMissing()
{
    constexpr uint64_t Lines = 300000;
    LineRing ring(MinRingLines);
    LineBuffer buffer;
    buffer.Attach(LineBuffer::Recording, &ring);
    std::atomic<bool> produced{false};
    uint64_t received = 0, expected = 0, gaps = 0;
    bool orderly = true;
    std::thread consumer([&] {
        while (true) {
            const bool last = produced.load();
            ring.WaitFor(256, std::chrono::milliseconds(20));
            const std::size_t count = ring.Waiting();
            for (std::size_t i = 0; i < count; ++i) {
                const LineRecord &record = ring.Front(i);
                orderly = orderly && record.number >= expected && NumberedLine(record.number).Matches(record);
                gaps += record.number - expected;
                expected = record.number + 1;
            }
            ring.Release(count);
            received += count;
            if (last && count == 0)
                return;
        }
    });
    for (uint64_t n = 0; n < Lines; ++n)
        buffer.Push(NumberedLine(n).bytes, n);
    produced = true;
    consumer.join();
    QVERIFY(orderly);
    QCOMPARE(received + ring.Lost(), Lines);
    QCOMPARE(gaps + (Lines - expected), ring.Lost());
}

// A ring taken off may be destroyed at once, while the reader goes on.
void TestLineBuffer::detachWhilePushing()
{
    LineBuffer buffer;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        const NumberedLine line(1);
        while (!stop.load())
            buffer.Push(line.bytes, 0);
    });
    uint64_t offered = 0;
    for (int i = 0; i < 2000; ++i) {
        auto ring = std::make_unique<LineRing>(64);
        buffer.Attach(LineBuffer::Scan, ring.get());
        while (ring->Offered() == 0)
            ring->WaitFor(1, std::chrono::milliseconds(10));
        buffer.Detach(LineBuffer::Scan);
        QVERIFY(!buffer.IsAttached(LineBuffer::Scan));
        offered += ring->Offered();
        ring.reset();
    }
    stop = true;
    reader.join();
    QVERIFY(offered >= 2000);
}

void TestLineBuffer::interruptEndsAWait()
{
    LineRing ring(8);
    bool got = true;
    std::thread consumer([&] { got = ring.WaitFor(1, std::chrono::hours(1)); });
    ring.Interrupt();
    consumer.join();
    QVERIFY(!got);
    QVERIFY(!ring.WaitFor(1, std::chrono::hours(1))); // and every wait after it
}

QTEST_APPLESS_MAIN(TestLineBuffer)
#include "test_linebuffer.moc"
