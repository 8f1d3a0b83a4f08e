// The Info dialog: what the Info button hands it, what it asks the library
// on each showing, how it shows the answers, and how it looks.
#include "apptest.h"

#include "camera/camera.h"

#include <QApplication>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Shows the modal Info dialog over a scripted library and checks its questions, the texts in its
// labels and its layout. Showing the dialog blocks, so a ModalCloser has to be created first; its
// timer fires inside the dialog's own event loop, notes what is up and ends it. Most showings go
// through the Info button, which copies the list's count and index into fminfo, while some tests
// set those fields or call exec() themselves. The labels and the call record are read after the
// dialog has closed. This constant is the text of a value not asked for.
const QString Unknown = "---";

// The value labels in the order the dialog fills them.
const QStringList ValueLabels{"lb_vendor", "lb_product",      "lb_serialno", "lb_fwversion", "lb_pixel",
                              "lb_sensor", "lb_packetlength", "lb_custom",   "lb_libversion"};

// One line of the dialog. The caption and value members hold the object names of the two labels,
// top is their shared y position and text is what the caption reads.
struct Row
{
    // A plain C string, as both QTest::newRow and QVERIFY2 take one.
    const char *name;
    QString caption;
    QString value;
    int top;
    QString text;
};

// Ordered from top to bottom, and it has to stay so: the font test takes the next entry's top as
// the limit for the current row. The label numbers do not follow this order.
const QList<Row> Rows{{"vendor", "Label1", "lb_vendor", 16, "Vendor:"},
                      {"product", "Label2", "lb_product", 40, "Product:"},
                      {"serial number", "Label3", "lb_serialno", 64, "SerialNo:"},
                      {"sensor", "Label7", "lb_sensor", 96, "Sensor:"},
                      {"pixel", "Label8", "lb_pixel", 120, "Pixel:"},
                      {"packet length", "Label9", "lb_packetlength", 144, "PacketLength:"},
                      {"custom", "Label10", "lb_custom", 184, "Custom:"},
                      {"firmware version", "Label4", "lb_fwversion", 208, "FW Version:"},
                      {"library version", "Label11", "lb_libversion", 232, "LibVersion:"}};

// A label that does not exist gives a text such as "(no lb_pixel)", so the comparison fails with a
// readable message instead of following a null pointer.
QString Shown(const QString &label)
{
    const QLabel *value = fminfo->findChild<QLabel *>(label);
    return value ? value->text() : QString("(no %1)").arg(label);
}

// Every call, the library's error texts included: the dialog asks for none.
QStringList AllCalls()
{
    QStringList out;
    for (const fake::Call &call : fake::calls())
        out << QString::fromStdString(call.str());
    return out;
}

// Fills the list directly, without an enumeration, so no camera is opened. The index is set last,
// when the entry it names exists; -1 leaves none selected.
void FillDevices(int count, int selected)
{
    for (int i = 0; i < count; ++i)
        Form1->cb_devices->AddItem(QString("Camera %1").arg(i));
    Form1->cb_devices->SetItemIndex(selected);
}

// Ends the modal showing that is about to start, once it is up, the way
// `end` does. A showing `end` did not end is ended anyway and noted, so that
// a fault fails the test instead of hanging it. Timers still pending when
// the closer goes are dropped with it.
class ModalCloser : public QObject
{
public:
    explicit ModalCloser(std::function<void(QWidget *)> end)
    {
        // A zero timer cannot fire until an event loop runs, and the next one to run is the
        // dialog's. The function is captured by copy because the constructor has returned by then.
        QTimer::singleShot(0, this, [this, end] {
            QWidget *modal = QApplication::activeModalWidget();
            // Nothing modal came up, so there is nothing to end; the text in seen makes the
            // caller's comparison fail.
            if (!modal) {
                seen = "(no modal window)";
                return;
            }
            seen = modal->objectName();
            // Taken before the dialog is ended, so it is the place where the dialog was actually
            // shown.
            geometry = modal->geometry();
            end(modal);
            if (modal->isVisible()) {
                seen += " (still up)";
                // done() makes the blocked exec() return. The result -1 differs from the 11 of the
                // Close button, so the two endings can be told apart.
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->done(-1);
            }
        });
    }

