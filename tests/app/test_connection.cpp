// Enumerating, opening and closing cameras.
#include "apptest.h"

#include "chart/framechart.h"

#include <QPushButton>

#include <memory>

// Drives the main window's device controls against a scripted library and checks how cameras are
// listed, opened, closed and reopened. A test first scripts answers, outputs or hooks in fake,
// then clicks a button or presses a key, then compares the status line, the widgets, Reader and
// the recorded library calls. The script has to be in place before the click, because a click on
// btn_enum lists the cameras and opens the first before it returns. The metatype declaration lets
// fake::Text be a test data column.
Q_DECLARE_METATYPE(fake::Text)

namespace {

// Lets the user pick another entry of the device list, as the keyboard does.
void UserChoosesNext()
{
    // The key press goes through the list's own handling of user input, which setting the index
    // from code would bypass. It needs an entry below the current one to have an effect.
    Form1->cb_devices->setFocus();
    QTest::keyClick(Form1->cb_devices, Qt::Key_Down);
}

QStringList ListedEntries()
{
    QStringList entries;
    for (int i = 0; i < Form1->cb_devices->count(); ++i)
        entries << Form1->cb_devices->itemText(i);
    return entries;
}

// The calls of an open whose packet length already agrees. The index is asked twice: before the
// open, where -1 leads to opening and a held camera to closing, and after it, to learn whether the
// library really holds a camera. The settings are read only after that second answer.
const QStringList OpenOfFirstCamera = QStringList{"ls_currentdeviceindex()", "ls_opendevicebyindex(0)",
                                                  "ls_setstate(0,1000)", "ls_getpacketlength(0,1000)",
                                                  "ls_currentdeviceindex()"} +
                                      ReadSettingsCalls;

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

