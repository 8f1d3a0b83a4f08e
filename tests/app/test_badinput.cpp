// What the operator does wrong: nonsense typed into the edits, buttons
// pressed with no camera, the window closed under an open box, Open and
// Enum hammered while frames stream. Each has one clear outcome, and
// nothing reaches the camera that the operator did not mean to send.
#include "apptest.h"

#include "camera/camera.h"
#include "chart/framechart.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A camera that has a frame waiting at every look.
void StreamWithoutPause()
{
    fake::setRecording(false);
    fake::setPipeIdle(0ms);
    fake::answer("ls_waitforpipecount", FrameLength);
    fake::answer("ls_getpipe", FrameLength);
    fake::answer("ls_getfps", 10200);
}

// Runs `act` on the modal window the next handler brings up, once it is up.
class WhenModal : public QObject
{
public:
    explicit WhenModal(std::function<void(QWidget *)> act)
    {
        QTimer::singleShot(0, this, [this, act] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            seen = modal->objectName().isEmpty() ? modal->metaObject()->className() : modal->objectName();
            act(modal);
        });
    }
    QString seen = "none";
};

void Dismiss(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        box->button(QMessageBox::Ok)->click();
    else if (auto *close = modal->findChild<QPushButton *>("btn_close"))
        QTest::mouseClick(close, Qt::LeftButton);
}

void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

constexpr int PatienceMs = 10000;