    // Holds the modal window's object name after a normal showing. The other texts tell apart a
    // timer that never fired, no modal window, and a window that end left open.
    QString seen = "(never ran)";
    QRect geometry;
};

// If the button is not found, QVERIFY returns before the click. The dialog is then still visible,
// and the closer's fallback ends it.
void ClickClose(QWidget *modal)
{
    auto *close = modal->findChild<QPushButton *>("btn_close");
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
}

// Clicks Info in the main window and Close in the dialog it brings up.
void ShowInfo()
{
    // Must exist before the click, which does not return until the dialog has closed.
    ModalCloser closer(ClickClose);
    QTest::mouseClick(Form1->btn_info, Qt::LeftButton);
    QCOMPARE(closer.seen, QString("fminfo"));
    // 11 is the result of the Close button, so the dialog was ended by it and not by the fallback.
    QCOMPARE(fminfo->result(), 11);
}

// A camera listed and picked as the second of three.
void ShowInfoOnSecondOfThree()
{
    // Index 1 differs from both 0 and the last entry, so a call made with a fixed index or with
    // the count shows up in the record.
    FillDevices(3, 1);
    fake::clearCalls();
    ShowInfo();
}

} // namespace

// Each test and each data row gets a newly built App, so the dialog starts with its dashes and
// without values from an earlier row. The slots are only declared here and defined below.
class TestDeviceDetails : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

private slots:
    void init()
    {
        // In force before App builds the windows. The calls made while building are left on
        // record, because the first test checks them.
        FailOnBrokenConnections();
        app = std::make_unique<App>();
    }
    void cleanup() { app.reset(); }

    void isMadeHiddenAndEmpty();
    void infoHandsOverCountAndIndex_data();
    void infoHandsOverCountAndIndex();
    void closeButtonEndsTheShowingWith11();
    void closeBoxEndsTheShowingEscDoesNot();
    void emptyListShowsDashesAndAsksNothing();
    void cameraIsAskedInOrderOnceEach();
    void everyShowingAsksAgain();
    void emptyListLaterKeepsTheLibraryVersion();
    void outValuesStartAtZeroEachShowing();
    void versionWords_data();
    void versionWords();
    void failingResultShowsQuestionMarks_data();
    void failingResultShowsQuestionMarks();
    void numbersKeepTheirSignedness_data();
    void numbersKeepTheirSignedness();
    void nullNamesShowEmpty();
    void namesShowAsWritten();
    void listedButNotOpenStillAsksEverything();
    void onlyTheCountDecidesWhetherToAsk_data();
    void onlyTheCountDecidesWhetherToAsk();
    void rowsSitInPlace_data();
    void rowsSitInPlace();
    void closeButtonSitsInPlace();
    void captionsFitALargerFont_data();
    void captionsFitALargerFont();
    void hasExactlyItsControlsAndOneTabStop();
    void isAFixedSizeToolWindowWithOnlyACloseBox();
    void isCentredOverTheMainWindowEachShowing();
};

void TestDeviceDetails::isMadeHiddenAndEmpty()
{
    QVERIFY(fminfo);
    QCOMPARE(fminfo->objectName(), QString("fminfo"));
    QCOMPARE(fminfo->windowTitle(), QString("Info"));
    QCOMPARE(fminfo->parentWidget(), Form1);
    QVERIFY(fminfo->isHidden());
    // The same pair the Info button hands over for an empty list, so a dialog shown without the
    // button would ask nothing either.
    QCOMPARE(fminfo->DeviceCount, 0);
    QCOMPARE(fminfo->DeviceIndex, -1);
    QCOMPARE(Calls(), QStringList{"ls_initialize(1024000,102)"}); // the main window's, none of the dialog's
}

