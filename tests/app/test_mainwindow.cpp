// Start-up, the window's layout and its bindings.
#include "apptest.h"

#include "chart/framechart.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <QMap>

#include <functional>
#include <memory>

// Drives the main window through the global Form1 and checks its initial texts and values, its
// geometry, its tab order and which library call a control leads to. A fresh App is made before
// each row and dropped after it, so changes to the window do not carry over. Slots ending in
// _data() fill a table, and the slot of the same name runs once per row; for the start-up values
// the row's tag also picks what to read, through Shown(). Library behaviour is scripted in the
// fake, so answers must be set before the action that asks for them.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;

private slots:
    void init()
    {
        // Comes before the App is made, so it is already in effect while the window is being
        // built.
        FailOnBrokenConnections();
        app = std::make_unique<App>();
    }
    // Qt Test runs this after a failed row too. If the test has already reset app, a second reset
    // does nothing.
    void cleanup() { app.reset(); }

    void startsWithTheStoredValues_data();
    void startsWithTheStoredValues();
    void initialisesTheLibraryOnceAndFirst_data();
    void initialisesTheLibraryOnceAndFirst();
    void showStatusReplacesOnlyTheStatusLine();
    void statusLineShowsTheLibrarysTextAsWritten();
    void cannotBeMadeSmallerThanItsMinimum();
    void keepsItsLayoutWhenResized_data();
    void keepsItsLayoutWhenResized();
    void controlsRunTheirHandlers_data();
    void controlsRunTheirHandlers();
    void tabVisitsTheControlsInOrder();
    void cfg1NoteIsSmallRedAndItalic();
};

// What each row looks at, read once the window exists.
QString Shown(const QString &what)
{
    // The entries are functions, not values, so a lookup reads only the widget asked for, in its
    // present state.
    const QMap<QString, std::function<QString()>> shown{
        {"caption", [] { return Form1->windowTitle(); }},
        {"status line", [] { return Status(0); }},
        {"frame rate panel", [] { return Status(1); }},
        {"backlog panel", [] { return Status(2); }},
        {"devices listed", [] { return QString::number(Form1->cb_devices->count()); }},
        {"open button", [] { return Form1->btn_open->text(); }},
        {"start button", [] { return Form1->btn_start->text(); }},
        {"mode", [] { return Form1->cb_mode->currentText(); }},
        {"integration time", [] { return Form1->ed_exptime->text(); }},
        {"gain bar", [] { return QString::number(Form1->tb_gain->value()); }},
        {"gain text", [] { return Form1->lb_gain->text(); }},
        {"offset bar", [] { return QString::number(Form1->tb_offset->value()); }},
        {"offset text", [] { return Form1->lb_offset->text(); }},
        {"frame count edit", [] { return Form1->ed_numframes->text(); }},
        {"frame count spinner", [] { return QString::number(Form1->ud_numframes->Position()); }},
        {"micro seconds", [] { return Form1->Label13->text(); }},
        {"page", [] { return Form1->PageControl1->tabText(0); }},
        {"pages", [] { return QString::number(Form1->PageControl1->count()); }},
        {"cfg1 note", [] { return Form1->Label26->text(); }},
    };
    // The fallback is a function as well, so the trailing call is valid for an unknown key. A
    // mistyped tag then fails the comparison with a readable text instead of throwing from an
    // empty std::function.
    return shown.value(what, [] { return QString("(no such row)"); })();
}

void TestMainWindow::startsWithTheStoredValues_data()
{
    // There is no column for the thing looked at: each tag below must match a key in Shown()
    // exactly. Counts and positions are given as text, so one column serves all rows.
    QTest::addColumn<QString>("expected");
    QTest::newRow("caption") << "Veltrix Line Camera 7406 (RPi) - Lazarus Example";
    QTest::newRow("status line") << "";
    QTest::newRow("frame rate panel") << "FPS: 0";
    QTest::newRow("backlog panel") << "MEM: 0";
    QTest::newRow("devices listed") << "0";
    QTest::newRow("open button") << "Open";
    QTest::newRow("start button") << "Start";
    QTest::newRow("mode") << "One Shot";
    QTest::newRow("integration time") << "10000";
    QTest::newRow("gain bar") << "0";
    QTest::newRow("gain text") << "0,00";
    QTest::newRow("offset bar") << "0";
    QTest::newRow("offset text") << "0";
    QTest::newRow("frame count edit") << "1";
    QTest::newRow("frame count spinner") << "1";
    QTest::newRow("micro seconds") << "µs";
    QTest::newRow("page") << "Camera";
    QTest::newRow("pages") << "1";
    QTest::newRow("cfg1 note") << "(Power OFF/ON is required)";
}

