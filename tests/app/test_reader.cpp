// The reader thread against the recording fake: what one pass asks of the
// library, when it hands a frame to the window, and how it starts and stops.
//
// "No hand-over" is shown without waiting for time to pass: a reader that
// hands over blocks until the GUI thread runs the call, so while this thread
// blocks in fake::waitForCalls, the reader reaches its next pass only if it
// handed nothing over.
#include "apptest.h"

#include "chart/framechart.h"

#include <QSignalSpy>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 10s;
constexpr int PatienceMs = 10000;
constexpr uint64_t Interval = 100000; // µs between hand-overs

// Clocks for the reader, called on the reader thread.
namespace tick {

std::mutex mutex;
std::condition_variable taken;
std::deque<uint64_t> readings; // the next ones; the last is repeated
uint64_t last = 0;
int count = 0;
size_t stackSize = 0;

void Script(std::vector<uint64_t> values)
{
    std::lock_guard lock(mutex);
    readings.assign(values.begin(), values.end());
    last = 0;
    count = 0;
    stackSize = 0;
}

bool WaitForReadings(int n)
{
    std::unique_lock lock(mutex);
    return taken.wait_for(lock, Patience, [n] { return count >= n; });
}

uint64_t Scripted()
{
    std::lock_guard lock(mutex);
    if (!readings.empty()) {
        last = readings.front();
        readings.pop_front();
    }
    ++count;
    taken.notify_all();
    return last;
}

// The first reading is taken before the first pass: stopping from there is
// the only way to have the flag set before that pass. QThread drops a
// request made before start().
uint64_t StopsAtOnce()
{
    QThread::currentThread()->requestInterruption();
    return 0;
}

uint64_t MeasuresTheStack()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    std::lock_guard lock(mutex);
    stackSize = size;
    ++count;
    taken.notify_all();
    return 0;
}

} // namespace tick

// Every logged call, the reader's included.
QStringList AllCalls()
{
    QStringList out;
    for (const fake::Call &call : fake::calls())
        out << QString::fromStdString(call.str());
    return out;
}

std::vector<uint8_t> RisingFrame(size_t length)
{
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = static_cast<uint8_t>(i);
    return frame;
}

} // namespace

using Readings = std::vector<uint64_t>;
Q_DECLARE_METATYPE(Readings)

class TestReader : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

private slots:
    void init()
    {
        app = std::make_unique<App>();
        fake::clearCalls();
    }
    void cleanup() { app.reset(); }

    void onePass_data();
    void onePass();
    void handsOverAtMostEveryInterval_data();
    void handsOverAtMostEveryInterval();
    void flagIsTestedBeforeTheFirstPass();
    void startsOneReaderWithItsOwnStack();
    void startDropsAReaderWhoseThreadCouldNotStart();
    void waitingForAThreadThatNeverStartedReturns();
    void stopServesTheHandOverTheReaderIsBlockedIn();
    void stopWaitsOutTheWaitOnASilentCamera();
    void survivesStartStopCyclesWhileFramesFlow();
};

void TestReader::onePass_data()
{
    QTest::addColumn<uint32_t>("waiting");
    QTest::addColumn<uint32_t>("read");
    QTest::addColumn<uint32_t>("bytesPerSecond");
    QTest::addColumn<bool>("readsThePipe");
    QTest::addColumn<bool>("handsOver");
    QTest::addColumn<QString>("ratePanel");
    QTest::addColumn<QString>("backlogPanel");

    QTest::newRow("less than a frame waiting: nothing read")
        << 101u << 102u << 510u << false << false << "FPS: 0" << "MEM: 0";
    QTest::newRow("a frame read, the rest left as backlog")
        << 500u << 102u << 510u << true << true << "FPS: 5" << "MEM: 398 Bytes";
    QTest::newRow("exactly one frame waiting")
        << 102u << 102u << 10200u << true << true << "FPS: 100" << "MEM: 0 Bytes";
    QTest::newRow("an empty read still asks the rate, hands nothing over")
        << 102u << 0u << 510u << true << false << "FPS: 0" << "MEM: 0";
    QTest::newRow("rate below one frame per second is 0")
        << 102u << 102u << 101u << true << true << "FPS: 0" << "MEM: 0 Bytes";
    QTest::newRow("rate rounds down")
        << 102u << 102u << 203u << true << true << "FPS: 1" << "MEM: 0 Bytes";
    QTest::newRow("a read longer than asked counts as one frame")
        << 600u << 500u << 0u << true << true << "FPS: 0" << "MEM: 498 Bytes";
    QTest::newRow("a backlog of kilobytes")
        << 5000u << 102u << 0u << true << true << "FPS: 0" << "MEM: 4.78 KB";
    QTest::newRow("a backlog past 2^31 shows as signed")
        << 0xFFFFFFFFu << 102u << 0u << true << true << "FPS: 0" << "MEM: -103 Bytes";
}