void TestDeviceDetails::infoHandsOverCountAndIndex_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("selected"); // -1: none picked
    QTest::addColumn<int>("expectedIndex");
    // An empty list has no current entry, which reaches the dialog as index -1 and count 0.
    QTest::newRow("empty list") << 0 << -1 << -1;
    QTest::newRow("second of three") << 3 << 1 << 1;
    QTest::newRow("last of three") << 3 << 2 << 2;
}

void TestDeviceDetails::infoHandsOverCountAndIndex()
{
    QFETCH(int, entries);
    QFETCH(int, selected);
    QFETCH(int, expectedIndex);
    FillDevices(entries, selected);
    // A marker text: if the Info button wrote to the status line, it would be gone.
    Form1->ShowStatus("before");
    fake::clearCalls();

    ShowInfo();

    QCOMPARE(fminfo->DeviceCount, entries);
    QCOMPARE(fminfo->DeviceIndex, expectedIndex);
    QCOMPARE(Status(0), QString("before"));
    // Nothing of the button's own: only the dialog's nine questions, if any.
    const QStringList calls = AllCalls();
    QCOMPARE(calls.size(), entries == 0 ? 0 : 9);
    if (entries > 0)
        QCOMPARE(calls.front(), QString("ls_getvendorname(%1)").arg(expectedIndex));
}

void TestDeviceDetails::closeButtonEndsTheShowingWith11()
{
    ModalCloser closer(ClickClose);
    // Called directly, so the result is the value exec() returns and not one read from the dialog
    // later.
    const int result = fminfo->exec();
    QCOMPARE(closer.seen, QString("fminfo"));
    QCOMPARE(result, 11);
    QVERIFY(fminfo->isHidden());
}

// Esc, which ends Qt's dialogs, does not end this one; its close box does.
void TestDeviceDetails::closeBoxEndsTheShowingEscDoesNot()
{
    bool upAfterEsc = false;
    ModalCloser closer([&upAfterEsc](QWidget *modal) {
        // The key goes to the widget that has the focus, as a real key press would, or to the
        // dialog itself if none has. QDialog by itself would treat Esc as a rejection.
        QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Escape);
        upAfterEsc = modal->isVisible();
        // Closes the window as its close box does. It also lets exec() return once the check on
        // Esc has been noted.
        modal->close();
    });
    const int result = fminfo->exec();
    QCOMPARE(closer.seen, QString("fminfo"));
    QVERIFY(upAfterEsc);
    QVERIFY(result != -1); // -1: only the closer's fallback ended it
    QVERIFY(fminfo->isHidden());
}

void TestDeviceDetails::emptyListShowsDashesAndAsksNothing()
{
    fake::clearCalls();
    ShowInfo();
    // With a count of 0 all nine labels show the dashes, the library version included.
    for (const QString &label : ValueLabels)
        QCOMPARE(Shown(label), Unknown);
    QCOMPARE(AllCalls(), QStringList());
}

void TestDeviceDetails::cameraIsAskedInOrderOnceEach()
{
    // Each function gets a different value, so an answer that ends up in the wrong label is
    // noticed.
    fake::text("ls_getvendorname", 1, "Maker A");
    fake::text("ls_getproductname", 1, "Cam 7");
    fake::text("ls_getserialnumber", 1, "SN-0042");
    fake::answer("ls_getfwversion", 0x0A0C);
    fake::answer("ls_getpixelcount", 2048);
    // The sensor name is asked with 0 whichever camera is selected, unlike the names above it,
    // which are asked with the camera's index.
    fake::text("ls_getsensorname", 0, "Sensor X");
    fake::outputs("ls_getpacketlength", {4096});
    fake::outputs("ls_customfirmware", {7});
    fake::answer("ls_libversion", 0x0203);

    ShowInfoOnSecondOfThree();

    QCOMPARE(AllCalls(), (QStringList{"ls_getvendorname(1)", "ls_getproductname(1)", "ls_getserialnumber(1)",
                                      "ls_getfwversion(1)", "ls_getpixelcount()", "ls_getsensorname(0)",
                                      "ls_getpacketlength(0,1000)", "ls_customfirmware(0,1000)", "ls_libversion()"}));
    // In the order of ValueLabels. Each byte of a version word is shown in decimal: 0x0A0C gives
    // 10 and 12, and 0x0203 gives 2 and 03.
    const QStringList expected{"Maker A", "Cam 7", "SN-0042", "V10.12", "2048", "Sensor X", "4096 Bytes", "7", "V2.03"};
    for (int i = 0; i < ValueLabels.size(); ++i)
        QCOMPARE(Shown(ValueLabels[i]), expected[i]);
}