void TestMainWindow::startsWithTheStoredValues()
{
    QFETCH(QString, expected);
    QCOMPARE(Shown(QTest::currentDataTag()), expected);
}

void TestMainWindow::initialisesTheLibraryOnceAndFirst_data()
{
    QTest::addColumn<int>("result");
    QTest::newRow("succeeding") << 0;
    // The failing row expects the same outcome as the succeeding one, an empty status line
    // included.
    QTest::newRow("failing") << -3;
}

// The window of init() already ran the start-up; this makes a second one
// with a scripted result, without showing it, and looks at what it did.
void TestMainWindow::initialisesTheLibraryOnceAndFirst()
{
    QFETCH(int, result);
    // The order matters: the first window goes before the log is cleared, and the result is
    // scripted after the reset but before the forms are made, because making them leads to the
    // call.
    app.reset();
    fake::reset();
    fake::answer("ls_initialize", result);
    CreateForm(Form1);
    CreateForm(fminfo, Form1);

    // Comparing the whole log with a one-entry list rules out a second initialisation as well as
    // any other call before or after it.
    QCOMPARE(Calls(), QStringList{"ls_initialize(1024000,102)"});
    QVERIFY(!Form1->isVisible());
    QCOMPARE(Status(0), QString());
    QCOMPARE(Form1->btn_open->text(), QString("Open"));
    QCOMPARE(Reader, nullptr);
    QCOMPARE(PacketLength, 102);
    // app is already empty here, so cleanup() will not remove this window. The pointer is cleared
    // because delete leaves it dangling.
    delete Form1;
    Form1 = nullptr;
}

void TestMainWindow::showStatusReplacesOnlyTheStatusLine()
{
    Form1->ShowStatus("first");
    Form1->ShowStatus("second");
    QCOMPARE(Status(0), QString("second"));
    QCOMPARE(Status(1), QString("FPS: 0"));
    QCOMPARE(Status(2), QString("MEM: 0"));
    Form1->ShowStatus(QString());
    // A null and an empty QString compare equal, so either would pass.
    QCOMPARE(Status(0), QString());
}

void TestMainWindow::statusLineShowsTheLibrarysTextAsWritten()
{
    // Markup in the library's text would turn into italics in a label that detects rich text.
    fake::text("ls_geterrorstring", 0, "<i>fine</i>");
    QTest::mouseClick(Form1->btn_savesettings, Qt::LeftButton);
    QCOMPARE(Status(0), QString("SAVE SETTINGS: <i>fine</i>"));
    // The string reads the same whether or not its tags are rendered, so the panel itself is
    // checked too.
    QVERIFY(ShowsAsWritten(Form1->StatusBar1->Panel(0)));
}

void TestMainWindow::cannotBeMadeSmallerThanItsMinimum()
{
    QCOMPARE(Form1->size(), QSize(781, 628));
    QCOMPARE(Form1->pos(), QPoint(242, 134));
    // Both sides are below the minimum, and Qt clamps each one: 300 becomes 750 and 200 becomes
    // 450.
    Form1->resize(300, 200);
    QCOMPARE(Form1->size(), QSize(750, 450));
}

void TestMainWindow::keepsItsLayoutWhenResized_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as stored") << QSize(781, 628);
    QTest::newRow("smallest") << QSize(750, 450);
    QTest::newRow("large") << QSize(1280, 1000);
}