void TestReader::onePass()
{
    QFETCH(uint32_t, waiting);
    QFETCH(uint32_t, read);
    QFETCH(uint32_t, bytesPerSecond);
    QFETCH(bool, readsThePipe);
    QFETCH(bool, handsOver);
    QFETCH(QString, ratePanel);
    QFETCH(QString, backlogPanel);
    TThCamReader::SetTickSource(AlwaysDue);
    // One pass with these answers; every later pass finds nothing waiting.
    fake::answerOnce("ls_waitforpipecount", waiting);
    fake::answerOnce("ls_getpipe", read);
    fake::answerOnce("ls_getfps", bytesPerSecond);
    fake::frameOnce(RisingFrame(FrameLength));
    QSignalSpy replaced(Form1->Chart1, &FrameChart::PointsChanged);

    Form1->StartReader();
    if (handsOver)
        QVERIFY(replaced.wait(PatienceMs));
    QVERIFY(fake::waitForCalls("ls_waitforpipecount", 2, Patience));

    QCOMPARE(replaced.count(), handsOver ? 1 : 0);
    const QStringList calls = AllCalls();
    QCOMPARE(calls.value(0), "ls_waitforpipecount(102,100)");
    if (readsThePipe)
        QCOMPARE(calls.mid(1, 3), QStringList({"ls_getpipe(0,102)", "ls_getfps()", "ls_waitforpipecount(102,100)"}));
    else
        QCOMPARE(calls.value(1), "ls_waitforpipecount(102,100)");
    QCOMPARE(Status(1), ratePanel);
    QCOMPARE(Status(2), backlogPanel);
    if (handsOver) {
        const int shown = std::min<int>(read, FrameLength);
        const QList<QPointF> points = ShownPoints();
        for (int i = 0; i < FrameLength; ++i)
            QCOMPARE(points.at(i).y(), qreal(i < shown ? i : 0));
    }
}

void TestReader::handsOverAtMostEveryInterval_data()
{
    // Readings: the start of the run, then per frame one to compare with the
    // last hand-over and, when handing over, one to remember.
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("handOvers");
    QTest::newRow("exactly the interval after the start") << Readings{0, 100000, 100000} << 1 << 1;
    QTest::newRow("one microsecond short") << Readings{0, 99999} << 1 << 0;
    QTest::newRow("the interval counts from the start of the run") << Readings{50000, 149999} << 1 << 0;
    QTest::newRow("a clock set back hands over") << Readings{500000, 0, 0} << 1 << 1;
    QTest::newRow("the next interval counts from a fresh reading")
        << Readings{0, 100000, 150000, 200000} << 2 << 1;
    QTest::newRow("one frame per interval, each handed over")
        << Readings{0, 100000, 100000, 200000, 200000} << 2 << 2;
    QTest::newRow("frames within the interval are read, not shown")
        << Readings{0, 100000, 100000, 100001, 150000, 199999, 200000, 200000} << 5 << 2;
}

void TestReader::handsOverAtMostEveryInterval()
{
    QFETCH(Readings, readings);
    QFETCH(int, frames);
    QFETCH(int, handOvers);
    tick::Script(readings);
    TThCamReader::SetTickSource(tick::Scripted);
    for (int i = 0; i < frames; ++i)
        fake::answerOnce("ls_waitforpipecount", FrameLength);
    fake::answer("ls_getpipe", FrameLength);
    QSignalSpy replaced(Form1->Chart1, &FrameChart::PointsChanged);

    Form1->StartReader();
    while (replaced.count() < handOvers)
        QVERIFY(replaced.wait(PatienceMs));
    QVERIFY(fake::waitForCalls("ls_waitforpipecount", frames + 1, Patience));

    QCOMPARE(replaced.count(), handOvers);
    QCOMPARE(fake::count("ls_getpipe"), frames);
}

void TestReader::flagIsTestedBeforeTheFirstPass()
{
    TThCamReader::SetTickSource(tick::StopsAtOnce);
    fake::answer("ls_waitforpipecount", FrameLength);
    fake::answer("ls_getpipe", FrameLength);

    Form1->StartReader();
    Form1->StopReader();

    QCOMPARE(AllCalls(), QStringList());
}

void TestReader::startsOneReaderWithItsOwnStack()
{
    Form1->StopReader();
    QCOMPARE(Reader, nullptr);
    QCOMPARE(AllCalls(), QStringList());

    tick::Script({});
    TThCamReader::SetTickSource(tick::MeasuresTheStack);
    Form1->StartReader();
    TThCamReader *first = Reader;
    QVERIFY(first);
    Form1->StartReader();
    QCOMPARE(Reader, first);

    QCOMPARE(first->stackSize(), 4u * 1024 * 1024);
    QVERIFY(tick::WaitForReadings(1));
    {
        std::lock_guard lock(tick::mutex);
        QCOMPARE(tick::stackSize, size_t(4 * 1024 * 1024));
    }
    Form1->StopReader();
    QCOMPARE(Reader, nullptr);
}