void TestDeviceDetails::everyShowingAsksAgain()
{
    ShowInfoOnSecondOfThree();
    fake::text("ls_getproductname", 1, "Renamed");
    ShowInfo();
    // Nine questions for each of two showings. The record is not cleared between them, and nothing
    // is remembered from the first.
    QCOMPARE(fake::calls().size(), size_t(18));
    QCOMPARE(fake::count("ls_libversion"), 2);
    QCOMPARE(Shown("lb_product"), QString("Renamed"));
}

void TestDeviceDetails::emptyListLaterKeepsTheLibraryVersion()
{
    fake::answer("ls_libversion", 0x0203);
    ShowInfoOnSecondOfThree();
    // Shows that the first showing filled the label, so the dashes found later were put back by
    // the second one.
    QCOMPARE(Shown("lb_vendor"), QString("Vendor"));

    Form1->cb_devices->Clear();
    fake::clearCalls();
    ShowInfo();

    QCOMPARE(AllCalls(), QStringList());
    // Eight labels go back to dashes. The version keeps the text of the earlier showing, because a
    // showing without cameras neither asks for it nor resets it.
    for (const QString &label : ValueLabels)
        QCOMPARE(Shown(label), label == "lb_libversion" ? QString("V2.03") : Unknown);
}

// A library that reports success without writing its out value shows zero,
// not what an earlier showing read.
void TestDeviceDetails::outValuesStartAtZeroEachShowing()
{
    fake::outputs("ls_getpacketlength", {4096});
    fake::outputs("ls_customfirmware", {77});
    ShowInfoOnSecondOfThree();
    QCOMPARE(Shown("lb_packetlength"), QString("4096 Bytes"));
    QCOMPARE(Shown("lb_custom"), QString("77"));

    // An empty output list means that the call succeeds and writes nothing. What the label shows
    // is then the value the dialog passed in, which has to be 0 and not 4096 or 77.
    fake::outputs("ls_getpacketlength", {});
    fake::outputs("ls_customfirmware", {});
    ShowInfo();
    QCOMPARE(Shown("lb_packetlength"), QString("0 Bytes"));
    QCOMPARE(Shown("lb_custom"), QString("0"));
}

void TestDeviceDetails::versionWords_data()
{
    // 64 bits wide so that a word such as 0xFFFFFFFF fits without turning negative.
    QTest::addColumn<qint64>("word");
    QTest::addColumn<QString>("expected");
    // The high byte is the major number and the low byte the minor, padded to at least two digits:
    // 0x0105 is 1 and 5, shown as V1.05.
    QTest::newRow("minor padded to two digits") << qint64(0x0105) << "V1.05";
    QTest::newRow("two-digit major and minor") << qint64(0x0A0C) << "V10.12";
    QTest::newRow("zero") << qint64(0) << "V0.00";
    // Two digits are a minimum, not a limit: 0x7B is 123 and is shown in full.
    QTest::newRow("three-digit minor") << qint64(0x017B) << "V1.123";
    QTest::newRow("largest") << qint64(0xFFFF) << "V255.255";
    // Only the low 16 bits count: 0xABCD0105 leaves 0x0105, the same text as in the first row.
    QTest::newRow("bits above 15 dropped") << qint64(0xABCD0105) << "V1.05";
    QTest::newRow("all bits set") << qint64(0xFFFFFFFF) << "V255.255";
}

