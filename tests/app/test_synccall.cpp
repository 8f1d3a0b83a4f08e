// The hand-over between a worker thread and the GUI thread, on its own.
#include "window/synccall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr int PatienceMs = 10000;

bool OnGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Calls made on the GUI thread, counted there.
struct Served
{
    int count = 0;
    int offGuiThread = 0;
    void operator()()
    {
        ++count;
        if (!OnGuiThread())
            ++offGuiThread;
    }
};

} // namespace

class TestSyncCall : public QObject
{
    Q_OBJECT

private slots:
    void callRunsFromTheEventLoopBeforeRunReturns();
    void callsRunFromInsideTheWaitWithoutAnEventLoop_data();
    void callsRunFromInsideTheWaitWithoutAnEventLoop();
    void callWithANestedEventLoopRunsOnce();
    void stopsAWorkerCallingInALoop_data();
    void stopsAWorkerCallingInALoop();
};

void TestSyncCall::callRunsFromTheEventLoopBeforeRunReturns()
{
    SyncCall handover;
    std::atomic<bool> runReturned{false};
    bool returnedTooEarly = true;
    bool onGuiThread = false;
    QEventLoop loop;
    QTimer::singleShot(PatienceMs, &loop, [&loop] { loop.exit(1); });
    const std::function<void()> call = [&] {
        onGuiThread = OnGuiThread();
        // Let the worker run on: it must still be held in Run.
        QThread::yieldCurrentThread();
        returnedTooEarly = runReturned;
        loop.exit(0);
    };

    std::thread worker([&] {
        handover.Run(call);
        runReturned = true;
        handover.Finish();
    });
    const int exitCode = loop.exec();
    handover.ServeUntilFinished();
    worker.join();

    QCOMPARE(exitCode, 0);
    QVERIFY(onGuiThread);
    QVERIFY(!returnedTooEarly);
    QVERIFY(runReturned);
}

void TestSyncCall::callsRunFromInsideTheWaitWithoutAnEventLoop_data()
{
    QTest::addColumn<int>("calls");
    QTest::newRow("no call, only the end") << 0;
    QTest::newRow("one call") << 1;
    QTest::newRow("calls one after another") << 50;
}

// The GUI thread waiting for the worker's end is the one that must run its
// calls, or the two wait for each other.
void TestSyncCall::callsRunFromInsideTheWaitWithoutAnEventLoop()
{
    QFETCH(int, calls);
    Served served;
    {
        SyncCall handover;
        const std::function<void()> call = std::ref(served);
        std::thread worker([&] {
            for (int i = 0; i < calls; ++i)
                handover.Run(call);
            handover.Finish();
        });
        handover.ServeUntilFinished();
        worker.join();

        QCOMPARE(served.count, calls);
        QCOMPARE(served.offGuiThread, 0);
        // The events posted for those calls find nothing left to run.
        QCoreApplication::processEvents();
        QCOMPARE(served.count, calls);
    }
    // Nor once the hand-over is gone.
    QCoreApplication::processEvents();
    QCOMPARE(served.count, calls);
}

// A call that spins an event loop of its own meets the event posted for
// itself there; it must not run again inside itself.
void TestSyncCall::callWithANestedEventLoopRunsOnce()
{
    SyncCall handover;
    int running = 0;
    int nested = 0;
    int count = 0;
    const std::function<void()> call = [&] {
        ++count;
        if (++running > 1)
            ++nested;
        QCoreApplication::processEvents();
        --running;
    };
    std::thread worker([&] {
        handover.Run(call);
        handover.Finish();
    });
    handover.ServeUntilFinished();
    worker.join();

    QCOMPARE(count, 1);
    QCOMPARE(nested, 0);
}

void TestSyncCall::stopsAWorkerCallingInALoop_data()
{
    QTest::addColumn<int>("eventLoopRuns");
    QTest::newRow("stopped at once") << 0;
    QTest::newRow("stopped after the event loop ran") << 1;
    QTest::newRow("stopped after calls came through the event loop") << 3;
}

// The way the reader is stopped: the flag, then serving while waiting for
// the end. The stop may come before, during or after any call.
void TestSyncCall::stopsAWorkerCallingInALoop()
{
    QFETCH(int, eventLoopRuns);
    constexpr int Cycles = 2000;
    Served served;
    int workerCalls = 0;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        SyncCall handover;
        std::atomic<bool> stop{false};
        std::atomic<int> made{0};
        const std::function<void()> call = std::ref(served);
        std::thread worker([&] {
            while (!stop) {
                handover.Run(call);
                ++made;
            }
            handover.Finish();
        });
        for (int i = 0; i < eventLoopRuns; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        stop = true;
        handover.ServeUntilFinished();
        worker.join();
        workerCalls += made;
    }
    QCoreApplication::processEvents();

    QCOMPARE(served.count, workerCalls);
    QCOMPARE(served.offGuiThread, 0);
}

QTEST_MAIN(TestSyncCall)
#include "test_synccall.moc"
