// The Recorder's writer thread between a line buffer pushed by hand and a
// scripted format writer: every line in is a line written, in order, and
// each way a recording ends (stop, each limit, a failing write) ends it
// with the result that says so.
#include "capture/recorder.h"
#include "core/frametap.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

constexpr int PatienceMs = 20000;
const RecordingMetadata Metadata = {{"camera", "by hand"}, {"integration time", "100 us"}};

// A line that tells its own number in every byte.
struct NumberedLine {
    explicit NumberedLine(uint64_t number)
    {
        for (std::size_t i = 0; i < LineBytes; ++i)
            bytes[i] = static_cast<uint8_t>(number * 7 + i);
    }
    uint8_t bytes[LineBytes];
};

// What the writer was given, and what it is to do. It outlives the writer,
// which the recorder owns; the writer thread alone touches it while the
// recording runs, but for the hold.
struct Script {
    QString beginFails, flushFails, endFails;
    std::optional<uint64_t> addFailsAt;
    std::optional<uint64_t> holdAt; // Add of this line waits for Release

    int begins = 0, ends = 0;
    RecordingMetadata metadata;
    std::vector<uint64_t> numbers, micros;
    int wrongBytes = 0;
    RecordingResult endedWith;

    void AwaitHeld()
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return held; });
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    void Hold()
    {
        std::unique_lock lock(mutex);
        held = true;
        wake.notify_all();
        wake.wait(lock, [this] { return released; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool held = false, released = false;
};

class ScriptedWriter : public FormatWriter
{
public:
    explicit ScriptedWriter(Script &script) : m_script(script) {}

    QString Begin(const RecordingMetadata &metadata) override
    {
        ++m_script.begins;
        m_script.metadata = metadata;
        return m_script.beginFails;
    }
    QString Add(uint64_t number, uint64_t micros, const uint8_t *line) override
    {
        if (m_script.holdAt == number)
            m_script.Hold();
        if (m_script.addFailsAt == number)
            return "lines.test: No space left on device";
        m_script.numbers.push_back(number);
        m_script.micros.push_back(micros);
        m_script.wrongBytes += std::memcmp(line, NumberedLine(number).bytes, LineBytes) != 0;
        return {};
    }
    // As a file's flush, it has something to fail at only once lines came.
    QString Flush() override { return m_script.numbers.empty() ? QString() : m_script.flushFails; }
    QString End(const RecordingResult &result) override
    {
        ++m_script.ends;
        m_script.endedWith = result;
        return m_script.endFails;
    }
    uint64_t Saved() const override { return m_script.numbers.size(); }
    uint64_t FirstUnsaved() const override { return m_script.numbers.empty() ? 0 : m_script.numbers.back() + 1; }

private:
    Script &m_script;
};

// A recording of a scripted writer; lines pushed are stamped a step apart
// from its start.
struct Recording {
    Recording(Script &script, Recorder::Limits limits, uint64_t stepMicros = 100)
        : recorder(buffer, std::make_unique<ScriptedWriter>(script), limits), ended(&recorder, &Recorder::Ended),
          step(stepMicros)
    {}

    QString Start(uint64_t startMicros = MonotonicMicros())
    {
        start = startMicros;
        return recorder.Start(Metadata, start);
    }
    void Push(uint64_t count)
    {
        for (uint64_t end = pushed + count; pushed < end; ++pushed)
            buffer.Push(NumberedLine(pushed).bytes, start + pushed * step);
    }
    std::optional<RecordingResult> Result()
    {
        if (ended.isEmpty() && !ended.wait(PatienceMs))
            return std::nullopt;
        return ended.at(0).at(0).value<RecordingResult>();
    }

    LineBuffer buffer;
    Recorder recorder;
    QSignalSpy ended;
    uint64_t step;
    uint64_t start = 0;
    uint64_t pushed = 0;
};

// The writer got lines 0 to count - 1, in order, whole, at their times.
void ExpectWritten(const Script &script, uint64_t count, uint64_t stepMicros = 100)
{
    QCOMPARE(script.numbers.size(), count);
    for (uint64_t i = 0; i < count; ++i) {
        QCOMPARE(script.numbers[i], i);
        QCOMPARE(script.micros[i], i * stepMicros);
    }
    QCOMPARE(script.wrongBytes, 0);
}

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT

private slots:
    void everyLineWritten();
    void limits_data();
    void limits();
    void timeUpWithoutLines();
    void fullRingCountsLost();
    void failures_data();
    void failures();
    void startRefused();
    void endsWhenDestroyed();
};

void TestRecorder::everyLineWritten()
{
    Script script;
    Recording recording(script, {});
    recording.recorder.Stop(); // before the start: nothing to stop
    QCOMPARE(recording.Start(), QString());
    QVERIFY(recording.recorder.Running());
    QVERIFY(recording.buffer.IsAttached(LineBuffer::Recording));
    recording.Push(5000);
    recording.recorder.Stop();
    recording.recorder.Stop();
    // Taken off at the stop: what comes later is not the recording's.
    QVERIFY(!recording.buffer.IsAttached(LineBuffer::Recording));
    recording.Push(10);

    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::Stopped);
    QCOMPARE(result->recorded, 5000u);
    QCOMPARE(result->taken, 5000u);
    QCOMPARE(result->lost, 0u);
    QVERIFY(result->error.isEmpty());
    QVERIFY(!recording.recorder.Running());
    QCOMPARE(recording.recorder.Recorded(), 5000u);
    QCOMPARE(recording.ended.count(), 1);
    ExpectWritten(script, 5000);
    QCOMPARE(script.begins, 1);
    QCOMPARE(script.metadata, Metadata);
    QCOMPARE(script.ends, 1);
    QCOMPARE(script.endedWith.taken, 5000u);
}