// A stack of one byte is refused, and no thread is created. Qt says so in a
// message whose kind and words differ between its versions: none is looked for.
void TestReader::startDropsAReaderWhoseThreadCouldNotStart()
{
    TThCamReader::SetStackSizeOfNewReaders(1);
    Form1->StartReader();
    QCOMPARE(Reader, nullptr);
    Form1->StopReader();
    QCOMPARE(AllCalls(), QStringList());

    // Nothing is left behind that would keep the next start from running one.
    TThCamReader::SetStackSizeOfNewReaders(0);
    Form1->StartReader();
    QVERIFY(Reader);
    QVERIFY(Reader->isRunning());
    QCOMPARE(Reader->stackSize(), 4u * 1024 * 1024);
    Form1->StopReader();
    QCOMPARE(Reader, nullptr);
}

// Qt refuses a stack below the system's least, and then creates no thread;
// a wait for its end must not wait for a word it will never send.
void TestReader::waitingForAThreadThatNeverStartedReturns()
{
    TThCamReader reader;
    reader.setStackSize(1);
    // Qt says so in a message whose kind and words differ between its
    // versions: none is looked for.
    reader.start();
    QVERIFY(!reader.HasStarted());
    reader.WaitServingHandovers();
    QCOMPARE(fake::count("ls_waitforpipecount"), 0);
}

void TestReader::stopServesTheHandOverTheReaderIsBlockedIn()
{
    tick::Script({0, Interval, Interval});
    TThCamReader::SetTickSource(tick::Scripted);
    fake::answerOnce("ls_waitforpipecount", 500);
    fake::answerOnce("ls_getpipe", FrameLength);
    fake::answerOnce("ls_getfps", 510);
    fake::frameOnce(RisingFrame(FrameLength));
    QSignalSpy replaced(Form1->Chart1, &FrameChart::PointsChanged);

    Form1->StartReader();
    // The third reading is the last thing before the hand-over.
    QVERIFY(tick::WaitForReadings(3));
    Form1->StopReader();

    QCOMPARE(Reader, nullptr);
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(Status(1), "FPS: 5");
    QCOMPARE(Status(2), "MEM: 398 Bytes");
    QCOMPARE(ShownPoints().at(101).y(), 101.0);
    QCOMPARE(fake::count("ls_waitforpipecount"), 1);
    // The call the event loop was also told of is gone with its reader.
    QCoreApplication::processEvents();
    QCOMPARE(replaced.count(), 1);
}

void TestReader::stopWaitsOutTheWaitOnASilentCamera()
{
    TThCamReader::SetTickSource(AlwaysDue);
    // Long enough that the stop surely comes while the reader waits.
    fake::setPipeIdle(500ms);
    QSignalSpy replaced(Form1->Chart1, &FrameChart::PointsChanged);

    Form1->StartReader();
    QVERIFY(fake::waitForCalls("ls_waitforpipecount", 1, Patience));
    Form1->StopReader();

    QCOMPARE(Reader, nullptr);
    QCOMPARE(AllCalls(), QStringList({"ls_waitforpipecount(102,100)"}));
    QCoreApplication::processEvents();
    QCOMPARE(replaced.count(), 0);
    QCOMPARE(Status(1), "FPS: 0");
}

// Stops land anywhere in a pass: before a hand-over, in one, between two.
// Every frame read must still reach the window, on its thread, and no stop
// may hang.
void TestReader::survivesStartStopCyclesWhileFramesFlow()
{
    TThCamReader::SetTickSource(AlwaysDue);
    fake::setRecording(false);
    fake::setPipeIdle(0ms);
    fake::answer("ls_waitforpipecount", FrameLength);
    fake::answer("ls_getpipe", FrameLength);
    fake::answer("ls_getfps", 1020);
    QSignalSpy replaced(Form1->Chart1, &FrameChart::PointsChanged);
    int offGuiThread = 0;
    connect(Form1->Chart1, &FrameChart::PointsChanged, this, [&offGuiThread] {
        if (QThread::currentThread() != qApp->thread())
            ++offGuiThread;
    }, Qt::DirectConnection);

    constexpr int Cycles = 3000;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        Form1->StartReader();
        switch (cycle % 3) {
        case 0:
            break;
        case 1:
            QCoreApplication::processEvents();
            break;
        case 2: {
            const int before = replaced.count();
            while (replaced.count() == before)
                QVERIFY(replaced.wait(PatienceMs));
            break;
        }
        }
        Form1->StopReader();
        QCOMPARE(Reader, nullptr);
    }

    QCOMPARE(offGuiThread, 0);
    QVERIFY(replaced.count() >= Cycles / 3);
    QCOMPARE(replaced.count(), fake::count("ls_getpipe"));
    QCOMPARE(Status(1), "FPS: 10");
}

QTEST_MAIN(TestReader)
#include "test_reader.moc"
