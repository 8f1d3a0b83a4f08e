// The camera goes away while the program streams from it: the reader stops
// reading, the window stays usable, and Close, enumerate and Open bring the
// camera back once it is there again.
#include "systemtest.h"
#include "tickgate.h"

#include <algorithm>

#include <optional>

namespace {

constexpr auto UnplugAfter = 1500ms;

} // namespace

class SystemUnplug : public QObject
{
    Q_OBJECT

    std::optional<Program> m_program;

private slots:
    void cleanup() { m_program.reset(); }

    void unplugWhileStreaming_data();
    void unplugWhileStreaming();
    void unplugWithHandoverPending();
    void unplugWithInfoOpen();
};

void SystemUnplug::unplugWhileStreaming_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<bool>("byHand");
    QTest::newRow("pulled, the only camera") << 1 << true;
    QTest::newRow("pulled, first of two") << 2 << true;
    QTest::newRow("after streaming a while, the only camera") << 1 << false;
    QTest::newRow("after streaming a while, first of two") << 2 << false;
}

void SystemUnplug::unplugWhileStreaming()
{
    QFETCH(int, cameras);
    QFETCH(bool, byHand);
    vxsim_options options = Cameras(cameras);
    if (!byHand)
        options.unplug_after = UnplugAfter;
    m_program.emplace(options);
    STEP(EnumerateAndStart());
    const QStringList listed = Listed();
    QCOMPARE(listed.size(), cameras);
    STEP(ExpectFrames(2));

    if (byHand) {
        QVERIFY(vxsim_unplug(0));
    } else {
        // The library tells no one when it pulls the plug; only asking
        // the camera shows it.
        QTRY_COMPARE_WITH_TIMEOUT(StateCode(), vxsim_disconnected, PatienceMs);
    }
    STEP(ExpectReaderWaiting());
    STEP(ExpectResponsive());
    // The window's own controls report the camera gone, and nothing else.
    QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
    const QString gone = ErrorOf(vxsim_disconnected);
    QCOMPARE(Status(), "GET STATE: " + gone);
    Form1->tb_gain->setValue(Form1->tb_gain->value() + 3);
    QCOMPARE(Status(), "SET GAIN: " + gone);
    // A reader that was stuck or had lost its way would not be waiting now.
    STEP(ExpectReaderWaiting());

    STEP(CloseReenumerateReopen(listed, 0, [&] {
        if (byHand)
            QVERIFY(vxsim_replug(0));
    }));
}

// The reader holds a frame and waits for the GUI thread, which is busy, when
// the camera goes: the frame is still shown once the GUI thread gets to it,
// and the reader then carries on into the wait, not into a stale frame.
void SystemUnplug::unplugWithHandoverPending()
{
    tickgate::Install();
    m_program.emplace();
    STEP(EnumerateAndStart());
    const QStringList listed = Listed();
    vxsim_await_waiters(1);

    QVERIFY(tickgate::MakeDueAndAwaitHandover());
    QVERIFY(vxsim_unplug(0));
    QCOMPARE(StateCode(), vxsim_disconnected);

    QSignalSpy redrawn(Form1->Chart1, &FrameChart::PointsChanged);
    QVERIFY(redrawn.wait(PatienceMs));
    const QList<QPointF> shown = ShownPoints();
    QCOMPARE(shown.size(), FrameLength);
    QVERIFY2(std::any_of(shown.begin(), shown.end(), [](const QPointF &p) { return p.y() != 0; }),
             "the frame handed over is empty");
    STEP(ExpectReaderWaiting());
    STEP(ExpectResponsive());

    STEP(CloseReenumerateReopen(listed, 0, [] {
        tickgate::Remove(); // no reader runs between Close and Open
        QVERIFY(vxsim_replug(0));
    }));
}

// The modal Info dialog runs its own event loop: hand-overs go on in it, the
// camera goes while it is open, and the dialog, shown again, says what it
// can no longer ask.
void SystemUnplug::unplugWithInfoOpen()
{
    m_program.emplace();
    STEP(EnumerateAndStart());
    const QStringList listed = Listed();
    STEP(ExpectFrames(1));

    struct {
        bool framesWhileOpen = false;
        bool unplugged = false;
        QString packetLength;
        QString product;
    } seen;
    // Closing is the timer's last act whatever it saw; a failed check is
    // reported after the dialog is gone.
    QTimer::singleShot(0, fminfo, [&] {
        QSignalSpy redrawn(Form1->Chart1, &FrameChart::PointsChanged);
        seen.framesWhileOpen = redrawn.wait(PatienceMs) && redrawn.wait(PatienceMs);
        seen.unplugged = vxsim_unplug(0);
        fminfo->btn_close->click();
    });
    QTest::mouseClick(Form1->btn_info, Qt::LeftButton);
    QVERIFY(fminfo->isHidden());
    QVERIFY2(seen.framesWhileOpen, "no hand-over was served while the dialog was open");
    QVERIFY(seen.unplugged);
    QCOMPARE(StateCode(), vxsim_disconnected);
    STEP(ExpectReaderWaiting());

    QTimer::singleShot(0, fminfo, [&] {
        seen.packetLength = fminfo->lb_packetlength->text();
        seen.product = fminfo->lb_product->text();
        fminfo->btn_close->click();
    });
    QTest::mouseClick(Form1->btn_info, Qt::LeftButton);
    QVERIFY(fminfo->isHidden());
    QCOMPARE(seen.packetLength, "???");
    QVERIFY2(listed.value(0).startsWith(seen.product + ' '), qPrintable(seen.product)); // from the enumeration
    STEP(ExpectResponsive());

    STEP(CloseReenumerateReopen(listed, 0, [] { QVERIFY(vxsim_replug(0)); }));
}

QTEST_MAIN(SystemUnplug)
#include "tst_system_unplug.moc"