void TestMainWindow::keepsItsLayoutWhenResized()
{
    QFETCH(QSize, size);
    Form1->resize(size);
    // Lets pending resize and layout events be handled before positions are read.
    QCoreApplication::processEvents();
    QCOMPARE(Form1->size(), size);

    QCOMPARE(Form1->Panel1->geometry(), QRect(0, 0, size.width(), 48));
    QCOMPARE(Form1->btn_enum->geometry(), QRect(6, 7, 122, 25));
    QCOMPARE(Form1->cb_devices->geometry(), QRect(136, 8, 312, 33));
    QCOMPARE(Form1->btn_open->geometry(), QRect(456, 7, 75, 25));
    // QRect::right() is left + width - 1, hence the extra 1. At a width of 781 the button's
    // right() is 769, and 781 - 769 - 1 leaves the gap of 11, which must hold at every size.
    QCOMPARE(Form1->Panel1->width() - Form1->btn_info->geometry().right() - 1, 11);
    QCOMPARE(Form1->btn_info->y(), 7);

    const QRect statusBar = Form1->StatusBar1->geometry();
    QCOMPARE(statusBar.height(), 23);
    QCOMPARE(statusBar.bottom(), size.height() - 1);
    // The page control fills what the top panel and status bar leave. At a height of 628 the bar's
    // bottom is 627 and its top 605, so the height here is 605 - 48 = 557.
    QCOMPARE(Form1->PageControl1->geometry(), QRect(0, 48, size.width(), statusBar.top() - 48));

    // The page's size depends on the style's tabs and frame, so it is read from the widget rather
    // than written down.
    const QWidget *page = Form1->TabSheet5;
    QCOMPARE(Form1->Panel2->geometry(), QRect(0, 0, 184, page->height()));
    QCOMPARE(Form1->Chart1->geometry(), QRect(184, 0, page->width() - 184, page->height()));
}

void TestMainWindow::controlsRunTheirHandlers_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key"); // 0: a click
    QTest::addColumn<QString>("expectedCall");
    QTest::newRow("enum") << "btn_enum" << 0 << "ls_enumdevices";
    QTest::newRow("start") << "btn_start" << 0 << "ls_getstate";
    QTest::newRow("exposure") << "btn_exptime" << 0 << "ls_setinttime";
    QTest::newRow("save") << "btn_savesettings" << 0 << "ls_savesettings";
    QTest::newRow("cfg1") << "btn_setcfg" << 0 << "ls_setcfg1";
    // A key row has to move its control off the starting value; the gain bar starts at 0, so it is
    // stepped up.
    QTest::newRow("gain") << "tb_gain" << int(Qt::Key_Right) << "ls_setgain";
    QTest::newRow("offset") << "tb_offset" << int(Qt::Key_Left) << "ls_setoffset";
    QTest::newRow("mode") << "cb_mode" << int(Qt::Key_Down) << "ls_setmode";
}

void TestMainWindow::controlsRunTheirHandlers()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, expectedCall);
    fake::answer("ls_setcfg1", -1); // no message box to close
    // Drops the calls made during start-up, so that only those caused by the control count.
    fake::clearCalls();
    // Looks the control up by object name, so the names in the table must match those set on the
    // widgets.
    QWidget *widget = Form1->findChild<QWidget *>(control);
    QVERIFY(widget);
    widget->setFocus();
    if (key == 0)
        QTest::mouseClick(widget, Qt::LeftButton);
    else
        QTest::keyClick(widget, Qt::Key(key));
    // Other calls may accompany the expected one; on failure the message lists all the names seen.
    QVERIFY2(CallNames().contains(expectedCall), qPrintable(CallNames().join(' ')));
}

void TestMainWindow::tabVisitsTheControlsInOrder()
{
    const QStringList expected{"btn_enum",    "cb_devices", "btn_open",         "btn_info",   "PageControl1",
                               "btn_start",   "cb_mode",    "btn_exptime",      "ed_exptime", "tb_gain",
                               "tb_offset",   "btn_savesettings", "btn_setcfg", "ed_numframes", "ud_numframes"};
    QWidget *widget = Form1->btn_enum;
    QStringList visited{widget->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        // Moves on at least once, then skips widgets that Tab does not stop at. isVisibleTo() asks
        // about visibility relative to the window, so it does not need the window to be on screen.
        // The focus chain is a ring, so a missing control shows up as a wrong name, not as a null
        // pointer.
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(Form1) ||
               widget->objectName() == "qt_tabwidget_tabbar"); // the page control's own tabs
        visited << widget->objectName();
    }
    QCOMPARE(visited, expected);
}

void TestMainWindow::cfg1NoteIsSmallRedAndItalic()
{
    QLabel *note = Form1->Label26;
    // Style sheet fonts and colours are applied when a widget is polished, which may not have
    // happened yet.
    note->ensurePolished();
    // pixelSize() is -1 for a font set in points, so this also requires a size given in pixels.
    QCOMPARE(note->font().pixelSize(), 11);
    QVERIFY(note->font().italic());
    // families() holds the requested names, so this passes even where the font is not installed.
    QVERIFY(note->font().families().contains("Tahoma"));
    QCOMPARE(note->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The rest of the window keeps the default font.
    QCOMPARE(Form1->Label11->font().italic(), false);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