void TestDeviceDetails::versionWords()
{
    QFETCH(qint64, word);
    QFETCH(QString, expected);
    // Both labels are given the same word, since the firmware and library versions share one
    // format.
    fake::answer("ls_getfwversion", word);
    fake::answer("ls_libversion", word);
    ShowInfoOnSecondOfThree();
    QCOMPARE(Shown("lb_fwversion"), expected);
    QCOMPARE(Shown("lb_libversion"), expected);
}

void TestDeviceDetails::failingResultShowsQuestionMarks_data()
{
    QTest::addColumn<int>("packetLengthResult");
    QTest::addColumn<int>("customResult");
    QTest::newRow("packet length, negative code") << -5 << 0;
    // Any result other than 0 counts as a failure; a test for negative codes alone would let 3
    // pass as a success.
    QTest::newRow("packet length, positive code") << 3 << 0;
    QTest::newRow("custom value, negative code") << 0 << -5;
    QTest::newRow("custom value, positive code") << 0 << 3;
    QTest::newRow("both") << -1 << -1;
}

void TestDeviceDetails::failingResultShowsQuestionMarks()
{
    QFETCH(int, packetLengthResult);
    QFETCH(int, customResult);
    fake::answer("ls_getpacketlength", packetLengthResult);
    fake::answer("ls_customfirmware", customResult);
    fake::outputs("ls_getpacketlength", {4096}); // written anyway: a failure must not show it
    fake::outputs("ls_customfirmware", {7});

    ShowInfoOnSecondOfThree();

    // The two results are judged separately, so a failing packet length leaves the custom value on
    // show, and the other way round.
    QCOMPARE(Shown("lb_packetlength"), packetLengthResult == 0 ? QString("4096 Bytes") : QString("???"));
    QCOMPARE(Shown("lb_custom"), customResult == 0 ? QString("7") : QString("???"));
    QCOMPARE(Shown("lb_vendor"), QString("Vendor"));
    QCOMPARE(Shown("lb_product"), QString("Product1"));
    QCOMPARE(Shown("lb_serialno"), QString("SN1"));
    QCOMPARE(Shown("lb_fwversion"), QString("V1.05"));
    QCOMPARE(Shown("lb_pixel"), QString("102"));
    QCOMPARE(Shown("lb_sensor"), QString("Sensor"));
    QCOMPARE(Shown("lb_libversion"), QString("V2.03"));
    // A failure does not cut the questions short; all nine are still asked.
    QCOMPARE(fake::calls().size(), size_t(9));
}

void TestDeviceDetails::numbersKeepTheirSignedness_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("function");
    QTest::addColumn<qint64>("value");
    // Tells how the value reaches the dialog: through an out parameter or as the function's
    // result.
    QTest::addColumn<bool>("isOutput");
    QTest::addColumn<QString>("expected");
    // 4294967295 has all 32 bits set. Read as signed it would show as -1, which is the text the
    // packet length row expects for its own value.
    QTest::newRow("custom value is unsigned") << "lb_custom" << "ls_customfirmware" << qint64(4294967295) << true
                                              << "4294967295";
    // 2147483648 is one more than a signed 32-bit number can hold, so a signed conversion would
    // make it negative.
    QTest::newRow("custom value above the signed range")
        << "lb_custom" << "ls_customfirmware" << qint64(2147483648) << true << "2147483648";
    QTest::newRow("packet length is signed") << "lb_packetlength" << "ls_getpacketlength" << qint64(-1) << true
                                             << "-1 Bytes";
    QTest::newRow("pixel count is signed") << "lb_pixel" << "ls_getpixelcount" << qint64(-1) << false << "-1";
}

void TestDeviceDetails::numbersKeepTheirSignedness()
{
    QFETCH(QString, label);
    QFETCH(QString, function);
    QFETCH(qint64, value);
    QFETCH(bool, isOutput);
    QFETCH(QString, expected);
    if (isOutput)
        fake::outputs(function.toStdString(), {value});
    else
        fake::answer(function.toStdString(), value);
    ShowInfoOnSecondOfThree();
    QCOMPARE(Shown(label), expected);
}

