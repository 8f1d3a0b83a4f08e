// Settings on the simulated camera through the program's windows: what the
// operator sets is what the camera reads back on the next open, and what
// is saved survives a restart, CFG1 with it.
#include "systemtest.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

namespace {

// Presses OK of the message box the next handler brings up.
void AnswerTheNextMessageBox()
{
    QTimer::singleShot(0, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
}

void UserChoosesMode(int index)
{
    Form1->cb_mode->setFocus();
    while (Form1->cb_mode->currentIndex() != index)
        QTest::keyClick(Form1->cb_mode, index < Form1->cb_mode->currentIndex() ? Qt::Key_Up : Qt::Key_Down);
}

void WriteFrameCount(int count)
{
    Form1->ud_numframes->SetPosition(count);
    AnswerTheNextMessageBox();
    QTest::mouseClick(Form1->btn_setcfg, Qt::LeftButton);
    QCOMPARE(Status(), "SET CFG1: " + Ok());
}

// Puts the controls back to their start values without sending anything,
// so that only a read from the camera can bring the settings back.
void ForgetWhatIsShown()
{
    const QSignalBlocker gain(Form1->tb_gain), offset(Form1->tb_offset);
    Form1->tb_gain->setValue(0);
    Form1->tb_offset->setValue(0);
    Form1->ed_exptime->setText("10000");
    Form1->cb_mode->SetItemIndex(0);
    Form1->ud_numframes->SetPosition(1);
}

} // namespace

class TestSystemSettings : public QObject
{
    Q_OBJECT

private slots:
    void settingsAreReadBackOnTheNextOpen()
    {
        Program program;
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), "OPEN DEVICE: " + Ok());

        Form1->tb_gain->setValue(12);
        QCOMPARE(Status(), "SET GAIN: " + Ok());
        Form1->tb_offset->setValue(-5);
        QCOMPARE(Status(), "SET OFFSET: " + Ok());
        Form1->ed_exptime->setText("2500");
        QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
        QCOMPARE(Status(), "SET INT TIME: " + Ok());
        UserChoosesMode(1);
        QCOMPARE(Status(), "SET MODE: " + Ok());
        STEP(WriteFrameCount(3));

        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        QCOMPARE(Status(), "USB DEVICE CLOSED");
        ForgetWhatIsShown();
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        QCOMPARE(Status(), "OPEN DEVICE: " + Ok());

        QCOMPARE(Form1->tb_gain->value(), 12);
        QCOMPARE(Form1->lb_gain->text(), QString("1.34"));
        QCOMPARE(Form1->tb_offset->value(), -5);
        QCOMPARE(Form1->lb_offset->text(), QString("-5"));
        QCOMPARE(Form1->ed_exptime->text(), QString("2500"));
        QCOMPARE(Form1->cb_mode->currentText(), QString("Ext. Trigger"));
        QCOMPARE(Form1->ud_numframes->Position(), 3);
        QCOMPARE(Form1->btn_start->text(), QString("Start"));
    }

    // A saved CFG1 of two frames a packet is the camera's after the
    // restart: its packets are 204 bytes, the program brings the library
    // into line on open, and frames flow.
    void savedSettingsSurviveARestart()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        vxsim_options options = Cameras(1);
        options.state_file = folder.filePath("cameras").toStdString();
        {
            Program program(options);
            QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
            QCOMPARE(PacketLength, 102);
            Form1->tb_gain->setValue(20);
            STEP(WriteFrameCount(2));
            QTest::mouseClick(Form1->btn_savesettings, Qt::LeftButton);
            QCOMPARE(Status(), "SAVE SETTINGS: " + Ok());
        }

        Program restarted(options);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), "OPEN DEVICE: " + Ok());
        QCOMPARE(Form1->btn_open->text(), QString("Close"));
        QCOMPARE(PacketLength, 204);
        QCOMPARE(Form1->tb_gain->value(), 20);
        QCOMPARE(Form1->lb_gain->text(), QString("1.74"));
        QCOMPARE(Form1->ud_numframes->Position(), 2);
        QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
        ExpectFrames(3);
    }
};

QTEST_MAIN(TestSystemSettings)
#include "tst_system_settings.moc"