bool ConsistentlyOpen()
{
    return (Reader != nullptr) == (Form1->btn_open->text() == "Close") && (!Reader || Reader->isRunning());
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

private slots:
    void init()
    {
        FailOnBrokenConnections();
        TThCamReader::SetTickSource(AlwaysDue);
        app = std::make_unique<App>();
        // Focus moves, and so ends typing, only in the active window.
        QApplication::setActiveWindow(Form1);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        fake::setPipeIdle(2ms); // a silent camera that lets the reader stop soon
        Form1->ShowStatus("before");
        fake::clearCalls();
    }
    void cleanup() { app.reset(); }

    // Typing, Return and leaving the edit send nothing; the button sends
    // what the edit then holds, as one signed 32-bit decimal or the default.
    void integrationTimeIsSentOnlyByItsButton_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("a number") << "250" << "250";
        QTest::newRow("leading zeros") << "00250" << "250";
        QTest::newRow("minus zero is zero") << "-0" << "0";
        QTest::newRow("the lowest int as unsigned") << "-2147483648" << "2147483648";
        QTest::newRow("the highest int") << "2147483647" << "2147483647";
        QTest::newRow("all bits set is past a signed int") << "4294967295" << "10000";
        QTest::newRow("a sign alone") << "-" << "10000";
        QTest::newRow("two signs") << "--5" << "10000";
        QTest::newRow("hex is not decimal") << "0x10" << "10000";
        QTest::newRow("an exponent") << "1e3" << "10000";
        QTest::newRow("blanks only") << "   " << "10000";
        QTest::newRow("a thousands separator") << "10,000" << "10000";
        QTest::newRow("letters before digits") << "us250" << "10000";
    }
    void integrationTimeIsSentOnlyByItsButton()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Type(Form1->ed_exptime, typed);
        QTest::keyClick(Form1->ed_exptime, Qt::Key_Return);
        QTest::keyClick(Form1->ed_exptime, Qt::Key_Enter);
        Form1->btn_start->setFocus(); // leaves the edit
        QCOMPARE(Form1->ed_exptime->text(), typed);
        QCOMPARE(Calls(), QStringList{});
        QCOMPARE(Status(), QString("before"));

        QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
        QCOMPARE(Calls(), QStringList{"ls_setinttime(" + sent + ",1000)"});
        QCOMPARE(Form1->ed_exptime->text(), sent);
        QCOMPARE(Status(), "SET INT TIME: " + Ok());
    }

    // A typed count is taken when the edit is left or Return is pressed,
    // held to what CFG1 carries, and sent only by Set.
    void frameCountIsSentOnlyBySet_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("ending"); // the key that ends the typing; 0: leaving the edit
        QTest::addColumn<QString>("taken");
        QTest::newRow("0 raised to 1 by Return") << "0" << int(Qt::Key_Return) << "1";
        QTest::newRow("16 kept by leaving") << "16" << 0 << "16";
        QTest::newRow("17 held at 16 by leaving") << "17" << 0 << "16";
        QTest::newRow("32 held at 16 by Return") << "32" << int(Qt::Key_Return) << "16";
        QTest::newRow("past 32 bits keeps the count") << "99999999999" << int(Qt::Key_Return) << "3";
        QTest::newRow("negative raised to 1") << "-4" << 0 << "1";
        QTest::newRow("letters keep the count") << "ab" << int(Qt::Key_Return) << "3";
        QTest::newRow("nothing keeps the count") << "" << 0 << "3";
    }
    void frameCountIsSentOnlyBySet()
    {
        QFETCH(QString, typed);
        QFETCH(int, ending);
        QFETCH(QString, taken);
        Form1->ud_numframes->SetPosition(3);
        fake::clearCalls();
        Type(Form1->ed_numframes, typed);
        QCOMPARE(Calls(), QStringList{});
        if (ending)
            QTest::keyClick(Form1->ed_numframes, Qt::Key(ending));
        else
            Form1->btn_start->setFocus();
        QCOMPARE(Form1->ed_numframes->text(), taken);
        QCOMPARE(QString::number(Form1->ud_numframes->Position()), taken);
        QCOMPARE(Calls(), QStringList{});
        QCOMPARE(Status(), QString("before"));
    }

    // CFG1 holds 16 at most, so the arrows count from there after a larger
    // count was typed.
    void arrowsAfterATyped17StepFrom16_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("count");
        QTest::newRow("up stays at 16") << int(Qt::Key_Up) << 16;
        QTest::newRow("down goes to 15") << int(Qt::Key_Down) << 15;
    }
    void arrowsAfterATyped17StepFrom16()
    {
        QFETCH(int, key);
        QFETCH(int, count);
        Type(Form1->ed_numframes, "17");
        Form1->ud_numframes->setFocus(); // as a click on its arrows does
        QTest::keyClick(Form1->ud_numframes, Qt::Key(key));
        QCOMPARE(Form1->ud_numframes->Position(), count);
        QCOMPARE(Form1->ed_numframes->text(), QString::number(count));
        QCOMPARE(Calls(), QStringList{});
    }

    // With nothing listed and no camera open, every control once: those
    // that need a listed camera ask nothing, the others send their one call
    // and report the library's answer.
    void everyControlOnceWithNoCamera()
    {
        struct Press
        {
            QString what;
            std::function<void()> act;
            QStringList calls;
            QString status;
        };
        const auto click = [](QWidget *w) { return [w] { QTest::mouseClick(w, Qt::LeftButton); }; };
        const auto key = [](QWidget *w, Qt::Key k) {
            return [w, k] {
                w->setFocus();
                QTest::keyClick(w, k);
            };
        };
        const QList<Press> presses{
            {"enum", click(Form1->btn_enum), {"ls_enumdevices()"}, "No DEVICES FOUND"},
            {"open", click(Form1->btn_open), {}, "-"},
            {"device list", key(Form1->cb_devices, Qt::Key_Down), {}, "-"},
            {"info", [] {
                 WhenModal dismiss(Dismiss);
                 QTest::mouseClick(Form1->btn_info, Qt::LeftButton);
                 QCOMPARE(dismiss.seen, QString("fminfo"));
             }, {}, "-"},
            {"start", click(Form1->btn_start), {"ls_getstate(0,1000)", "ls_setstate(1,1000)"}, "-"},
            {"mode", key(Form1->cb_mode, Qt::Key_Down), {"ls_setmode(1,1000)"}, "SET MODE: OK"},
            {"integration time", click(Form1->btn_exptime), {"ls_setinttime(10000,1000)"}, "SET INT TIME: OK"},
            {"gain", key(Form1->tb_gain, Qt::Key_Right), {"ls_setgain(1,1,1,1000)"}, "SET GAIN: OK"},
            {"offset", key(Form1->tb_offset, Qt::Key_Right), {"ls_setoffset(1,1,1,1000)"}, "SET OFFSET: OK"},
            {"save", click(Form1->btn_savesettings), {"ls_savesettings(1000)"}, "SAVE SETTINGS: OK"},
            {"frame count arrow", key(Form1->ud_numframes, Qt::Key_Up), {}, "-"},
            {"cfg1", [] {
                 WhenModal dismiss(Dismiss);
                 QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton);
                 QCOMPARE(dismiss.seen, QString("QMessageBox"));
             }, {"ls_setcfg1(1,1000)"}, "SET CFG1: OK"},
            {"open again", click(Form1->btn_open), {}, "-"},
        };
        for (const Press &press : presses) {
            fake::clearCalls();
            Form1->ShowStatus("-");
            press.act();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(Calls() == press.calls, qPrintable(press.what + ": " + Calls().join(' ')));
            QVERIFY2(Status() == press.status, qPrintable(press.what + ": " + Status()));
            QCOMPARE(Form1->btn_open->text(), QString("Open"));
            QCOMPARE(Reader, nullptr);
        }
        QCOMPARE(fminfo->lb_vendor->text(), QString("---"));
        QCOMPARE(Form1->cb_devices->count(), 0);
    }

    // The window closed from inside a modal box, as the operator's close
    // box or the desktop does, while frames stream: the box ends as it
    // would, its handler finishes, and the reader then stops as main() stops it.
    void windowClosedUnderAModal_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("modal");
        QTest::addColumn<QString>("status");
        QTest::newRow("the CFG1 box") << "btn_setcfg" << "QMessageBox" << "SET CFG1: OK";
        QTest::newRow("the Info dialog") << "btn_info" << "fminfo" << "OPEN DEVICE: OK";
    }
    void windowClosedUnderAModal()
    {
        QFETCH(QString, button);
        QFETCH(QString, modal);
        QFETCH(QString, status);
        fake::answer("ls_enumdevices", 2);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QVERIFY(Reader);
        StreamWithoutPause();

        // The box stays up until the reader has handed three frames over to
        // the closed window; a reader that hands nothing over fails the test
        // instead of hanging it.
        bool closedUnderIt = false;
        int shownClosed = 0;
        bool gaveUp = false;
        WhenModal closer([&](QWidget *box) {
            closedUnderIt = Form1->close();
            connect(Form1->Chart1, &FrameChart::PointsChanged, box, [&shownClosed, box] {
                if (++shownClosed == 3)
                    Dismiss(box);
            });
            QTimer::singleShot(PatienceMs, box, [&gaveUp, box] {
                gaveUp = true;
                Dismiss(box);
            });
        });
        QTest::mouseClick(Form1->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(closer.seen, modal);
        QVERIFY(closedUnderIt);
        QVERIFY(!gaveUp);
        QCOMPARE(shownClosed, 3);
        QVERIFY(!Form1->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Status(), status);

        Form1->StopReader();
        QCOMPARE(Reader, nullptr);
        const int reads = fake::count("ls_getpipe");
        QCoreApplication::processEvents();
        QCOMPARE(fake::count("ls_getpipe"), reads);
    }

    // Open/Close and Enum clicked hundreds of times while every pass of the
    // reader hands a frame over: no click may hang, and after each the
    // reader runs exactly when the button offers to close.
    void rapidClicksOnOpenAndEnum_data()
    {
        QTest::addColumn<int>("refuseEvery"); // every n-th open refused; 0: none
        QTest::addColumn<bool>("lengthFlips"); // the camera's packet length changes at each open
        QTest::newRow("a sound camera") << 0 << false;
        QTest::newRow("every third open refused") << 3 << false;
        QTest::newRow("the length flips, reopening each time") << 0 << true;
    }
    void rapidClicksOnOpenAndEnum()
    {
        QFETCH(int, refuseEvery);
        QFETCH(bool, lengthFlips);
        fake::answer("ls_enumdevices", 2);
        StreamWithoutPause();
        int opens = 0;
        fake::onCall("ls_opendevicebyindex", [&opens, refuseEvery] {
            if (refuseEvery && ++opens % refuseEvery == 0)
                fake::answerOnce("ls_opendevicebyindex", -4);
        });
        int lengths = 0;
        if (lengthFlips)
            fake::onCall("ls_getpacketlength", [&lengths] { fake::outputsOnce("ls_getpacketlength", {++lengths % 2 ? 204 : 102}); });

        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        for (int click = 0; click < 600; ++click) {
            QPushButton *button = click % 5 == 4 ? Form1->btn_enum : Form1->btn_open;
            QTest::mouseClick(button, Qt::LeftButton);
            if (click % 2)
                QCoreApplication::processEvents(); // hand-overs served from the event loop as well
            QVERIFY2(ConsistentlyOpen(), qPrintable(QString("after click %1").arg(click)));
            QCOMPARE(ls_currentdeviceindex() >= 0, Reader != nullptr);
        }
        fake::onCall("ls_opendevicebyindex", nullptr);
        fake::onCall("ls_getpacketlength", nullptr);
        QVERIFY(fake::count("ls_getpipe") > 0);
        QCOMPARE(Form1->cb_devices->count(), 2);
    }
};

QTEST_MAIN(TestBadInput)
#include "test_badinput.moc"