void TestDeviceDetails::nullNamesShowEmpty()
{
    // A name the library returns as null leaves its label empty. That differs from the dashes for
    // not asked and the question marks for a failed call.
    for (const char *name : {"ls_getvendorname", "ls_getproductname", "ls_getserialnumber"})
        fake::text(name, 1, std::nullopt);
    fake::text("ls_getsensorname", 0, std::nullopt);

    ShowInfoOnSecondOfThree();

    for (const QString &label : QStringList{"lb_vendor", "lb_product", "lb_serialno", "lb_sensor"})
        QCOMPARE(Shown(label), QString(""));
    QCOMPARE(Shown("lb_pixel"), QString("102"));
}

// Names that look like markup are the camera's names all the same.
void TestDeviceDetails::namesShowAsWritten()
{
    const QMap<QString, std::pair<const char *, int>> names{{"lb_vendor", {"ls_getvendorname", 1}},
                                                          {"lb_product", {"ls_getproductname", 1}},
                                                          {"lb_serialno", {"ls_getserialnumber", 1}},
                                                          {"lb_sensor", {"ls_getsensorname", 0}}};
    // Iterating a QMap directly yields its values, here the function and the index it is called
    // with; the label names are its keys.
    for (const auto &[function, index] : names)
        fake::text(function, index, "<b>Bold</b>");

    ShowInfoOnSecondOfThree();

    for (const QString &label : names.keys()) {
        QCOMPARE(Shown(label), QString("<b>Bold</b>"));
        // text() returns the same string even when a label renders it as rich text, so how it is
        // displayed needs a check of its own.
        QVERIFY2(ShowsAsWritten(fminfo->findChild<QLabel *>(label)), qPrintable(label));
    }
}

// Listed cameras, none opened: the dialog still asks, and shows what it gets.
void TestDeviceDetails::listedButNotOpenStillAsksEverything()
{
    FillDevices(2, 0);
    fake::answer("ls_getpacketlength", -1);
    fake::answer("ls_customfirmware", -1);
    // Confirms that no camera is open. The question itself is recorded, which is why the calls are
    // cleared after it.
    QCOMPARE(ls_currentdeviceindex(), -1);
    fake::clearCalls();

    ShowInfo();

    // Failed packet length and custom calls do not stop the later ones, and the missing open
    // camera does not change the order.
    QCOMPARE(CallNames(), (QStringList{"ls_getvendorname", "ls_getproductname", "ls_getserialnumber",
                                       "ls_getfwversion", "ls_getpixelcount", "ls_getsensorname",
                                       "ls_getpacketlength", "ls_customfirmware", "ls_libversion"}));
    QCOMPARE(fake::calls().front().str(), std::string("ls_getvendorname(0)"));
    QCOMPARE(Shown("lb_packetlength"), QString("???"));
    QCOMPARE(Shown("lb_custom"), QString("???"));
    QCOMPARE(Shown("lb_product"), QString("Product0"));
}

void TestDeviceDetails::onlyTheCountDecidesWhetherToAsk_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("asks");
    // A positive count is enough: the dialog asks all nine questions and passes the index on
    // unchanged, even when it is -1.
    QTest::newRow("entries, none picked") << 2 << -1 << true;
    QTest::newRow("no entries, an index") << 0 << 0 << false;
    QTest::newRow("negative count") << -1 << 0 << false;
}

// Set as the Info button would, but in combinations its list cannot make.
void TestDeviceDetails::onlyTheCountDecidesWhetherToAsk()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(bool, asks);
    // Both fields are set by hand and exec() is called directly, since the Info button would
    // overwrite them with the list's own values.
    fminfo->DeviceCount = count;
    fminfo->DeviceIndex = index;
    fake::clearCalls();
    ModalCloser closer(ClickClose);
    fminfo->exec();
    QCOMPARE(closer.seen, QString("fminfo"));
    const QStringList calls = AllCalls();
    QCOMPARE(calls.size(), asks ? 9 : 0);
    if (asks)
        QCOMPARE(calls.front(), QString("ls_getvendorname(%1)").arg(index));
}

