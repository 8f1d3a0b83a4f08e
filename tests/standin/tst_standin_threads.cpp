// The stand-in camera library from two threads at once, as the program's GUI
// thread and reader thread call it: what ends a blocked wait, and calls
// crossing each other. Built with ThreadSanitizer, these must stay clean.
#include "standin_fixture.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

enum class Ending { close, close_and_reopen, unplug, unplug_after_streaming, reset, count_arrives, time_out, nothing };

} // namespace

Q_DECLARE_METATYPE(Ending)

class StandinThreads : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { vxsim_reset(manual_options()); }

    void blockedWaitEnds_data();
    void blockedWaitEnds();
    void callsFromTwoThreads();
};

void StandinThreads::blockedWaitEnds_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("running");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("timeout");
    QTest::addColumn<uint>("expected"); // bytes waiting when the wait returns
    constexpr uint hour_ms = 3'600'000;
    // A close empties the pipe; the others leave what was delivered.
    QTest::newRow("close") << Ending::close << true << false << 1020u << hour_ms << 0u;
    QTest::newRow("close, steady clock") << Ending::close << false << false << 1020u << hour_ms << 0u;
    // The waiter was reading from the camera that closed, not the new one.
    QTest::newRow("close and reopen at once") << Ending::close_and_reopen << true << false << 1020u << hour_ms << 0u;
    QTest::newRow("unplug") << Ending::unplug << true << true << 1020u << hour_ms << 0u;
    QTest::newRow("unplug, steady clock") << Ending::unplug << false << false << 1020u << hour_ms << 0u;
    QTest::newRow("unplug after 50 ms of streaming")
        << Ending::unplug_after_streaming << true << true << 1020u << hour_ms << 510u;
    QTest::newRow("reset") << Ending::reset << true << false << 1020u << hour_ms << 0u;
    // Two 10 ms lines wanted: the first alone must not end the wait.
    QTest::newRow("count arrives") << Ending::count_arrives << true << true << 204u << hour_ms << 204u;
    QTest::newRow("time-out, count not yet there") << Ending::time_out << true << true << 1020u << 50u << 510u;
    QTest::newRow("time-out, steady clock") << Ending::nothing << false << false << 1020u << 20u << 0u;
}

void StandinThreads::blockedWaitEnds()
{
    QFETCH(Ending, ending);
    QFETCH(bool, manual);
    QFETCH(bool, running);
    QFETCH(uint, count);
    QFETCH(uint, timeout);
    QFETCH(uint, expected);
    vxsim_options options = manual_options();
    options.manual_clock = manual;
    if (ending == Ending::unplug_after_streaming)
        options.unplug_after = 50ms;
    QVERIFY(open_fresh(options));
    if (running)
        QCOMPARE(ls_setstate(1, 100), 0);

    std::atomic<uint32_t> waiting{~0u};
    std::thread reader([&] { waiting = ls_waitforpipecount(count, timeout); });
    vxsim_await_waiters(1);
    switch (ending) {
    case Ending::close:
        QCOMPARE(ls_closedevice(), 0);
        break;
    case Ending::close_and_reopen:
        QCOMPARE(ls_closedevice(), 0);
        QCOMPARE(ls_opendevicebyindex(0), 0);
        break;
    case Ending::unplug:
        QVERIFY(vxsim_unplug(0));
        break;
    case Ending::unplug_after_streaming:
        advance(50ms);
        break;
    case Ending::reset:
        vxsim_reset(manual_options());
        break;
    case Ending::count_arrives:
        advance(10ms);
        advance(10ms);
        break;
    case Ending::time_out:
        advance(49ms);
        advance(1ms);
        break;
    case Ending::nothing:
        break;
    }
    reader.join();
    QCOMPARE(waiting.load(), expected);
}

// The reader drains while the other thread changes settings, stops, closes
// and reopens, as a user clicking about during acquisition would.
void StandinThreads::callsFromTwoThreads()
{
    vxsim_options options;
    options.cameras = 2;
    options.seed = 3;
    vxsim_reset(options);
    QCOMPARE(ls_initialize(1u << 16, line_bytes), 0);
    QCOMPARE(ls_opendevicebyindex(0), 0);
    QCOMPARE(ls_setinttime(100, 100), 0);
    QCOMPARE(ls_setstate(1, 100), 0);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> read{0};
    std::atomic<int> torn{0};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(80 * line_bytes);
        while (!done) {
            const uint32_t waiting = ls_waitforpipecount(10 * line_bytes, 50);
            const uint32_t wanted = std::min<uint32_t>(waiting, uint32_t(buffer.size())) / line_bytes * line_bytes;
            const uint32_t got = ls_getpipe(buffer.data(), wanted);
            torn += got % line_bytes != 0;
            read += got;
            if (got && !reading.exchange(true))
                reading.notify_one();
        }
    });
    // Only cross the calls once the reader is really taking packets.
    reading.wait(false);

    int failures = 0;
    auto expect_ok = [&](int32_t code) { failures += code != vxsim_ok; };
    for (int i = 0; i < 2000; ++i) {
        uint8_t state = 0;
        expect_ok(ls_setinttime(100 + uint32_t(i % 7) * 50, 100));
        expect_ok(ls_setgain(uint8_t(i % 32), 0, uint8_t(31 - i % 32), 100));
        expect_ok(ls_setoffset(uint8_t(i), 0, 0, 100));
        expect_ok(ls_getstate(&state, 100));
        ls_getfps();
        if (i % 100 == 50)
            expect_ok(ls_setmode(uint8_t(i / 100 % 3), 100));
        if (i % 200 == 199) {
            expect_ok(ls_closedevice());
            failures += ls_enumdevices() != 2;
            expect_ok(ls_opendevicebyindex(i / 200 % 2));
            expect_ok(ls_setmode(2, 100));
            expect_ok(ls_setinttime(100, 100));
        }
        if (i % 20 == 0)
            expect_ok(ls_setstate(state ? 0 : 1, 100));
    }
    done = true;
    QCOMPARE(ls_closedevice(), 0); // wakes the reader if it waits
    reader.join();

    QCOMPARE(failures, 0);
    QCOMPARE(torn.load(), 0);
    const auto counters = vxsim_read_counters();
    QCOMPARE(counters.produced, counters.delivered + counters.dropped + counters.rejected);
    QVERIFY(read > 0);
    QVERIFY(read <= counters.delivered * line_bytes);
}

QTEST_APPLESS_MAIN(StandinThreads)
#include "tst_standin_threads.moc"
