// The reader's taps: which frames reach them, on which thread, and what a
// detached tap is spared.
#include "apptest.h"

#include "core/frametap.h"

#include <QThread>

#include <vector>

namespace {

std::vector<uint8_t> FrameOf(uint8_t value, size_t length = FrameLength)
{
    return std::vector<uint8_t>(length, value);
}

// Keeps what it is given, for the test thread to look at.
class RecordingTap : public FrameTap
{
public:
    void FrameTaken(const uint8_t *frame, uint64_t takenMicros) override
    {
        frames.emplace_back(frame, frame + FrameLength);
        times.push_back(takenMicros);
    }
    void AtHandover(const Handover &handover) override
    {
        handOverThreads.push_back(QThread::currentThread());
        handedOverBytes.push_back(handover.bytesRead);
    }
    void ReaderEnded(ReaderEnd) override { ++readerEnds; }
    // Reader thread's until the reader has ended.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> times;
    // GUI thread's.
    std::vector<QThread *> handOverThreads;
    std::vector<uint32_t> handedOverBytes;
    int readerEnds = 0;
};

// Waits for the reader's passes while serving its hand-overs: blocking here
// would leave a reader that hands over waiting for this thread.
bool ServeUntilPasses(int n)
{
    return QTest::qWaitFor([n] { return fake::count("ls_waitforpipecount") >= n; }, 10000);
}

// Three passes: a whole frame, half of one, a whole one again.
void ScriptWholeHalfWhole()
{
    for (int i = 0; i < 3; ++i)
        fake::answerOnce("ls_waitforpipecount", FrameLength);
    fake::answerOnce("ls_getpipe", FrameLength);
    fake::answerOnce("ls_getpipe", FrameLength / 2);
    fake::answerOnce("ls_getpipe", FrameLength);
    fake::frameOnce(FrameOf(1));
    fake::frameOnce(FrameOf(2));
    fake::frameOnce(FrameOf(3));
}

} // namespace

class TestFrameTap : public QObject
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

    void everyWholeFrameReachesEachTapInOrder()
    {
        RecordingTap first, second;
        ReaderTaps.Attach(FrameTaps::Averaging, &first);
        ReaderTaps.Attach(FrameTaps::Lines, &second);
        ScriptWholeHalfWhole();

        Form1->StartReader();
        QVERIFY(ServeUntilPasses(4));
        Form1->StopReader();

        for (RecordingTap *tap : {&first, &second}) {
            QCOMPARE(tap->frames, (std::vector<std::vector<uint8_t>>{FrameOf(1), FrameOf(3)}));
            QVERIFY(tap->times[0] <= tap->times[1]);
        }
        QCOMPARE(first.times, second.times);
    }

    void handOverReachesTheTapOnTheGuiThread()
    {
        RecordingTap tap;
        ReaderTaps.Attach(FrameTaps::Lines, &tap);
        TThCamReader::SetTickSource(AlwaysDue);
        ScriptWholeHalfWhole();

        Form1->StartReader();
        QVERIFY(ServeUntilPasses(4));
        Form1->StopReader();

        for (QThread *thread : tap.handOverThreads)
            QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(tap.frames.size(), size_t(2));
        QCOMPARE(tap.handedOverBytes, (std::vector<uint32_t>{FrameLength, FrameLength / 2, FrameLength}));
    }

    void aDetachedTapIsSpared()
    {
        RecordingTap tap;
        ReaderTaps.Attach(FrameTaps::Lines, &tap);
        ReaderTaps.Detach(FrameTaps::Lines);
        QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Lines));
        TThCamReader::SetTickSource(AlwaysDue);
        ScriptWholeHalfWhole();

        Form1->StartReader();
        QVERIFY(ServeUntilPasses(4));
        Form1->StopReader();

        QVERIFY(tap.frames.empty());
        QVERIFY(tap.handOverThreads.empty());
    }

    // The capture asks whether a camera streams and at what rate without a
    // tap of its own, and ends a recording when the reader ends.
    void theReaderIsKnownFromItsStartToItsEnd()
    {
        RecordingTap tap;
        ReaderTaps.Attach(FrameTaps::Lines, &tap);
        TThCamReader::SetTickSource(AlwaysDue);
        fake::answer("ls_getfps", 100 * FrameLength);
        ScriptWholeHalfWhole();

        QVERIFY(!ReaderTaps.ReaderRunning());
        Form1->StartReader();
        QVERIFY(ReaderTaps.ReaderRunning());
        QVERIFY(ServeUntilPasses(4));
        QCOMPARE(tap.readerEnds, 0);
        QCOMPARE(ReaderTaps.FrameRate(), uint32_t(100));
        Form1->StopReader();

        QCOMPARE(tap.readerEnds, 1);
        QVERIFY(!ReaderTaps.ReaderRunning());
        QCOMPARE(ReaderTaps.FrameRate(), uint32_t(0));
    }
};

QTEST_MAIN(TestFrameTap)
#include "test_frametap.moc"