void TestRecorder::limits_data()
{
    QTest::addColumn<quint64>("lines");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<quint64>("step"); // µs between the lines' times
    QTest::addColumn<quint64>("pushed");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("a line count") << quint64(3000) << quint64(0) << quint64(100) << quint64(5000) << quint64(3000);
    // It is seen reached when the line after the last it takes comes.
    QTest::newRow("a line count, one line past") << quint64(3000) << quint64(0) << quint64(100) << quint64(3001) << quint64(3000);
    // Told by the lines' times: a second is 1 000 lines 1 ms apart.
    QTest::newRow("a time") << quint64(0) << quint64(2) << quint64(1000) << quint64(5000) << quint64(2000);
    QTest::newRow("both, the count first") << quint64(1500) << quint64(2) << quint64(1000) << quint64(5000) << quint64(1500);
    QTest::newRow("both, the time first") << quint64(2500) << quint64(2) << quint64(1000) << quint64(5000) << quint64(2000);
}

void TestRecorder::limits()
{
    QFETCH(quint64, lines);
    QFETCH(quint64, seconds);
    QFETCH(quint64, step);
    QFETCH(quint64, pushed);
    QFETCH(quint64, expected);
    Script script;
    // The lines' times run ahead of the clock: the first line past the
    // time ends the recording long before the clock gets there.
    Recording recording(script, {.lines = lines, .seconds = seconds}, step);
    QCOMPARE(recording.Start(), QString());
    recording.Push(pushed);
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::LimitReached);
    QCOMPARE(result->recorded, uint64_t(expected));
    QCOMPARE(result->taken, uint64_t(expected));
    QCOMPARE(result->lost, 0u);
    QCOMPARE(script.ends, 1);
    ExpectWritten(script, expected, step);
}

// While no lines come, the clock alone ends a recording with a time limit.
void TestRecorder::timeUpWithoutLines()
{
    Script script;
    Recording recording(script, {.seconds = 1});
    QCOMPARE(recording.Start(MonotonicMicros() - 2000000), QString());
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::LimitReached);
    QCOMPARE(result->recorded, 0u);
    QCOMPARE(result->taken, 0u);
    QCOMPARE(script.ends, 1);
}