void TestDeviceDetails::rowsSitInPlace_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("text");
    for (const Row &row : Rows)
        QTest::newRow(row.name) << row.caption << row.value << row.top << row.text;
}

void TestDeviceDetails::rowsSitInPlace()
{
    QFETCH(QString, caption);
    QFETCH(QString, value);
    QFETCH(int, top);
    QFETCH(QString, text);
    const QLabel *captionLabel = fminfo->findChild<QLabel *>(caption);
    const QLabel *valueLabel = fminfo->findChild<QLabel *>(value);
    QVERIFY(captionLabel);
    QVERIFY(valueLabel);

    QCOMPARE(captionLabel->text(), text);
    QCOMPARE(captionLabel->pos(), QPoint(8, top));
    QCOMPARE(captionLabel->height(), 21);
    QVERIFY(captionLabel->font().bold());
    // QRect::right() is the last column inside the rectangle, so a strict comparison lets the two
    // labels touch but not overlap.
    QVERIFY(captionLabel->geometry().right() < valueLabel->x()); // the caption ends before the value starts

    QCOMPARE(valueLabel->text(), Unknown);
    QCOMPARE(valueLabel->pos(), QPoint(120, top));
    // The height matches the caption's, which keeps both on one line with the shared top.
    QCOMPARE(valueLabel->height(), 21);
    QVERIFY(!valueLabel->font().bold());
    QVERIFY(valueLabel->geometry().right() < fminfo->width());
}

void TestDeviceDetails::closeButtonSitsInPlace()
{
    QCOMPARE(fminfo->btn_close->geometry(), QRect(150, 272, 75, 25));
    // The button is 75 wide in a dialog 374 wide, so a left edge of 150 puts it in the middle to
    // within a pixel.
    QCOMPARE(fminfo->btn_close->text(), QString("Close"));
}

void TestDeviceDetails::captionsFitALargerFont_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("10 pt") << 10;
    QTest::newRow("11 pt") << 11;
    QTest::newRow("14 pt") << 14;
}

// The values move right as far as the widest caption needs, and the dialog
// grows by as much; the rows keep their tops.
void TestDeviceDetails::captionsFitALargerFont()
{
    QFETCH(int, pointSize);
    const QFont before = QApplication::font();
    // The font belongs to the whole application. The guard puts it back even when a failed check
    // returns early, so later tests keep their layout.
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    QFont larger = before;
    larger.setPointSize(pointSize);
    QApplication::setFont(larger);
    // The windows are made again after the font has changed, so that the dialog is laid out with
    // the larger captions.
    CloseWindows();
    OpenWindows();

    int widest = 0;
    for (const Row &row : Rows)
        widest = std::max(widest, fminfo->findChild<QLabel *>(row.caption)->sizeHint().width());
    // The captions start at 8 and keep a gap of 7 before the values, which never move left of 120.
    // If the widest caption is 130, the values start at 145, the dialog grows by 25 and becomes
    // 399 wide.
    const int valueLeft = std::max(120, 8 + widest + 7);
    const int grown = valueLeft - 120;
    // Makes sure the font really forces a move, which takes a caption wider than 105; otherwise
    // the checks below would only repeat the normal layout.
    QVERIFY(grown > 0);
    QCOMPARE(fminfo->size(), QSize(374 + grown, 308));
    QCOMPARE(fminfo->minimumSize(), fminfo->size());
    QCOMPARE(fminfo->maximumSize(), fminfo->size());
    for (int i = 0; i < Rows.size(); ++i) {
        const Row &row = Rows[i];
        const QLabel *caption = fminfo->findChild<QLabel *>(row.caption);
        const QLabel *value = fminfo->findChild<QLabel *>(row.value);
        QVERIFY2(caption->width() >= caption->sizeHint().width(), row.name);
        QVERIFY2(caption->height() >= caption->sizeHint().height(), row.name);
        QVERIFY2(caption->geometry().right() < value->x(), row.name);
        QCOMPARE(caption->pos(), QPoint(8, row.top));
        QCOMPARE(value->pos(), QPoint(valueLeft, row.top));
        // The values move but keep their width: 120 + 246 leaves 8 at the right edge of 374, and
        // the growth keeps that margin.
        QCOMPARE(value->width(), 246);
        // The last row is bounded by the Close button instead of another row.
        const int nextTop = i + 1 < Rows.size() ? Rows[i + 1].top : fminfo->btn_close->y();
        QVERIFY2(caption->geometry().bottom() < nextTop && value->geometry().bottom() < nextTop, row.name);
    }
    // The button moves by half the growth, which keeps it in the middle; 25 more pixels move it by
    // 12.
    QCOMPARE(fminfo->btn_close->geometry(), QRect(150 + grown / 2, 272, 75, 25));
}

