// The program's windows, made as main() makes them, against the stand-in
// camera library: a simulated camera that the tests unplug and replug.
#ifndef LINESCOPE_SYSTEMTEST_H
#define LINESCOPE_SYSTEMTEST_H

#include "camera/camera.h"
#include "simcontrol.h"
#include "windows.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

// A helper's failed check returns from the helper only; this ends the test
// there too, instead of going on in a state the failure left behind.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Long enough for a loaded machine or a sanitizer build; waits end at the
// event, so this only bounds a failure.
constexpr int PatienceMs = 20000;

inline vxsim_options Cameras(int count)
{
    vxsim_options options;
    options.cameras = count;
    options.seed = 11;
    return options;
}

// One fresh program per test function; the end is main()'s.
class Program
{
public:
    explicit Program(const vxsim_options &options = Cameras(1))
    {
        vxsim_reset(options);
        OpenWindows();
    }
    ~Program() { CloseWindows(); }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
};

inline QStringList Listed()
{
    QStringList out;
    for (int i = 0; i < Form1->cb_devices->count(); ++i)
        out << Form1->cb_devices->itemText(i);
    return out;
}

inline QString ErrorOf(int32_t code)
{
    return QString::fromLatin1(ls_geterrorstring(code));
}

// The camera's own answer, past the program.
inline int32_t StateCode()
{
    uint8_t state = 0;
    return ls_getstate(&state, 100);
}

// Serves hand-overs until the reader has brought count new frames, each
// different from the one before: a live camera, not a repeated buffer.
inline void ExpectFrames(int count)
{
    QSignalSpy redrawn(Form1->Chart1, &FrameChart::PointsChanged);
    QList<QPointF> before = ShownPoints();
    for (int seen = 0; seen < count; ++seen) {
        QVERIFY2(redrawn.count() > seen || redrawn.wait(PatienceMs), "no frame reached the chart");
        const QList<QPointF> now = ShownPoints();
        QCOMPARE(now.size(), FrameLength);
        QVERIFY2(now != before, "the chart was redrawn with the same points");
        before = now;
    }
    QVERIFY(Status(1).startsWith("FPS: "));
    QVERIFY2(Status(1) != "FPS: 0", qPrintable(Status(1)));
}

// Enumerate (which opens the first camera listed) and press Start.
inline void EnumerateAndStart()
{
    QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
    QCOMPARE(Status(), "OPEN DEVICE: " + Ok());
    QCOMPARE(Form1->btn_open->text(), "Close");
    QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
    QCOMPARE(Form1->btn_start->text(), "Stop");
}

// The event loop runs: a timer posted now fires.
inline void ExpectResponsive()
{
    QTimer timer;
    timer.setSingleShot(true);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(0);
    QVERIFY2(fired.wait(PatienceMs), "the GUI thread processes no events");
}

// The reader, with nothing more to read, sleeps in the library's wait
// rather than spinning through passes or blocking anywhere else. The wait
// for it runs on a helper thread so that a reader that never sleeps fails
// the test instead of hanging it; the helper is then left behind. This
// thread serves hand-overs meanwhile: a reader may still be handing over
// what it read before the camera went, and blocking here would leave it
// waiting for this thread.
inline void ExpectReaderWaiting()
{
    struct Shared {
        std::mutex mutex;
        bool waiting = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared] {
        vxsim_await_waiters(1);
        std::lock_guard lock(shared->mutex);
        shared->waiting = true;
    }).detach();
    const auto readerWaits = [shared] {
        std::lock_guard lock(shared->mutex);
        return shared->waiting;
    };
    QVERIFY2(QTest::qWaitFor(readerWaits, PatienceMs), "the reader never waits in ls_waitforpipecount: it spins or is stuck");
}

// What the operator does after the camera went: Close, enumerate (it is
// missing), enumerate again once it is back (it is listed at its place and
// opened), Start, and frames come. replug runs between the two enumerations.
template <class Replug>
void CloseReenumerateReopen(const QStringList &listedBefore, int unplugged, Replug replug)
{
    QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
    QCOMPARE(Status(), "USB DEVICE CLOSED");
    QCOMPARE(Form1->btn_open->text(), "Open");
    QVERIFY(!Reader);

    QStringList without = listedBefore;
    without.removeAt(unplugged);
    QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
    QCOMPARE(Listed(), without);
    if (without.isEmpty()) {
        QCOMPARE(Status(), "No DEVICES FOUND");
    } else {
        // The program opened the first one listed; close it, so that the
        // next enumeration opens the first one again.
        QCOMPARE(Status(), "OPEN DEVICE: " + Ok());
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        QCOMPARE(Status(), "USB DEVICE CLOSED");
    }

    STEP(replug());
    STEP(EnumerateAndStart());
    QCOMPARE(Listed(), listedBefore);
    ExpectFrames(3);
}

#endif