// A writer held up loses the lines that find the ring full; the count
// says so, and what it got is unbroken from the start.
void TestRecorder::fullRingCountsLost()
{
    Script script;
    script.holdAt = 0;
    Recording recording(script, {});
    QCOMPARE(recording.Start(), QString());
    recording.Push(1);
    script.AwaitHeld();
    recording.Push(99999);
    QVERIFY(recording.recorder.Lost() > 0);
    script.Release();
    recording.recorder.Stop();
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::Stopped);
    QCOMPARE(result->taken, 100000u);
    QCOMPARE(result->lost, recording.recorder.Lost());
    QCOMPARE(result->recorded + result->lost, result->taken);
    ExpectWritten(script, result->recorded);
}

void TestRecorder::failures_data()
{
    QTest::addColumn<QString>("fails"); // the writer's call that fails
    QTest::addColumn<bool>("stop");     // the test stops it, or it ends by itself
    QTest::addColumn<quint64>("recorded");
    QTest::addColumn<QString>("error");
    QTest::newRow("a line") << "add" << false << quint64(600) << "lines.test: No space left on device";
    QTest::newRow("a flush while the lines pause") << "flush" << false << quint64(1000) << "flush failed";
    QTest::newRow("the end") << "end" << true << quint64(1000) << "end failed";
    // The first fault is the one told.
    // The end's own failure is told as well, not left out behind the first.
    QTest::newRow("a line, then the end") << "add end" << false << quint64(600)
                                          << "lines.test: No space left on device; end failed";
}

// Held at the first line until every line is in, so that the result's
// counts do not depend on the writer's pace.
void TestRecorder::failures()
{
    QFETCH(QString, fails);
    QFETCH(bool, stop);
    QFETCH(quint64, recorded);
    QFETCH(QString, error);
    Script script;
    script.holdAt = 0;
    if (fails.contains("add"))
        script.addFailsAt = 600;
    if (fails.contains("flush"))
        script.flushFails = "flush failed";
    if (fails.contains("end"))
        script.endFails = "end failed";
    Recording recording(script, {});
    QCOMPARE(recording.Start(), QString());
    recording.Push(1000);
    script.Release();
    if (stop)
        recording.recorder.Stop();
    const auto result = recording.Result();
    QVERIFY(result);
    QCOMPARE(result->ending, RecordingResult::Failed);
    QCOMPARE(result->error, error);
    QCOMPARE(result->recorded, uint64_t(recorded));
    QCOMPARE(result->firstUnsaved, uint64_t(recorded));
    QCOMPARE(result->taken, 1000u);
    QCOMPARE(result->lost, 0u);
    // Its files are closed whatever failed.
    QCOMPARE(script.ends, 1);
    ExpectWritten(script, recorded);
}

void TestRecorder::startRefused()
{
    Script script;
    script.beginFails = "lines.test: Permission denied";
    Recording recording(script, {});
    QCOMPARE(recording.Start(), "lines.test: Permission denied");
    QVERIFY(!recording.recorder.Running());
    QVERIFY(!recording.buffer.IsAttached(LineBuffer::Recording));
    recording.Push(10);
    recording.recorder.Stop();
    QCoreApplication::processEvents();
    QCOMPARE(recording.ended.count(), 0);
    QCOMPARE(script.ends, 0);
}

// Gone while running, as when the window closes: the lines it holds are
// written and its files closed before it goes.
void TestRecorder::endsWhenDestroyed()
{
    Script script;
    {
        Recording recording(script, {});
        QCOMPARE(recording.Start(), QString());
        recording.Push(3000);
    }
    QCOMPARE(script.ends, 1);
    QCOMPARE(script.endedWith.ending, RecordingResult::Stopped);
    ExpectWritten(script, 3000);
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"
