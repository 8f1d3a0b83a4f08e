// Ending a recording at once (a second Ctrl+C): the line being written is
// the last, the lines still waiting are dropped, and the files end whole.
#include "capture/linebuffer.h"
#include "capture/recorder.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace {

// Holds the writer thread inside one Add until the test lets it go.
class HeldWriter : public FormatWriter
{
public:
    explicit HeldWriter(uint64_t holdAt) : m_holdAt(holdAt) {}

    QString Begin(const RecordingMetadata &) override { return {}; }
    QString Add(uint64_t number, uint64_t, const uint8_t *) override
    {
        if (number == m_holdAt) {
            std::unique_lock lock(m_mutex);
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        ++m_added;
        return {};
    }
    QString Flush() override { return {}; }
    QString End(const RecordingResult &) override
    {
        m_ended = true;
        return {};
    }
    uint64_t Saved() const override { return m_added; }
    uint64_t FirstUnsaved() const override { return m_added; }

    void WaitUntilHolding()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool Ended() const { return m_ended; }

private:
    const uint64_t m_holdAt;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    uint64_t m_added = 0;
    bool m_ended = false;
};

} // namespace

class TestRecorderStopNow : public QObject
{
    Q_OBJECT

private slots:
    void waitingLinesAreDropped_data();
    void waitingLinesAreDropped();
};

void TestRecorderStopNow::waitingLinesAreDropped_data()
{
    QTest::addColumn<bool>("stoppedFirst"); // a plain stop asked before, as the first Ctrl+C does
    QTest::newRow("at once") << false;
    QTest::newRow("after a stop") << true;
}

void TestRecorderStopNow::waitingLinesAreDropped()
{
    QFETCH(bool, stoppedFirst);
    LineBuffer buffer;
    auto writer = std::make_unique<HeldWriter>(10);
    HeldWriter &held = *writer;
    Recorder recorder(buffer, std::move(writer), {});
    QCOMPARE(recorder.Start({}, 0), QString());
    const uint8_t line[LineBytes] = {};
    for (int i = 0; i < 1000; ++i)
        buffer.Push(line, uint64_t(i));
    held.WaitUntilHolding();

    QSignalSpy ended(&recorder, &Recorder::Ended);
    if (stoppedFirst)
        recorder.Stop();
    recorder.StopNow();
    held.Release();
    QVERIFY(ended.wait(5000));
    const auto result = ended.first().first().value<RecordingResult>();
    QCOMPARE(result.ending, RecordingResult::Stopped);
    QCOMPARE(result.recorded, 11u); // lines 0 to 10: the one held was the last
    QCOMPARE(result.taken, 1000u);
    QCOMPARE(result.lost, 0u);
    QVERIFY(held.Ended());
}

QTEST_GUILESS_MAIN(TestRecorderStopNow)
#include "test_recorderstopnow.moc"
