// The program ends with a camera streaming, the way main() ends it: the
// reader is stopped while the window is still there, then the window goes.
#include "systemtest.h"
#include "tickgate.h"

#include <QCoreApplication>

class SystemEnd : public QObject
{
    Q_OBJECT

private slots:
    void endWhileStreaming_data();
    void endWhileStreaming();
};

void SystemEnd::endWhileStreaming_data()
{
    QTest::addColumn<bool>("handoverPending");
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("streaming") << false << false;
    QTest::newRow("hand-over waiting for the GUI thread") << true << false;
    QTest::newRow("camera unplugged") << false << true;
    QTest::newRow("camera unplugged, hand-over waiting") << true << true;
}

void SystemEnd::endWhileStreaming()
{
    QFETCH(bool, handoverPending);
    QFETCH(bool, unplugged);
    if (handoverPending)
        tickgate::Install();
    Program program;
    STEP(EnumerateAndStart());
    if (handoverPending) {
        vxsim_await_waiters(1);
        QVERIFY(tickgate::MakeDueAndAwaitHandover());
    } else {
        STEP(ExpectFrames(2));
    }
    if (unplugged)
        QVERIFY(vxsim_unplug(0));

    // From here on the event loop does not run, as after application.exec().
    QSignalSpy redrawn(Form1->Chart1, &FrameChart::PointsChanged);
    Form1->StopReader();
    QVERIFY(!Reader);
    if (handoverPending)
        QCOMPARE(redrawn.count(), 1); // served by the stop, not left for a later loop
    // The program does not close the camera on its way out.
    QCOMPARE(ls_currentdeviceindex(), 0);
    delete Form1;
    Form1 = nullptr;
    fminfo = nullptr;
    // Whatever the reader had posted must not reach a window that is gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    STEP(ExpectResponsive());
}

QTEST_MAIN(SystemEnd)
#include "tst_system_end.moc"
