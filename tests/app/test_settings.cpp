// The settings column: what each control sends, and what ReadSettings shows.
#include "apptest.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QMap>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

// Gives the recorded calls to one library function, in the order they were made. The opening
// parenthesis is part of the match, so a name that merely begins another function's name does not
// pick up that function's calls.
QStringList CallsOf(const QString &name)
{
    QStringList out;
    for (const QString &call : Calls())
        if (call.startsWith(name + "("))
            out << call;
    return out;
}

// Lets the user choose a mode with the keyboard, as from the list.
void UserChoosesMode(int index)
{
    Form1->cb_mode->setFocus();
    // The sign gives the direction: from index 1 to index 0 is -1, one press of Up. If the mode is
    // already selected no key is pressed, so a test that needs the change handler to run must
    // start on another entry.
    const int steps = index - Form1->cb_mode->currentIndex();
    for (int i = 0; i < std::abs(steps); ++i)
        QTest::keyClick(Form1->cb_mode, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
}

// Presses OK of the message box that the next handler will show, and notes
// what the status line said while the box was open.
void AnswerTheNextMessageBox(QString *statusMeanwhile, QString *boxText)
{
    // The timer fires only when an event loop runs, which for a modal box is the loop of the box
    // itself, so this must be armed before the click that opens it. The lambda copies the two
    // pointers, not the strings, so the caller's strings must still exist when it fires.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // With no box open both strings stay as the caller made them, which
        // failedCfg1WriteShowsNoBox uses as its evidence.
        if (!box)
            return;
        *statusMeanwhile = Status();
        *boxText = box->text();
        // Both texts are read before this click, because closing the box lets the handler go on
        // and change the status line. Without the click the test would hang in the box's loop.
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

// Every test, and every data row of a test, runs against its own App. The tests act on the
// controls of the global Form1 and then compare the calls recorded by the fake library, the status
// line and the controls with what is expected.
class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

private slots:
    // The status text "before" is a marker: a test that still finds it at the end knows that no
    // handler wrote to the status line.
    void init()
    {
        FailOnBrokenConnections();
        app = std::make_unique<App>();
        Form1->ShowStatus("before");
        // Comes last, so calls recorded while the application was being built are dropped and a
        // test can compare the whole of Calls() with its own expectation.
        fake::clearCalls();
    }
    // Qt Test runs this after a failed test too. Releasing the App here means the old one is gone
    // before init builds the next; assigning over it there would have the two alive together for a
    // moment.
    void cleanup() { app.reset(); }

    // Offsets from 0 up travel unchanged, and a negative offset n travels as 127 - n: -1 gives 128
    // and -128 gives 255. This is not two's complement, where -1 would be 255.
    void offsetTravelsAsOneByte_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("byte");
        QTest::newRow("-1 as 128") << -1 << 128;
        QTest::newRow("-128 as 255") << -128 << 255;
        QTest::newRow("127 as itself") << 127 << 127;
        QTest::newRow("0 as itself") << 0 << 0;
    }
    void offsetTravelsAsOneByte()
    {
        QFETCH(int, offset);
        QFETCH(int, byte);
        Form1->tb_offset->setValue(offset == 0 ? 1 : 0); // so that the move below changes the bar
        // The preparing move is itself sent to the library, so its call has to go before the one
        // under test is compared.
        fake::clearCalls();
        Form1->tb_offset->setValue(offset);
        const QString b = QString::number(byte);
        // Comparing the whole list proves that one move makes exactly one call, with the same byte
        // in all three places.
        QCOMPARE(Calls(), QStringList{QString("ls_setoffset(%1,%1,%1,1000)").arg(b)});
        QCOMPARE(Form1->lb_offset->text(), QString::number(offset));
        QCOMPARE(Status(), "SET OFFSET: " + Ok());
    }

    // Goes through all 256 bytes there and back, for example 128 to -1 to 128. As each byte
    // returns unchanged, no two bytes can share an offset, and a value read from the camera can be
    // written again without drifting.
    void everyOffsetByteDecodesIntoTheBarsRange()
    {
        for (int byte = 0; byte < 256; ++byte) {
            const int offset = ByteToOffset(static_cast<uint8_t>(byte));
            QVERIFY2(offset >= -128 && offset <= 127, qPrintable(QString::number(byte)));
            QCOMPARE(int(OffsetToByte(offset)), byte);
        }
    }

    // The same pairs as in offsetTravelsAsOneByte, read in the other direction.
    void offsetReadBack_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("offset");
        QTest::newRow("128 is -1") << 128 << -1;
        QTest::newRow("255 is -128") << 255 << -128;
        QTest::newRow("127 is 127") << 127 << 127;
        QTest::newRow("0 is 0") << 0 << 0;
    }
    void offsetReadBack()
    {
        QFETCH(int, byte);
        QFETCH(int, offset);
        // No row expects 5, so the bar has to move in each of them for the test to pass.
        Form1->tb_offset->setValue(5);
        // Only the first of the three outputs carries the byte, so the bar must follow that one
        // and not the others.
        fake::outputs("ls_getoffset", {byte, 0, 0});
        fake::clearCalls();
        Form1->ReadSettings();
        QCOMPARE(Form1->tb_offset->value(), offset);
        QCOMPARE(Form1->lb_offset->text(), QString::number(offset));
        // Moving the bar from code could run its change handler just as a user's move does; a read
        // must not send the value back to the camera.
        QCOMPARE(CallsOf("ls_setoffset"), QStringList{});
    }

    void gainShowsItsFactor_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("text");
        QTest::newRow("highest") << 31 << "2.94";
        QTest::newRow("lowest") << 0 << "1.00";
        QTest::newRow("middle") << 12 << "1.34";
    }
    void gainShowsItsFactor()
    {
        QFETCH(int, step);
        QFETCH(QString, text);
        // A slider signals only a real change, so it first goes to a position other than the one
        // tested: 1 for step 0, and 0 for the rest.
        Form1->tb_gain->setValue(step == 0 ? 1 : 0);
        fake::clearCalls();
        Form1->tb_gain->setValue(step);
        const QString s = QString::number(step);
        QCOMPARE(Calls(), QStringList{QString("ls_setgain(%1,%1,%1,1000)").arg(s)});
        QCOMPARE(Form1->lb_gain->text(), text);
        QCOMPARE(Status(), "SET GAIN: " + Ok());
    }

    // The slider position is the index into this table, so there must be one label for each step
    // from 0 to 31. The anchored pattern also rejects a decimal comma and a missing trailing zero,
    // such as 1.5 for 1.50.
    void gainTableHasTwoDecimalsWithAPoint()
    {
        QCOMPARE(GainLabels.size(), 32u);
        for (const char *label : GainLabels)
            QVERIFY2(QRegularExpression("^[12]\\.\\d\\d$").match(label).hasMatch(), label);
        QCOMPARE(QString(GainLabels[0]), QString("1.00"));
        QCOMPARE(QString(GainLabels[31]), QString("2.94"));
    }

    // A step beyond the last label, such as 40 or 255, is held at 31, so the position stays inside
    // the slider's range and the lookup inside the table.
    void gainReadBack_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("12") << 12 << 12 << "1.34";
        QTest::newRow("31") << 31 << 31 << "2.94";
        QTest::newRow("past the table") << 40 << 31 << "2.94";
        QTest::newRow("far past the table") << 255 << 31 << "2.94";
    }
    void gainReadBack()
    {
        QFETCH(int, step);
        QFETCH(int, position);
        QFETCH(QString, text);
        fake::outputs("ls_getgain", {step, step, step});
        Form1->ReadSettings();
        QCOMPARE(Form1->tb_gain->value(), position);
        QCOMPARE(Form1->lb_gain->text(), text);
        // Even where 40 is shown as 31, the corrected step is not written back.
        QCOMPARE(CallsOf("ls_setgain"), QStringList{});
    }

    // Positions passed on the way are neither merged nor skipped: ten moves make ten calls, and
    // the last call carries the final position.
    void everySliderPositionPassedIsSent()
    {
        for (int step = 1; step <= 10; ++step)
            Form1->tb_gain->setValue(step);
        QCOMPARE(CallsOf("ls_setgain").size(), 10);
        QCOMPARE(CallsOf("ls_setgain").last(), QString("ls_setgain(10,10,10,1000)"));
        // The bar starts at 0, so five presses of Left pass -1 to -5, which travel as the bytes
        // 128 to 132.
        Form1->tb_offset->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(Form1->tb_offset, Qt::Key_Left);
        QCOMPARE(CallsOf("ls_setoffset"),
                 (QStringList{"ls_setoffset(128,128,128,1000)", "ls_setoffset(129,129,129,1000)",
                              "ls_setoffset(130,130,130,1000)", "ls_setoffset(131,131,131,1000)",
                              "ls_setoffset(132,132,132,1000)"}));
    }

    // The count is stored less one, so the counts 1 to 16 fit the values 0 to 15.
    void frameCountTravelsInCfg1_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cfg1");
        QTest::newRow("1 as 0") << 1 << 0;
        QTest::newRow("16 as 15") << 16 << 15;
    }
    void frameCountTravelsInCfg1()
    {
        QFETCH(int, count);
        QFETCH(int, cfg1);
        Form1->ud_numframes->SetPosition(count);
        QString statusMeanwhile, boxText;
        // Armed before the click, because the click does not return until the message box has been
        // closed.
        AnswerTheNextMessageBox(&statusMeanwhile, &boxText);
        QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton);
        QCOMPARE(Calls(), QStringList{QString("ls_setcfg1(%1,1000)").arg(cfg1)});
        QCOMPARE(boxText, QString("Changes takes effect after reboot - Power OFF/ON"));
        // The box opens after the write but before its result is reported: the old status is still
        // there while the box is open, and the new one appears once it has closed.
        QCOMPARE(statusMeanwhile, QString("before"));
        QCOMPARE(Status(), "SET CFG1: " + Ok());
    }

    // A refused write has changed nothing that a reboot could bring into effect, so only the error
    // is reported.
    void failedCfg1WriteShowsNoBox()
    {
        fake::answer("ls_setcfg1", -5);
        QString statusMeanwhile, boxText;
        // Armed although no box is expected. Should one open, it would be closed and its text
        // would fail the comparison below, instead of the test hanging.
        AnswerTheNextMessageBox(&statusMeanwhile, &boxText);
        QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton);
        // The pending timer has to run here, while the two local strings it points to still exist.
        QCoreApplication::processEvents(); // the timer finds no box
        QCOMPARE(boxText, QString());
        QCOMPARE(Status(), "SET CFG1: " + ErrorOf(-5));
    }

    // Counts typed past what CFG1 can hold are held back, not wrapped:
    // 17 masked to four bits would write the count 1.
    void typedFrameCountIsHeldToWhatCfg1Holds_data()
    {
        // In each row the value sent is the count shown less one, so what the user sees after the
        // click is what was written.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("17 held at 16") << "17" << 15 << "16";
        QTest::newRow("32 held at 16") << "32" << 15 << "16";
        QTest::newRow("99 held at 16") << "99" << 15 << "16";
        QTest::newRow("0 raised to 1") << "0" << 0 << "1";
        QTest::newRow("letters keep the count") << "abc" << 2 << "3";
        QTest::newRow("8 as typed") << "8" << 7 << "8";
    }
    void typedFrameCountIsHeldToWhatCfg1Holds()
    {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        QFETCH(QString, shown);
        // The row with letters falls back to this count, so it shows 3 and sends 2.
        Form1->ud_numframes->SetPosition(3);
        Form1->ed_numframes->setFocus();
        // With the old text selected, typing 17 replaces the 3 instead of being joined to it.
        Form1->ed_numframes->selectAll();
        QTest::keyClicks(Form1->ed_numframes, typed);
        QString statusMeanwhile, boxText;
        AnswerTheNextMessageBox(&statusMeanwhile, &boxText);
        QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton); // takes the focus, which ends the typing
        QCOMPARE(Calls(), QStringList{QString("ls_setcfg1(%1,1000)").arg(sent)});
        QCOMPARE(Form1->ed_numframes->text(), shown);
    }

    // Page Up moves by ten single steps, so from 10 it would reach 20; it stops on the way at 16
    // and does not refuse the whole move.
    void spinnerStepsStopAtTheCountsCfg1Holds_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("up to 16") << 15 << int(Qt::Key_Up) << 16;
        QTest::newRow("not past 16") << 16 << int(Qt::Key_Up) << 16;
        QTest::newRow("page up stops at 16") << 10 << int(Qt::Key_PageUp) << 16;
        QTest::newRow("down to 1") << 2 << int(Qt::Key_Down) << 1;
        QTest::newRow("not below 1") << 1 << int(Qt::Key_Down) << 1;
    }
    void spinnerStepsStopAtTheCountsCfg1Holds()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        Form1->ud_numframes->SetPosition(from);
        Form1->ud_numframes->setFocus();
        QTest::keyClick(Form1->ud_numframes, Qt::Key(key));
        QCOMPARE(Form1->ud_numframes->Position(), to);
        QCOMPARE(Form1->ed_numframes->text(), QString::number(to));
        // Stepping changes only the form. The count goes to the library when btn_setcfg is
        // clicked.
        QCOMPARE(Calls(), QStringList{});
    }

    // Reached with Tab from its edit, as a user would, which selects all
    // the hidden edit holds; only the edit takes a typed count.
    void spinnerTakesNoText_data()
    {
        QTest::addColumn<QList<int>>("keys"); // key and modifiers, one press each
        QTest::newRow("digits") << QList<int>{Qt::Key_2, Qt::Key_5};
        QTest::newRow("paste") << QList<int>{Qt::ControlModifier | Qt::Key_V};
        // End and Home first drop the selection that Tab made, so the deleting key is aimed at a
        // single digit of 13 rather than at the whole text.
        QTest::newRow("Backspace at the end") << QList<int>{Qt::Key_End, Qt::Key_Backspace};
        QTest::newRow("Delete at the start") << QList<int>{Qt::Key_Home, Qt::Key_Delete};
        QTest::newRow("Home and End") << QList<int>{Qt::Key_Home, Qt::Key_End};
    }
    void spinnerTakesNoText()
    {
        QFETCH(QList<int>, keys);
        // Gives the paste row a number that would be noticed, as it differs from the 13 set below.
        QApplication::clipboard()->setText("25");
        int asked = 0;
        connect(Form1->ud_numframes, &UpDown::ChangingEx, this, [&asked] { ++asked; });
        // Set after the connection above, so the final count of 0 asked changes also shows that
        // SetPosition does not raise ChangingEx.
        Form1->ud_numframes->SetPosition(13);
        // A widget gets real focus, with the focus events that go with it, only in an active
        // window.
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->ed_numframes->setFocus();
        QTest::keyClick(Form1->ed_numframes, Qt::Key_Tab);
        // Also pins the tab order: the spinner comes directly after its edit. Without this check
        // the keys could go to a spinner that never had the focus.
        QCOMPARE(Form1->focusWidget(), Form1->ud_numframes);

        // Each int holds a key and its modifiers joined by OR; the two masks take them apart
        // again, so Ctrl+V becomes Key_V with the Control modifier.
        for (int key : keys)
            QTest::keyClick(Form1->ud_numframes, Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        // Leaving a spin box ends any edit pending in it, so text it had taken after all would
        // show up in the checks that follow.
        Form1->btn_start->setFocus();
        QCOMPARE(Form1->ud_numframes->Position(), 13);
        QCOMPARE(Form1->ed_numframes->text(), QString("13"));
        QCOMPARE(asked, 0);

        QString statusMeanwhile, boxText;
        AnswerTheNextMessageBox(&statusMeanwhile, &boxText);
        QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton);
        // The library gets the untouched count 13, stored as 12, so nothing stayed hidden in the
        // spinner to surface on the write.
        QCOMPARE(Calls(), QStringList{"ls_setcfg1(12,1000)"});
    }

    // A spin box's own menu would paste and step; the spinner has none.
    void spinnerHasNoMenu()
    {
        QString menuSeen;
        // Queued before the event is sent, because a menu that runs its own event loop would keep
        // sendEvent from returning; this closes it and keeps its class name for the comparison.
        QTimer::singleShot(0, [&menuSeen] {
            if (QWidget *menu = QApplication::activePopupWidget()) {
                menuSeen = menu->metaObject()->className();
                menu->close();
            }
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4));
        QApplication::sendEvent(Form1->ud_numframes, &click);
        // If no menu ran a loop the timer is still pending. It must fire now, while menuSeen,
        // which it holds by reference, is alive.
        QCoreApplication::processEvents();
        QCOMPARE(menuSeen, QString());
    }

    // However the user steps the spinner, each single step is asked first.
    void everyWayOfSteppingAsksEachStep_data()
    {
        // The lists hold the positions offered when starting from 3, in order. Page Up asks ten
        // times, 4 to 13; Page Down asks for 2 and 1 and then stops, without ever offering 0.
        QTest::addColumn<QString>("way");
        QTest::addColumn<QList<int>>("asked");
        QTest::newRow("up arrow") << "up arrow" << QList<int>{4};
        QTest::newRow("down arrow") << "down arrow" << QList<int>{2};
        QTest::newRow("Up key") << "Up" << QList<int>{4};
        QTest::newRow("Down key") << "Down" << QList<int>{2};
        QTest::newRow("Page Up") << "PageUp" << QList<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        QTest::newRow("Page Down, not below 1") << "PageDown" << QList<int>{2, 1};
        QTest::newRow("wheel up") << "wheel up" << QList<int>{4};
        QTest::newRow("wheel down") << "wheel down" << QList<int>{2};
    }
    void everyWayOfSteppingAsksEachStep()
    {
        QFETCH(QString, way);
        QFETCH(QList<int>, asked);
        UpDown *spinner = Form1->ud_numframes;
        QList<int> offered;
        // Notes each offered position and leaves the bool as it came, so the handler does not
        // interfere with the step.
        connect(spinner, &UpDown::ChangingEx, this, [&offered](bool &, short next, int) { offered << next; });
        spinner->SetPosition(3);
        spinner->setFocus();

        // The arrows lie one above the other, so a quarter and three quarters of the height hit
        // the middle of the upper and of the lower one.
        const QPoint upArrow(spinner->width() / 2, spinner->height() / 4);
        const QPoint downArrow(spinner->width() / 2, spinner->height() * 3 / 4);
        // Qt gives the wheel angle in eighths of a degree, so a delta of 120 is 15 degrees, one
        // notch of a common mouse wheel; its sign gives the direction.
        const auto wheel = [spinner](int delta) {
            const QPointF at(spinner->width() / 2.0, spinner->height() / 2.0);
            QWheelEvent event(at, spinner->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(spinner, &event);
        };
        // The keys must match the "way" column exactly. For an unknown key the lookup yields an
        // empty function, and calling that throws.
        const QMap<QString, std::function<void()>> step{
            {"up arrow", [&] { QTest::mouseClick(spinner, Qt::LeftButton, {}, upArrow); }},
            {"down arrow", [&] { QTest::mouseClick(spinner, Qt::LeftButton, {}, downArrow); }},
            {"Up", [&] { QTest::keyClick(spinner, Qt::Key_Up); }},
            {"Down", [&] { QTest::keyClick(spinner, Qt::Key_Down); }},
            {"PageUp", [&] { QTest::keyClick(spinner, Qt::Key_PageUp); }},
            {"PageDown", [&] { QTest::keyClick(spinner, Qt::Key_PageDown); }},
            {"wheel up", [&] { wheel(120); }},
            {"wheel down", [&] { wheel(-120); }},
        };
        step[way]();

        QCOMPARE(offered, asked);
        // With no step refused, the spinner ends on the last position it offered, and the edit
        // shows the same number.
        QCOMPARE(spinner->Position(), asked.last());
        QCOMPARE(Form1->ed_numframes->text(), QString::number(asked.last()));
    }

    // Only the low four bits hold the count: 0x2F has 15 there, which is 16 frames, and 0x10 has
    // 0, which is 1 frame. The bits above them must not reach the spinner.
    void frameCountReadBack_data()
    {
        QTest::addColumn<int>("cfg1");
        QTest::addColumn<int>("count");
        QTest::newRow("0x2F is 16") << 0x2F << 16;
        QTest::newRow("0x10 is 1") << 0x10 << 1;
        QTest::newRow("0 is 1") << 0 << 1;
    }
    void frameCountReadBack()
    {
        QFETCH(int, cfg1);
        QFETCH(int, count);
        fake::outputs("ls_getcfg1", {cfg1});
        Form1->ReadSettings();
        QCOMPARE(Form1->ud_numframes->Position(), count);
        QCOMPARE(Form1->ed_numframes->text(), QString::number(count));
    }

    // The text is read as a signed 32-bit number and sent as an unsigned one: -1 arrives as
    // 4294967295, while 2147483648, one past the signed maximum, is refused. Text that is not
    // wholly a number, apart from blanks around it, gives the default of 10000.
    void integrationTimeAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("a number") << "250" << "250";
        QTest::newRow("letters") << "abc" << "10000";
        QTest::newRow("empty") << "" << "10000";
        QTest::newRow("minus one as unsigned") << "-1" << "4294967295";
        QTest::newRow("past 32 bits signed") << "2147483648" << "10000";
        QTest::newRow("far past 32 bits") << "99999999999999999999" << "10000";
        QTest::newRow("trailing letters") << "12abc" << "10000";
        QTest::newRow("plus sign") << "+250" << "250";
        QTest::newRow("surrounding blanks") << " 250 " << "250";
        QTest::newRow("inner blank") << "2 50" << "10000";
        QTest::newRow("decimal point") << "2.5" << "10000";
    }
    void integrationTimeAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Form1->ed_exptime->setText(typed);
        QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
        // The edit is rewritten with the value really sent, so the user sees when the default took
        // the place of the typed text.
        QCOMPARE(Form1->ed_exptime->text(), sent);
        QCOMPARE(Calls(), QStringList{"ls_setinttime(" + sent + ",1000)"});
        QCOMPARE(Status(), "SET INT TIME: " + Ok());
    }

    // Only a state of exactly 1 counts as running; 0 and an odd value such as 2 are both answered
    // with a start.
    void startStopSendsTheInverseOfTheState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("caption");
        QTest::newRow("stopped starts") << 0 << 1 << "Stop";
        QTest::newRow("running stops") << 1 << 0 << "Start";
        QTest::newRow("odd state starts") << 2 << 1 << "Stop";
    }
    void startStopSendsTheInverseOfTheState()
    {
        QFETCH(int, state);
        QFETCH(int, sent);
        QFETCH(QString, caption);
        fake::outputs("ls_getstate", {state});
        QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
        // The state is asked of the library on every click, before anything is set; the button's
        // own caption does not decide.
        QCOMPARE(Calls(), (QStringList{"ls_getstate(0,1000)", QString("ls_setstate(%1,1000)").arg(sent)}));
        QCOMPARE(Form1->btn_start->text(), caption);
        // A success shows in the caption alone, and the status line is left as it was.
        QCOMPARE(Status(), QString("before"));
    }

    // When the state cannot be read nothing is set, hence 0 calls to ls_setstate; when the setting
    // itself is refused it has been tried once.
    void startStopReportsOnlyFailures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("sets");
        QTest::newRow("state unknown") << "ls_getstate" << "GET STATE: " << 0;
        QTest::newRow("state refused") << "ls_setstate" << "SET STATE: " << 1;
    }
    void startStopReportsOnlyFailures()
    {
        QFETCH(QString, failing);
        QFETCH(QString, status);
        QFETCH(int, sets);
        fake::answer(failing.toStdString(), -3);
        QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
        QCOMPARE(Status(), status + ErrorOf(-3));
        QCOMPARE(fake::count("ls_setstate"), sets);
        // The caption changes only after the new state was accepted, so it does not claim a start
        // that failed.
        QCOMPARE(Form1->btn_start->text(), QString("Start"));
    }

    // Only one shot mode puts the caption back to Start, and only if the library accepted it; a
    // refusal leaves the caption as it was.
    void oneShotResetsTheStartCaption_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("caption");
        QTest::newRow("one shot") << 0 << 0 << "Start";
        QTest::newRow("one shot refused") << 0 << -2 << "Stop";
        QTest::newRow("ext. trigger") << 1 << 0 << "Stop";
        QTest::newRow("free running") << 2 << 0 << "Stop";
    }
    void oneShotResetsTheStartCaption()
    {
        QFETCH(int, mode);
        QFETCH(int, result);
        QFETCH(QString, caption);
        {
            // Keeps the preparing selection from sending a mode of its own. The block ends the
            // silence before the key press, whose signal the test needs.
            const QSignalBlocker quiet(Form1->cb_mode);
            Form1->cb_mode->setCurrentIndex(mode == 0 ? 1 : mode - 1); // one key away
        }
        // Set by hand, because the caption starts as Start and a reset to the same text could not
        // be seen.
        Form1->btn_start->setText("Stop");
        fake::answer("ls_setmode", result);
        UserChoosesMode(mode);
        QCOMPARE(Calls(), QStringList{QString("ls_setmode(%1,1000)").arg(mode)});
        QCOMPARE(Form1->btn_start->text(), caption);
        QCOMPARE(Status(), "SET MODE: " + ErrorOf(result));
    }

    // The rows agree with the low two bits of the value: 6 leaves 2, free running, and 4 leaves 0,
    // one shot. A 3 matches no entry of the list, so the selection stays.
    void modeReadBack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("free running") << 2 << "Free Running";
        QTest::newRow("3 keeps the selection") << 3 << "Ext. Trigger";
        QTest::newRow("6 is free running") << 6 << "Free Running";
        QTest::newRow("4 is one shot") << 4 << "One Shot";
    }
    void modeReadBack()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        // Entry 1 is what the row for 3 expects to keep, and the other rows must move away from
        // it.
        Form1->cb_mode->SetItemIndex(1);
        fake::outputs("ls_getmode", {mode});
        Form1->ReadSettings();
        QCOMPARE(Form1->cb_mode->currentText(), shown);
        QCOMPARE(CallsOf("ls_setmode"), QStringList{});
    }

    // Each fed value differs from what the control shows at the start, so one that was not filled
    // is noticed. For example, offset byte 130 becomes 127 - 130 = -3, and cfg1 7 becomes 8
    // frames.
    void readSettingsFillsEveryControlSilently()
    {
        fake::outputs("ls_getgain", {20, 20, 20});
        fake::outputs("ls_getoffset", {130, 130, 130});
        fake::outputs("ls_getinttime", {4294967295});
        fake::outputs("ls_getstate", {1});
        fake::outputs("ls_getmode", {2});
        fake::outputs("ls_getcfg1", {7});
        Form1->ReadSettings();
        // The whole list is compared, so a setter called while the controls are being filled would
        // fail here.
        QCOMPARE(Calls(), ReadSettingsCalls);
        QCOMPARE(Status(), QString("before"));
        QCOMPARE(Form1->tb_gain->value(), 20);
        QCOMPARE(Form1->lb_gain->text(), QString("1.74"));
        QCOMPARE(Form1->tb_offset->value(), -3);
        QCOMPARE(Form1->lb_offset->text(), QString("-3"));
        QCOMPARE(Form1->ed_exptime->text(), QString("4294967295"));
        QCOMPARE(Form1->btn_start->text(), QString("Stop"));
        QCOMPARE(Form1->cb_mode->currentIndex(), 2);
        QCOMPARE(Form1->ud_numframes->Position(), 8);

        // The handlers are back in place afterwards.
        Form1->tb_gain->setValue(21);
        QCOMPARE(CallsOf("ls_setgain"), QStringList{"ls_setgain(21,21,21,1000)"});
    }

    // A read that fails leaves its controls; the other reads still fill theirs.
    void readSettingsSkipsOnlyAFailingRead_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("gain") << "ls_getgain";
        QTest::newRow("offset") << "ls_getoffset";
        QTest::newRow("integration time") << "ls_getinttime";
        QTest::newRow("state") << "ls_getstate";
        QTest::newRow("mode") << "ls_getmode";
        QTest::newRow("cfg1") << "ls_getcfg1";
    }
    void readSettingsSkipsOnlyAFailingRead()
    {
        QFETCH(QString, failing);
        fake::outputs("ls_getgain", {20, 20, 20});
        fake::outputs("ls_getoffset", {130, 130, 130});
        fake::outputs("ls_getinttime", {777});
        fake::outputs("ls_getstate", {1});
        fake::outputs("ls_getmode", {2});
        fake::outputs("ls_getcfg1", {7});
        // The failing read still has its outputs prepared above, so code that used them in spite
        // of the error would show 20 or 777 here and be caught.
        fake::answer(failing.toStdString(), -8);
        Form1->ReadSettings();

        // For each read, what its control shows now and what it shows when left alone. The "0,00"
        // is the label's text before any gain was shown; it does not come from GainLabels, which
        // has a point.
        const QMap<QString, QPair<QString, QString>> shown{
            {"ls_getgain", {Form1->lb_gain->text() + "@" + QString::number(Form1->tb_gain->value()), "0,00@0"}},
            {"ls_getoffset", {Form1->lb_offset->text() + "@" + QString::number(Form1->tb_offset->value()), "0@0"}},
            {"ls_getinttime", {Form1->ed_exptime->text(), "10000"}},
            {"ls_getstate", {Form1->btn_start->text(), "Start"}},
            {"ls_getmode", {Form1->cb_mode->currentText(), "One Shot"}},
            {"ls_getcfg1", {QString::number(Form1->ud_numframes->Position()), "1"}},
        };
        const QMap<QString, QString> filled{{"ls_getgain", "1.74@20"}, {"ls_getoffset", "-3@-3"},
                                            {"ls_getinttime", "777"},  {"ls_getstate", "Stop"},
                                            {"ls_getmode", "Free Running"}, {"ls_getcfg1", "8"}};
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            // Only the failing read's control is expected to be untouched; the others must hold
            // the values that were fed.
            const QString expected = it.key() == failing ? it.value().second : filled[it.key()];
            QCOMPARE(it.value().first, expected);
        }
        // All six reads were made, so a failure does not end the sequence, and no setter was added
        // to them.
        QCOMPARE(CallNames().size(), 6);
        QCOMPARE(Status(), QString("before"));
    }

    // With no camera open the handlers still ask the library and report
    // what it answers; the controls follow the user all the same.
    void handlersReportTheLibrarysAnswerWithNoCamera_data()
    {
        // The control column holds object names, which the test looks up in the form. The start
        // button reports GET STATE, because its first call already fails and it goes no further.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key"); // 0: a click
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("label");
        QTest::newRow("gain") << "tb_gain" << int(Qt::Key_Right) << "ls_setgain" << "SET GAIN: ";
        QTest::newRow("offset") << "tb_offset" << int(Qt::Key_Right) << "ls_setoffset" << "SET OFFSET: ";
        QTest::newRow("integration time") << "btn_exptime" << 0 << "ls_setinttime" << "SET INT TIME: ";
        QTest::newRow("save") << "btn_savesettings" << 0 << "ls_savesettings" << "SAVE SETTINGS: ";
        QTest::newRow("cfg1") << "btn_setcfg" << 0 << "ls_setcfg1" << "SET CFG1: ";
        QTest::newRow("start") << "btn_start" << 0 << "ls_getstate" << "GET STATE: ";
        QTest::newRow("mode") << "cb_mode" << int(Qt::Key_Down) << "ls_setmode" << "SET MODE: ";
    }
    void handlersReportTheLibrarysAnswerWithNoCamera()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, call);
        QFETCH(QString, label);
        fake::answer(call.toStdString(), -3);
        // The lookup gives null for a name the form does not have, so renaming a control means
        // changing its row too.
        QWidget *widget = Form1->findChild<QWidget *>(control);
        widget->setFocus();
        if (key == 0)
            QTest::mouseClick(widget, Qt::LeftButton);
        else
            QTest::keyClick(widget, Qt::Key(key));
        QCOMPARE(fake::count(call.toStdString()), 1);
        QCOMPARE(Status(), label + ErrorOf(-3));
        // One press of Right takes the slider from step 0 to 1, and the label follows although the
        // library refused the gain.
        if (control == "tb_gain")
            QCOMPARE(Form1->lb_gain->text(), QString("1.02"));
        if (control == "tb_offset")
            QCOMPARE(Form1->lb_offset->text(), QString("1"));
    }
};

// Supplies main with the QApplication that the widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