void TestDeviceDetails::hasExactlyItsControlsAndOneTabStop()
{
    QStringList names;
    for (const QWidget *child : fminfo->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        names << child->objectName();
    // Sorting makes the check independent of the order in which the controls are made. It goes by
    // text, so Label10 comes before Label2.
    names.sort();
    QCOMPARE(names, (QStringList{"Label1", "Label10", "Label11", "Label2", "Label3", "Label4", "Label7", "Label8",
                                 "Label9", "btn_close", "lb_custom", "lb_fwversion", "lb_libversion", "lb_packetlength",
                                 "lb_pixel", "lb_product", "lb_sensor", "lb_serialno", "lb_vendor"}));
    QStringList tabStops;
    // Looks at all descendants, not only direct children, so a control nested in another one could
    // not add a tab stop unnoticed.
    for (const QWidget *child : fminfo->findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus)
            tabStops << child->objectName();
    QCOMPARE(tabStops, QStringList{"btn_close"});
}

void TestDeviceDetails::isAFixedSizeToolWindowWithOnlyACloseBox()
{
    QCOMPARE(fminfo->size(), QSize(374, 308));
    QCOMPARE(fminfo->minimumSize(), QSize(374, 308));
    QCOMPARE(fminfo->maximumSize(), QSize(374, 308));
    // With the minimum and maximum size equal, a resize has no effect.
    fminfo->resize(500, 400);
    QCOMPARE(fminfo->size(), QSize(374, 308));

    const Qt::WindowFlags flags = fminfo->windowFlags();
    QCOMPARE(fminfo->windowType(), Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(fminfo->isModal());
}

void TestDeviceDetails::isCentredOverTheMainWindowEachShowing()
{
    // Two positions, so a dialog centred only the first time, or on the screen, would miss the
    // second.
    for (const QPoint &where : {QPoint(242, 134), QPoint(10, 0)}) {
        Form1->move(where);
        const QPoint mainCentre = Form1->geometry().center();
        ModalCloser closer(ClickClose);
        fminfo->exec();
        QCOMPARE(closer.seen, QString("fminfo"));
        QCOMPARE(closer.geometry.size(), QSize(374, 308));
        // The closer noted the geometry while the dialog was up, so the comparison uses the place
        // of this very showing.
        const QPoint offset = closer.geometry.center() - mainCentre;
        // One pixel either way is allowed, because halving an odd or even size rounds the centre
        // to a whole pixel.
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QString("main window centre %1,%2, dialog at %3,%4")
                                .arg(mainCentre.x()).arg(mainCentre.y())
                                .arg(closer.geometry.x()).arg(closer.geometry.y())));
    }
}

// Windows without frames, as under X without a window manager, where a
// dialog placed by guessing the main window's frame lands off centre.
int main(int argc, char *argv[])
{
    // Declared before the application, so the file is still there when the platform plugin reads
    // it and is removed when main returns.
    QTemporaryFile config;
    // Only the plain offscreen platform is changed; any other setting stays as it is, and so does
    // this one if the file cannot be opened.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && config.open()) {
        config.write(R"({"windowFrameMargins": false,
                         "screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 1024}]})");
        config.close();
        // Has to be set before QApplication is constructed, as the platform is chosen there. That
        // is why this test has its own main instead of QTEST_MAIN.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }
    QApplication application(argc, argv);
    TestDeviceDetails test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_devicedetails.moc"