    // Enumerates two cameras, the first of which opens.
    void OpenFirstOfTwo()
    {
        // The answer must be set before the click, since the click both enumerates and opens. The
        // calls are cleared last, so a test that starts here sees only what its own actions cause.
        fake::answer("ls_enumdevices", 2);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QVERIFY(Reader);
        fake::clearCalls();
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so no row
    // inherits an open camera or a changed PacketLength.
    void init()
    {
        // Comes before App is built, so that it already applies while the windows are set up.
        FailOnBrokenConnections();
        app = std::make_unique<App>();
        fake::setPipeIdle(std::chrono::milliseconds(2)); // a silent camera that lets the reader stop soon
        // Building App calls the library too; dropping those calls lets the expected lists start
        // at the first click.
        fake::clearCalls();
    }
    // Runs after a failed test as well, so the windows are gone before the next init builds new
    // ones.
    void cleanup() { app.reset(); }

    void findsNoCamera_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        // A negative count is handled like zero: it is neither shown as a number nor used to list
        // anything.
        QTest::newRow("an error count") << -7;
    }
    void findsNoCamera()
    {
        QFETCH(int, count);
        fake::answer("ls_enumdevices", count);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), QString("No DEVICES FOUND"));
        QCOMPARE(Form1->cb_devices->count(), 0);
        QCOMPARE(Form1->btn_open->text(), QString("Open"));
        // With no camera found, the library is asked for no name and no open is tried.
        QCOMPARE(Calls(), QStringList{"ls_enumdevices()"});

        fake::clearCalls();
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        // With an empty list the Open button does nothing at all: no library call, and the old
        // status stays.
        QCOMPARE(fake::calls().size(), 0u);
        QCOMPARE(Status(), QString("No DEVICES FOUND"));
    }

    void findsTwoAndOpensTheFirst()
    {
        QStringList statusWhileListing;
        // The hook runs inside the click, once per listed camera. It catches the count message,
        // which the status of the open has replaced by the time the click returns.
        fake::onCall("ls_getproductname", [&] { statusWhileListing << Status(); });
        fake::answer("ls_enumdevices", 2);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);

        // Two entries, one for each product name asked, so the count was already on show before
        // the first name was read.
        QCOMPARE(statusWhileListing, QStringList(2, "2 DEVICE(S) FOUND"));
        QCOMPARE(Status(), "OPEN DEVICE: " + Ok());
        QCOMPARE(ListedEntries(), (QStringList{"Product0 SN0", "Product1 SN1"}));
        QCOMPARE(Form1->cb_devices->currentIndex(), 0);
        QCOMPARE(Form1->btn_open->text(), QString("Close"));
        QVERIFY(Reader);
        QVERIFY(Reader->isRunning());
        // All names are read before the first open: five calls for two cameras, then the open of
        // index 0.
        QCOMPARE(Calls(), QStringList({"ls_enumdevices()", "ls_getproductname(0)", "ls_getserialnumber(0)",
                                       "ls_getproductname(1)", "ls_getserialnumber(1)"}) +
                              OpenOfFirstCamera);
    }

    void openButtonTogglesOpenAndClose()
    {
        OpenFirstOfTwo();
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        QCOMPARE(Status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(Form1->btn_open->text(), QString("Open"));
        // Closing does not just stop the reader, it also sets the pointer back to null; other code
        // and these tests take a null Reader to mean that none is running.
        QCOMPARE(Reader, nullptr);
        QCOMPARE(Calls(), (QStringList{"ls_currentdeviceindex()", "ls_closedevice()"}));

        fake::clearCalls();
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        // Opening again runs the full sequence, settings included; nothing is reused from the
        // first open.
        QCOMPARE(Calls(), OpenOfFirstCamera);
        QCOMPARE(Form1->btn_open->text(), QString("Close"));
        QVERIFY(Reader);
    }

    // Choosing another entry is a close, not a switch. The new index is used only when the Open
    // button is clicked next, which is why ls_opendevicebyindex(1) appears in the second half and
    // not in the first.
    void choosingAnotherEntryWhileOpenOnlyCloses()
    {
        OpenFirstOfTwo();
        UserChoosesNext();
        QCOMPARE(Form1->cb_devices->currentIndex(), 1);
        QCOMPARE(Status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(Calls(), (QStringList{"ls_currentdeviceindex()", "ls_closedevice()"}));
        QCOMPARE(Reader, nullptr);

        fake::clearCalls();
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        QVERIFY(Calls().contains("ls_opendevicebyindex(1)"));
        QCOMPARE(Form1->btn_open->text(), QString("Close"));
    }

    void reChoosingTheSelectedEntryDoesNothing()
    {
        OpenFirstOfTwo();
        Form1->cb_devices->setFocus();
        // Up on the first entry leaves the index at 0, so nothing new is chosen and the camera and
        // its reader carry on.
        QTest::keyClick(Form1->cb_devices, Qt::Key_Up); // already the first
        QCOMPARE(Calls(), QStringList{});
        QVERIFY(Reader);
    }

    void enumeratingWhileTheLibraryKeepsACameraOpenClosesIt()
    {
        OpenFirstOfTwo();
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(Form1->cb_devices->count(), 2);
        QCOMPARE(Form1->cb_devices->currentIndex(), 0);
        QCOMPARE(Form1->btn_open->text(), QString("Open"));
        QCOMPARE(Reader, nullptr);
        QCOMPARE(fake::count("ls_opendevicebyindex"), 0);
        // The first five calls are the enumeration and the two names for each of two cameras. What
        // follows is the closing sequence: the library still reports a camera, so the step that
        // would otherwise open one closes it.
        QCOMPARE(Calls().mid(5), (QStringList{"ls_currentdeviceindex()", "ls_closedevice()"}));
    }

    void enumerationStopsTheReaderBeforeAskingForCameras()
    {
        OpenFirstOfTwo();
        // Starts as true so that the test also fails if the hook never runs.
        bool readerRanDuringEnumeration = true;
        fake::onCall("ls_enumdevices", [&] { readerRanDuringEnumeration = Reader != nullptr; });
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QVERIFY(!readerRanDuringEnumeration);
    }

    // However the camera is closed, no reader is left to call the library
    // on a closed camera.
    void readerIsStoppedBeforeTheCameraIsClosed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << "button";
        QTest::newRow("another entry chosen") << "another entry";
    }
    void readerIsStoppedBeforeTheCameraIsClosed()
    {
        QFETCH(QString, how);
        OpenFirstOfTwo();
        QStringList readersAtClose;
        // Reader is looked at during the close call itself; after the click it would be null
        // whichever of the two went first.
        fake::onCall("ls_closedevice", [&] { readersAtClose << (Reader ? "a reader" : "none"); });
        if (how == "button")
            QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        else
            UserChoosesNext();
        // Exactly one entry, so the camera was also closed just once.
        QCOMPARE(readersAtClose, QStringList{"none"});
    }

    // The reader reads the pipe of a camera whose settings are known.
    void readerStartsOnlyOnceTheSettingsAreRead()
    {
        QStringList readersWhileReading;
        for (const QString &call : ReadSettingsCalls) {
            // Hooks are keyed by bare function name, so the argument list is cut off: a recorded
            // "ls_getstate(0,1000)" would give "ls_getstate".
            const std::string name = call.left(call.indexOf('(')).toStdString();
            // Only the list is captured by reference. It outlives the click, while call and name
            // are gone after each turn of the loop.
            fake::onCall(name, [&readersWhileReading] { readersWhileReading << (Reader ? "a reader" : "none"); });
        }
        fake::answer("ls_enumdevices", 1);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        // One "none" per expected call: a setting left unread would shorten the list, and a reader
        // started early would put "a reader" into it.
        QCOMPARE(readersWhileReading, QStringList(ReadSettingsCalls.size(), "none"));
        QVERIFY(Reader);
    }

    // A closed camera leaves its last frame, rate, backlog and run state in
    // view, whichever way it was closed.
    void closingKeepsWhatWasShown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << "button";
        QTest::newRow("another entry chosen") << "another entry";
        QTest::newRow("enumeration") << "enumeration";
    }
    void closingKeepsWhatWasShown()
    {
        QFETCH(QString, how);
        // The tick source, the outputs and the frame are all set before the camera opens, because
        // the reader starts within that click.
        TThCamReader::SetTickSource(AlwaysDue);
        fake::outputs("ls_getstate", {1});
        fake::outputs("ls_getmode", {2}); // Free Running: a frame shown keeps "Stop"
        std::vector<uint8_t> frame(FrameLength);
        // Every point gets a different value, so a chart that was cleared, shifted or redrawn
        // after the close would not match.
        for (int i = 0; i < FrameLength; ++i)
            frame[i] = static_cast<uint8_t>(200 - i);
        fake::frameOnce(frame);
        // These answers are given once, so the rate and backlog on show come from a single frame
        // and no later one can replace them.
        fake::answerOnce("ls_waitforpipecount", 500);
        fake::answerOnce("ls_getpipe", FrameLength);
        fake::answerOnce("ls_getfps", 510);
        OpenFirstOfTwo();
        // The reader runs beside the window, so its result arrives later. The macro keeps
        // processing events until the text matches or ten seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(Status(1), QString("FPS: 5"), 10000);

        if (how == "button")
            QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        else if (how == "another entry")
            UserChoosesNext();
        else
            QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(Reader, nullptr);

        QCOMPARE(Status(1), QString("FPS: 5"));
        // 398 is the 500 bytes reported as waiting less the 102 of one packet.
        QCOMPARE(Status(2), QString("MEM: 398 Bytes"));
        QCOMPARE(Form1->btn_start->text(), QString("Stop"));
        for (int i = 0; i < FrameLength; ++i)
            QCOMPARE(Form1->Chart1LineSeries1->Point(i).y(), qreal(200 - i));
    }

    // The camera's packet length is compared with the library's; on a
    // difference the camera is closed, the library told, and opened again.
    void bringsThePacketLengthIntoLine_data()
    {
        QTest::addColumn<QList<int>>("lengthsReported"); // one open each
        QTest::addColumn<QList<int>>("lengthsSent");
        QTest::addColumn<int>("opens");
        // PacketLength starts at 102 in each row, so a camera reporting 102 needs one open and
        // sends nothing.
        QTest::newRow("agreeing") << QList<int>{102} << QList<int>{} << 1;
        QTest::newRow("longer") << QList<int>{204} << QList<int>{204} << 2;
        QTest::newRow("longer twice") << QList<int>{204, 204} << QList<int>{204} << 3;
        // Each change costs two opens: 102 to 204 and then 204 back to 102 make four. In the row
        // above, the second 204 already agrees, so it is 2 + 1 = 3.
        QTest::newRow("longer then back") << QList<int>{204, 102} << QList<int>{204, 102} << 4;
    }
    void bringsThePacketLengthIntoLine()
    {
        QFETCH(QList<int>, lengthsReported);
        QFETCH(QList<int>, lengthsSent);
        QFETCH(int, opens);
        fake::answer("ls_enumdevices", 1);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        // Enumeration has opened the camera, so this click closes it. Each row then counts from a
        // closed camera and an empty call record.
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        QCOMPARE(Form1->btn_open->text(), QString("Open"));
        fake::clearCalls();

        for (int length : lengthsReported) {
            fake::outputs("ls_getpacketlength", {length});
            QTest::mouseClick(Form1->btn_open, Qt::LeftButton); // open
            QCOMPARE(Status(), "OPEN DEVICE: " + Ok());
            QCOMPARE(Form1->btn_open->text(), QString("Close"));
            QVERIFY(Reader);
            // The length sent is remembered even after the camera closes, and the next turn of the
            // loop is compared with it.
            QCOMPARE(PacketLength, length);
            QTest::mouseClick(Form1->btn_open, Qt::LeftButton); // close
        }
        QList<int> sent;
        for (const fake::Call &call : fake::calls())
            if (call.name == "ls_setpacketlength")
                sent << int(call.args[0]);
        QCOMPARE(sent, lengthsSent);
        QCOMPARE(fake::count("ls_opendevicebyindex"), opens);
    }

    void reopensAfterALengthChangeInOrder()
    {
        fake::answer("ls_enumdevices", 1);
        fake::outputs("ls_getpacketlength", {204});
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        // The first three calls list the one camera. The length is set between a close and a
        // second open, and the settings are read only once the reopened camera is confirmed.
        QCOMPARE(Calls().mid(3), QStringList({"ls_currentdeviceindex()", "ls_opendevicebyindex(0)", "ls_setstate(0,1000)",
                                              "ls_getpacketlength(0,1000)", "ls_closedevice()", "ls_setpacketlength(204)",
                                              "ls_opendevicebyindex(0)", "ls_currentdeviceindex()"}) +
                                     ReadSettingsCalls);
    }

    // When the camera ends up closed, the status tells why: the step that
    // failed, or that the library holds no camera although every step
    // succeeded. The calls stay those of an open that succeeds, up to the
    // step that fails.
    void reportsAnOpenThatLeavesTheCameraClosed_data()
    {
        const QStringList firstOpen{"ls_currentdeviceindex()", "ls_opendevicebyindex(0)", "ls_setstate(0,1000)",
                                    "ls_getpacketlength(0,1000)"};
        // Every row with a reported 204 gets this far; the rows add what follows the answer to
        // ls_setpacketlength.
        const QStringList lengthChange = firstOpen + QStringList{"ls_closedevice()", "ls_setpacketlength(204)"};
        QTest::addColumn<int>("lengthReported");
        QTest::addColumn<int>("lengthAnswer");
        QTest::addColumn<int>("reopenAnswer");
        QTest::addColumn<bool>("libraryHoldsNone");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("lengthKept");
        // A refused length ends the attempt without a second open. PacketLength stays 102 while
        // the camera still reports 204.
        QTest::newRow("length refused")
            << 204 << -9 << 0 << false << lengthChange + QStringList{"ls_currentdeviceindex()"}
            << "OPEN DEVICE: " + ErrorOf(-9) << 102;
        // Here the library took 204 before the open failed, so 204 is kept although the camera
        // ends up closed.
        QTest::newRow("second open failing")
            << 204 << 0 << -8 << false
            << lengthChange + QStringList{"ls_opendevicebyindex(0)", "ls_currentdeviceindex()"}
            << "OPEN DEVICE: " + ErrorOf(-8) << 204;
        QTest::newRow("reopened, yet no camera open")
            << 204 << 0 << 0 << true
            << lengthChange + QStringList{"ls_opendevicebyindex(0)", "ls_currentdeviceindex()"}
            << "OPEN DEVICE: CAMERA NOT OPEN" << 204;
        QTest::newRow("opened once, yet no camera open")
            << 102 << 0 << 0 << true << firstOpen + QStringList{"ls_currentdeviceindex()"}
            << "OPEN DEVICE: CAMERA NOT OPEN" << 102;
    }
    void reportsAnOpenThatLeavesTheCameraClosed()
    {
        QFETCH(int, lengthReported);
        QFETCH(int, lengthAnswer);
        QFETCH(int, reopenAnswer);
        QFETCH(bool, libraryHoldsNone);
        QFETCH(QStringList, calls);
        QFETCH(QString, status);
        QFETCH(int, lengthKept);
        fake::answer("ls_enumdevices", 1);
        fake::outputs("ls_getpacketlength", {lengthReported});
        fake::answer("ls_setpacketlength", lengthAnswer);
        // The two answers are used up in order: the first open succeeds and the second gets the
        // row's answer. In a row without a second open, the later click takes the one left over.
        fake::answerOnce("ls_opendevicebyindex", 0);
        fake::answerOnce("ls_opendevicebyindex", reopenAnswer);
        // -1 is the library's answer for no camera held. It contradicts the successful opens, and
        // the window goes by it.
        if (libraryHoldsNone)
            fake::answer("ls_currentdeviceindex", -1);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);

        QCOMPARE(Calls().mid(3), calls);
        QCOMPARE(Status(), status);
        QCOMPARE(Form1->btn_open->text(), QString("Open"));
        QCOMPARE(Reader, nullptr);
        // Only a length the library took counts as its own, so the next
        // open tries again instead of finding the two agreeing.
        QCOMPARE(PacketLength, lengthKept);
        const int lengthsSent = fake::count("ls_setpacketlength");
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
        // With 204 reported and 102 kept, one more length is sent. Where both are 204, or both
        // 102, none is.
        QCOMPARE(fake::count("ls_setpacketlength"), lengthsSent + (lengthReported != lengthKept ? 1 : 0));
    }

    void keepsTheCameraOpenWhenItsLengthIsUnknown()
    {
        fake::answer("ls_enumdevices", 1);
        // The out value is filled in although the call fails, so a reader of the value that
        // ignored the result would start a length change.
        fake::outputs("ls_getpacketlength", {204});
        fake::answer("ls_getpacketlength", -6);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(fake::count("ls_setpacketlength"), 0);
        QCOMPARE(fake::count("ls_closedevice"), 0);
        QCOMPARE(PacketLength, 102);
        QCOMPARE(Form1->btn_open->text(), QString("Close"));
    }

    void reportsAFailedOpen()
    {
        fake::answer("ls_enumdevices", 1);
        fake::answer("ls_opendevicebyindex", -4);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(Status(), "OPEN DEVICE: " + ErrorOf(-4));
        QCOMPARE(Form1->btn_open->text(), QString("Open"));
        // A failed first open ends the sequence at once; the camera's state is not set.
        QCOMPARE(fake::count("ls_setstate"), 0);
        QCOMPARE(Reader, nullptr);
    }

    void listsProductAndSerial_data()
    {
        QTest::addColumn<fake::Text>("product");
        QTest::addColumn<fake::Text>("serial");
        QTest::addColumn<QString>("entry");
        QTest::newRow("both") << fake::Text("A") << fake::Text("B") << "A B";
        QTest::newRow("empty serial") << fake::Text("A") << fake::Text("") << "A ";
        // A default Text stands for a null pointer from the library, unlike Text(""). Both come
        // out as empty, and the separating space stays, so two nulls give " ".
        QTest::newRow("null product") << fake::Text() << fake::Text("B") << " B";
        QTest::newRow("both null") << fake::Text() << fake::Text() << " ";
    }
    void listsProductAndSerial()
    {
        QFETCH(fake::Text, product);
        QFETCH(fake::Text, serial);
        QFETCH(QString, entry);
        fake::answer("ls_enumdevices", 1);
        fake::text("ls_getproductname", 0, product);
        fake::text("ls_getserialnumber", 0, serial);
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
        QCOMPARE(ListedEntries(), QStringList{entry});
    }
};

// Makes the application object and runs the private slots, each with init and cleanup around it.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestConnection)
#include "test_connection.moc"
