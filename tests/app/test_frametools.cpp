// The chart's tools on the real window: made on first use and not before,
// the menu's entries and shortcuts, the focus rule and the tab order, the
// readout, the figures, zoom, and copying and saving what is shown, with
// refusals and failures in message boxes of their own.
#include "apptest.h"

#include "capture/capturetools.h"
#include "capture/recordformats.h"
#include "capture/recordingrules.h"
#include "chart/flatfield.h"
#include "chart/framechart.h"
#include "chart/framefile.h"
#include "chart/frametools.h"
#include "chart/shownframe.h"
#include "core/frametap.h"
#include "core/seencamera.h"
#include "core/texts.h"
#include "paintcounter.h"
#include "smallfs.h"
#include "filekinds.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

#include <memory>

namespace {

FrameChart *Chart()
{
    return Form1->Chart1;
}

// Calling this has an effect: the tools are made on the first call if the chart has none yet.
// Tests therefore call it on its own before showing a frame that the tools are to see, since tools
// made later have seen no frame.
FrameTools *Tools()
{
    return FrameToolsOf(Chart());
}

CaptureTools *Capture()
{
    return Chart()->findChild<CaptureTools *>();
}

// Entry texts with their shortcuts, "Freeze\tSpace"; separators as "-".
QStringList Entries(const QMenu *menu)
{
    // A shortcut is joined to its text by a tab, so "Freeze" with Space gives "Freeze\tSpace".
    // Submenus are not entered: "Average" is one entry here, and its own menu has to be listed by
    // a second call.
    QStringList out;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << "-";
        else if (action->shortcut().isEmpty())
            out << action->text();
        else
            out << action->text() + '\t' + action->shortcut().toString();
    }
    return out;
}

// Finds an entry by its exact text, without the shortcut but with the "…" where there is one. It
// makes the tools if need be. A text that matches nothing gives null, which the callers
// dereference unchecked, so a renamed entry has to be renamed in the tests too.
QAction *Entry(const QString &text)
{
    for (QAction *action : Tools()->Menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The message boxes the tools have opened and not closed, by text.
QStringList Messages()
{
    QStringList out;
    // The boxes are found by their object name among the window's children, so a message box of
    // the window itself is not counted. One that is closed but not yet deleted is passed over by
    // the visibility check.
    for (QMessageBox *box : Form1->findChildren<QMessageBox *>("frameToolsMessage"))
        if (box->isVisible())
            out << box->text();
    return out;
}

// Gives the next check of Messages() a clean start within the same test.
void CloseMessages()
{
    for (QMessageBox *box : Form1->findChildren<QMessageBox *>("frameToolsMessage"))
        box->close();
    // A deferred delete normally waits for the event loop. Sending those events now means that a
    // box which deletes itself on closing is gone when this returns, along with its labels and
    // buttons, which Layout() would otherwise list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The text items of the chart that are showing.
QStringList ChartTexts()
{
    // The texts come in the order of the chart's items, and one item may hold several lines joined
    // by line breaks. Tests that look for part of a note therefore join the list and search in the
    // result.
    QStringList out;
    for (int i = 0; i < Chart()->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(Chart()->item(i)); text && text->visible())
            out << text->text();
    return out;
}

// The text item of the chart whose text begins so.
QCPItemText *TextItem(const QString &start)
{
    // Unlike ChartTexts(), this also finds an item that is hidden. Null means that no text begins
    // that way.
    for (int i = 0; i < Chart()->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(Chart()->item(i)); text && text->text().startsWith(start))
            return text;
    return nullptr;
}

// The rows of one column of the picture that are of the colour.
QList<int> RowsOf(const QImage &picture, int column, const QColor &colour)
{
    QList<int> rows;
    // Colours have to match exactly, so a row blended with its background does not count. The
    // column is one of the picture's own pixels, while callers compute it in widget coordinates:
    // the two agree at a device pixel ratio of 1.
    for (int y = 0; y < picture.height(); ++y)
        if (picture.pixelColor(column, y) == colour)
            rows << y;
    return rows;
}

// The row at which the axis places a count under the present zoom. The drawn line is found one row
// above it, which is why the tests compare with this value less 1.
int RowOfCount(double count)
{
    return qRound(Chart()->yAxis->coordToPixel(count));
}

// The reference's rows in ten columns from pixel 50: it is dashed, and a
// single column may fall in a gap.
QList<int> ReferenceRows(const QImage &picture)
{
    // Graph 1 is the reference. Up to ten columns are added to one list, so the same row can
    // appear many times: callers ask whether a row is contained, or whether the list is empty.
    const int column = qRound(Chart()->xAxis->coordToPixel(50));
    QList<int> rows;
    for (int x = column; x < column + 10; ++x)
        rows << RowsOf(picture, x, Chart()->graph(1)->pen().color());
    return rows;
}

// Where to point the mouse for a pixel of the line, by the axes as they are now: a place computed
// before a zoom is wrong after it. The default count of 128 is about the middle of the full range
// of 0 to 255.
QPoint PlaceOfPixel(int pixel, double count = 128)
{
    return QPoint(int(Chart()->xAxis->coordToPixel(pixel)), int(Chart()->yAxis->coordToPixel(count)));
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so the comparison that follows fails
    // instead of the helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each modal dialog that opens from now on: its title is noted, what
// meanwhile wants doing with it is done, and it is closed.
class DialogCloser : public QObject
{
public:
    // Optional. It runs inside the dialog's own event loop, and it may accept or close the dialog
    // itself.
    std::function<void(QWidget *)> Meanwhile;
    QStringList titles;

    DialogCloser()
    {
        // The timer has to be running before the dialog opens: a modal dialog keeps its caller
        // waiting in a nested event loop, and this timer still fires there. As a child of the
        // closer it stops with it.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            // Noted before the callback, which may close the dialog. As the dialog is closed in
            // the same tick, its title is noted once.
            titles << dialog->windowTitle();
            if (Meanwhile)
                Meanwhile(dialog);
            // Skipped when the callback has already accepted or closed the dialog. Otherwise the
            // close ends the nested loop, and the code that opened the dialog goes on as if it
            // were cancelled.
            if (dialog->isVisible())
                dialog->close();
        });
        timer->start(10);
    }
};

// As typed: selectFile leaves the name alone while the name's edit has
// the focus, which it may or may not have yet.
void ChooseIn(QFileDialog *dialog, const QString &path)
{
    // A failed check here is recorded and leaves this helper, not the test that called it. The
    // dialog then stays open and is closed by DialogCloser.
    QVERIFY(dialog);
    // This is the object name of the name field in Qt's own file dialog. A native dialog of the
    // platform has no such child, so the helper depends on Qt's dialog being used.
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(name);
    name->setText(path);
    // QFileDialog keeps its accept() protected, while in QDialog it is public. Called through the
    // base it is still the file dialog's override that runs, as the method is virtual.
    static_cast<QDialog *>(dialog)->accept();
}

// Every widget inside the window with its place and whether it shows:
// menus and dialogs are windows of their own.
QStringList Layout()
{
    QStringList out;
    for (const QWidget *widget : Form1->findChildren<QWidget *>()) {
        // The tools' menu and message boxes belong to the window, yet their coming is no change of
        // its layout. What lies inside a message box is not a window, though, and is listed for as
        // long as the box exists.
        if (widget->isWindow())
            continue;
        const QRect r = widget->geometry();
        out << QString("%1 %2 %3,%4 %5x%6 %7")
                   .arg(widget->metaObject()->className(), widget->objectName())
                   .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                   .arg(widget->isVisible());
    }
    return out;
}

// Tab from the first control round the window once.
QStringList TabOrder()
{
    // The walk moves the focus and leaves it wherever the last Tab led, so tests set the focus
    // they need afterwards.
    Form1->btn_enum->setFocus();
    QStringList visited;
    // Twenty presses are made however many controls there are, so the list may run past the first
    // control again. Two lists can be compared because both start at the same control and have the
    // same length.
    for (int i = 0; i < 20; ++i) {
        QWidget *focus = QApplication::focusWidget();
        visited << (focus ? focus->objectName() : QString("none"));
        // When nothing has the focus the key goes to the window, so the walk continues after a
        // "none".
        QTest::keyClick(focus ? focus : Form1, Qt::Key_Tab);
    }
    return visited;
}

} // namespace

// Lets a whole line be a column of the table in flatThatCannotServeIsRefused. It has to stand
// outside the unnamed namespace and ahead of that use.
Q_DECLARE_METATYPE(RawFrame)

class TestFrameTools : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;
    // Never started as a thread: Show() and ShowLine() fill it and call it from the test's own
    // thread, so a frame has been dealt with when they return.
    std::unique_ptr<TThCamReader> reader;
    // Shared by the tests of this run and removed with the test object.
    QTemporaryDir settingsFolder;

    // A frame of one count, taken and handed over as the reader would.
    void Show(uint8_t value, uint32_t frameRate = 0)
    {
        std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), value);
        reader->BytesRead = FrameLength;
        reader->FrameRate = frameRate;
        // The order is the reader's: the tap gets the frame first, which feeds the average and a
        // dark or flat being taken, and the hand-over then updates the chart. Without the first
        // call the chart would get a frame that the averaging has not counted.
        ReaderTaps.FrameTaken(reader->FrameBuffer);
        reader->UpdateDisplay();
    }

    // A frame of the counts given, taken and handed over as the reader would,
    // after the frames before it the reader took without a hand-over.
    void ShowLine(const RawFrame &line, int takenBefore = 0)
    {
        // These frames reach the tap but not the display. With takenBefore at 15, the tap counts
        // 16 frames in all while the chart is updated once.
        for (int i = 0; i < takenBefore; ++i)
            ReaderTaps.FrameTaken(line.data());
        std::copy(line.begin(), line.end(), std::begin(reader->FrameBuffer));
        reader->BytesRead = FrameLength;
        ReaderTaps.FrameTaken(reader->FrameBuffer);
        reader->UpdateDisplay();
    }

    // An even light over a dark of 8 that every third pixel sees 10 % weaker
    // and every third 10 % stronger: 100 counts above the dark on average.
    static RawFrame UnevenFlat(int weakBy = 10)
    {
        RawFrame line;
        // With the default of 10 the counts run 98, 118, 108 and repeat. Less the dark of 8 that
        // is 90, 110 and 100, which a flat field has to bring to 100 alike. With 60 they run 48,
        // 168, 108.
        for (int i = 0; i < LinePixels; ++i)
            line[i] = uint8_t(8 + 100 + (i % 3 == 0 ? -weakBy : i % 3 == 1 ? weakBy : 0));
        return line;
    }

    // False when the frames were not taken as a dark and a flat frame.
    bool TakeDarkAndFlat(const RawFrame &flat)
    {
        RawFrame dark;
        dark.fill(8);
        Entry("Take dark frame")->trigger();
        // 15 frames without a hand-over and one with it make the 16 that a dark frame takes.
        ShowLine(dark, 15);
        if (!Tools()->Shown().HasDark())
            return false;
        Entry("Take flat frame")->trigger();
        ShowLine(flat);
        // Looked at after the first flat frame, while the taking is still under way. The result is
        // kept because the note is gone once the last frame is in.
        const bool taking = ChartTexts().join('\n').contains("Taking a flat frame");
        // One frame has been given already. MinFrames - 2 more and the one handed over make
        // MinFrames in total, the count that the saved calibration states.
        ShowLine(flat, FlatAccumulator::MinFrames - 2);
        return taking && !Tools()->Shown().TakingFlat();
    }

private slots:
    // The remembered folder goes to settings of this run's own, begun
    // afresh by each test: runs of the test may go side by side.
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        // Affects settings opened from here on, so it is done once before the first test makes a
        // window.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    }
    void init()
    {
        // The folder last used is kept between runs of the dialogs. Cleared here, it cannot leak
        // from one test into the next.
        QSettings(QCoreApplication::applicationName(), "chart").clear();
        FailOnBrokenConnections();
        // Away from where the chart will be: a mouse over it makes the tools.
        QCursor::setPos(0, 0);
        app = std::make_unique<App>();
        reader = std::make_unique<TThCamReader>();
        // A widget has the keyboard focus only while its window is active, and shortcuts depend on
        // that too. Without the wait, the first key of a test could come too early.
        QApplication::setActiveWindow(Form1);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    void cleanup()
    {
        // The boxes are looked up through the window, so this comes before the window goes. The
        // reader also goes before the application object, in the reverse of the order in which
        // init() made them.
        CloseMessages();
        reader.reset();
        app.reset();
    }

    void nothingUntilTheChartIsUsed()
    {
        // Taken before anything touches the chart. TabOrder() itself must not make the tools,
        // which the next line confirms.
        const QStringList before = TabOrder();
        QVERIFY(!Chart()->findChild<FrameTools *>());
        QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Averaging));
        QCOMPARE(Chart()->focusPolicy(), Qt::NoFocus);

        // The event is sent straight to the chart, so the test does not depend on where the real
        // mouse is. Entering is enough to make the tools and attach their tap.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(Chart(), &enter);

        QVERIFY(Chart()->findChild<FrameTools *>());
        QVERIFY(ReaderTaps.IsAttached(FrameTaps::Averaging));
        // A click gives the chart the focus; the Tab key still passes it by.
        QCOMPARE(Chart()->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(TabOrder(), before);
        QVERIFY(!TabOrder().contains(Chart()->objectName()));
    }

    void menuHasItsEntriesAndShowsTheShortcuts()
    {
        const QStringList entries{
            "Statistics\tS", "Freeze\tSpace", "Reset view\tHome", "-", "Average", "Take dark frame\tD",
            "Subtract dark\tShift+D", "Clear dark", "Take flat frame\tF", "Flat field\tShift+F", "Clear flat",
            "Save calibration…", "Load calibration…", "-", "Hold as reference\tR", "Clear reference\tShift+R",
            "Load reference…\tCtrl+O", "-", "Copy frame\tCtrl+Shift+C", "Save frame…\tCtrl+S",
            "Save picture…\tCtrl+Shift+S",
            // the window's capture entries, made with the tools
            // Record says why it is off: no camera is open.
            "-", "Show scan\tCtrl+L", "Record lines… (no camera is open)\tCtrl+R", "Stop recording\tCtrl+Shift+R", "Publish lines…",
            "Stop publishing", "Grab image\tG",
            // and the measures'
            "-", "Show trend\tT"};
        QCOMPARE(Entries(Tools()->Menu()), entries);
        QCOMPARE(Entries(Entry("Average")->menu()), (QStringList{"Off", "4 frames", "16 frames", "64 frames", "256 frames"}));
        for (const QAction *action : Chart()->actions()) {
            const bool ctrl = action->shortcut()[0].keyboardModifiers() & Qt::ControlModifier;
            QCOMPARE(action->shortcutContext(), ctrl ? Qt::WindowShortcut : Qt::WidgetShortcut);
            QVERIFY(action->isShortcutVisibleInContextMenu());
        }
    }

    void menuOpensOnRightClickAndTheMenuKey_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("right click") << int(QContextMenuEvent::Mouse);
        QTest::newRow("Menu key") << int(QContextMenuEvent::Keyboard);
    }
    void menuOpensOnRightClickAndTheMenuKey()
    {
        QFETCH(int, reason);
        const QPoint at = PlaceOfPixel(50);
        // The reason tells a mouse request from one by the Menu key. Both carry the place in the
        // chart's coordinates and on the screen.
        QContextMenuEvent request(QContextMenuEvent::Reason(reason), at, Chart()->mapToGlobal(at));
        QCoreApplication::sendEvent(Chart(), &request);
        QTRY_VERIFY(Tools()->Menu()->isVisible());
        // A popup left open would go on taking the mouse and the keys.
        Tools()->Menu()->close();
    }

    // Made with the offer, so that their Ctrl keys act before the tools
    // are made; they join the menu with the tools.
    void moreEntriesAreMadeWithTheOffer()
    {
        // As the window does, with entries of another tool's.
        int made = 0;
        // A chart of the test's own in the same window, so that the number of calls can be counted
        // from the offer onwards.
        auto *chart = new FrameChart(Form1);
        OfferFrameTools(chart, [&made](QObject *parent) {
            ++made;
            return QList<QAction *>{new QAction("Record lines…", parent)};
        });
        // The callback has run inside OfferFrameTools, while the tools do not exist yet. Making
        // them by the enter event uses the entries already made and does not call it again.
        QCOMPARE(made, 1);
        QVERIFY(!chart->findChild<FrameTools *>());
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(chart, &enter);
        QCOMPARE(made, 1);
        // The tools' own entries take places 0 to 20 with their separators, so what was offered
        // begins at 21.
        QCOMPARE(Entries(FrameToolsOf(chart)->Menu()).mid(21), (QStringList{"-", "Record lines…"}));
        QCoreApplication::sendEvent(chart, &enter);
        QCOMPARE(made, 1);
        // It is the window's child and would otherwise stay beside the real chart until the
        // cleanup.
        delete chart;
    }

    void capturesEntriesJoinTheMenuUnderTheSameRule()
    {
        // These actions live on the stack. A QAction takes itself out of the menus and widgets it
        // was added to when it is destroyed, so they leave nothing behind at the end of the test.
        QAction show("Show scan");
        show.setShortcut(Qt::Key_W);
        QAction record("Record lines…");
        record.setShortcut(Qt::CTRL | Qt::Key_R);
        Tools()->AddActions({&show, &record});
        // The tools' 21 places, the seven of the capture group and the two of the trend group make
        // 30, so a later addition starts at 30, behind a separator of its own.
        QCOMPARE(Entries(Tools()->Menu()).mid(30), (QStringList{"-", "Show scan\tW", "Record lines…\tCtrl+R"}));
        QCOMPARE(show.shortcutContext(), Qt::WidgetShortcut);
        QCOMPARE(record.shortcutContext(), Qt::WindowShortcut);
        QVERIFY(Chart()->actions().contains(&show));
    }

    // The shortcuts belong to the chart: with another control focused, its
    // own keys do what they always do there.
    void shortcutsActOnlyWhileTheChartHasTheFocus_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Home") << int(Qt::Key_Home);
        QTest::newRow("Left") << int(Qt::Key_Left);
        QTest::newRow("S") << int(Qt::Key_S);
    }
    void shortcutsActOnlyWhileTheChartHasTheFocus()
    {
        Tools();
        QFETCH(int, key);
        Show(100);
        Tools()->Menu(); // made
        // A view away from the full one, so that a Home key reaching the chart by mistake would
        // show as a reset.
        Chart()->xAxis->setRange(10, 20);
        Form1->tb_offset->setFocus();
        const int offset = Form1->tb_offset->value();
        QTest::keyClick(Form1->tb_offset, Qt::Key(key));

        QVERIFY(!Tools()->Shown().Frozen());
        QCOMPARE(Chart()->xAxis->range(), QCPRange(10, 20));
        QVERIFY(!Entry("Statistics")->isChecked());
        // Each key would leave a text if the chart acted on it: Space the frozen note, S the
        // figures, Left a readout.
        QVERIFY(ChartTexts().isEmpty());
        // Home and Left are keys of the slider itself and have to move it. Space and S are not
        // checked there.
        if (key == Qt::Key_Home || key == Qt::Key_Left)
            QCOMPARE_NE(Form1->tb_offset->value(), offset);
    }

    void shortcutsOnTheChart()
    {
        Tools();
        Show(100);
        Chart()->setFocus();
        QVERIFY(Chart()->hasFocus());

        // The same key freezes and goes live again, and the note on the chart goes with the state.
        QTest::keyClick(Chart(), Qt::Key_Space);
        QVERIFY(Tools()->Shown().Frozen());
        QVERIFY(ChartTexts().contains("Frozen: Space goes live"));
        QTest::keyClick(Chart(), Qt::Key_Space);
        QVERIFY(!Tools()->Shown().Frozen());

        // Both axes are put off their full ranges, since Home has to restore the two of them.
        Chart()->xAxis->setRange(10, 20);
        Chart()->yAxis->setRange(5, 6);
        QTest::keyClick(Chart(), Qt::Key_Home);
        QCOMPARE(Chart()->xAxis->range(), QCPRange(0, 101));
        QCOMPARE(Chart()->yAxis->range(), QCPRange(0, 255));

        QTest::keyClick(Chart(), Qt::Key_S);
        // In a line of one count the maximum is reached everywhere, and the figures name the first
        // pixel that has it, 0.
        QVERIFY(ChartTexts().contains("min 100\nmax 100 at pixel 0\nmean 100.0\nsaturated 0"));
    }

    void chartSaysWhatIsBecomeOfTheDarkFrame()
    {
        Tools();
        ReaderTaps.ReaderStarted();
        const auto ended = qScopeGuard([] { ReaderTaps.ReaderEnded(); });
        Entry("Take dark frame")->trigger();
        QCOMPARE(ChartTexts(), QStringList{"dark frame: 0 of 16"});
        for (int i = 0; i < 5; ++i)
            Show(10);
        QCOMPARE(ChartTexts(), QStringList{"dark frame: 5 of 16"});
        QVERIFY(!Entry("Subtract dark")->isEnabled());
        // The camera closed: no frame comes, and the chart says so.
        ReaderTaps.ReaderEnded();
        QCOMPARE(ChartTexts(), QStringList{"dark frame: 5 of 16\nno frames come: the camera is stopped"});
        // Open, but sending nothing (not started, or in a trigger mode):
        // said after 2 s, gone with the next frame.
        ReaderTaps.ReaderStarted();
        QTRY_COMPARE_WITH_TIMEOUT(ChartTexts(), QStringList{"dark frame: 5 of 16\nno lines for 2 s: is the camera started?"}, 3500);
        Show(10);
        QCOMPARE(ChartTexts(), QStringList{"dark frame: 6 of 16"});
        for (int i = 0; i < 10; ++i)
            Show(10);
        QVERIFY(ChartTexts().isEmpty());
        QVERIFY(Entry("Subtract dark")->isEnabled());

        Form1->tb_gain->setValue(Form1->tb_gain->value() + 1);
        QVERIFY(ChartTexts().contains("Dark frame taken at other settings"));
        Entry("Clear dark")->trigger();
        QVERIFY(ChartTexts().isEmpty());
    }

    void readoutFollowsTheMouseAndTheArrows()
    {
        Tools();
        Show(183);
        QTest::mouseMove(Chart(), PlaceOfPixel(47));
        // The readout may come with a later pass of the event loop, so it is waited for. After the
        // arrow keys it is checked at once.
        QTRY_VERIFY(ChartTexts().contains("pixel 47: 183"));

        Chart()->setFocus();
        // The arrows go on from the pixel the mouse chose: 47, one left to 46, two right to 48.
        QTest::keyClick(Chart(), Qt::Key_Left);
        QVERIFY(ChartTexts().contains("pixel 46: 183"));
        QTest::keyClick(Chart(), Qt::Key_Right);
        QTest::keyClick(Chart(), Qt::Key_Right);
        QVERIFY(ChartTexts().contains("pixel 48: 183"));

        // The average begins with the frames after this call. Of 183 and 100 it is 141.5 over 2
        // frames; had the 183 shown earlier been counted too, the readout would say 3.
        Tools()->Shown().SetAverageLength(16);
        Show(183);
        Show(100);
        QVERIFY(ChartTexts().contains("pixel 48: 141.5 (average of 2)"));

        QEvent leave(QEvent::Leave);
        // Leaving the chart takes the readout away, even though the arrows were the last to move
        // it.
        QCoreApplication::sendEvent(Chart(), &leave);
        QVERIFY(ChartTexts().isEmpty());
    }

    // With every tool showing, a frame is still one paint and no full
    // replot, and what is drawn keeps its order: the reference under the
    // line, the boxes of the figures and the notes over it.
    void frameWithEveryToolOnIsOnePaint()
    {
        Tools();
        // A window that is not exposed is not painted, and the counts below would mean nothing.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Show(100);
        Entry("Hold as reference")->trigger();
        Entry("Statistics")->setChecked(true);
        Tools()->Shown().SetAverageLength(4);
        Entry("Take dark frame")->trigger();
        // This frame serves three tools at once: the first of the average of 4, the first of the
        // 16 for the dark, and the line that is compared with the reference of 100.
        Show(240);
        QTest::mouseMove(Chart(), PlaceOfPixel(20, 240));
        QTRY_VERIFY2(ChartTexts().contains("pixel 20: 240.0 (average of 1)\nreference 100.0, difference +140.0"), qPrintable(ChartTexts().join("|")));
        // The second line appears because no reader was started: the frames here are given by
        // hand.
        QVERIFY(ChartTexts().contains("dark frame: 1 of 16\nno frames come: the camera is stopped"));
        // Paints still waiting from the set-up are done now, so that they are not counted for the
        // frame below.
        QCoreApplication::processEvents();

        const PaintCounter paints(Chart());
        // A full replot would emit this signal. None may come: the frame has to be drawn over the
        // picture kept from the last one.
        QSignalSpy replots(Chart(), &QCustomPlot::afterReplot);
        Show(240);
        QTRY_VERIFY(paints.Count() > 0);
        // Waiting for the first paint would stop too soon to notice a second. This pass lets one
        // that is still queued come in and be counted.
        QCoreApplication::processEvents();
        QCOMPARE(paints.Count(), 1);
        QCOMPARE(replots.count(), 0);
        QVERIFY(ChartTexts().contains("pixel 20: 240.0 (average of 2)\nreference 100.0, difference +140.0"));

        // Grabbing paints the chart again, so it comes after the counts have been checked.
        const QImage picture = Chart()->grab().toImage();
        const QColor line = Chart()->Graph()->pen().color();
        // Pixel 50 is away from the readout at pixel 20. The line has to be there in one row only,
        // which also means that the picture of the frame before is not left under it.
        const int free = qRound(Chart()->xAxis->coordToPixel(50));
        QCOMPARE(RowsOf(picture, free, line), QList<int>({RowOfCount(240) - 1}));
        QVERIFY(ReferenceRows(picture).contains(RowOfCount(100) - 1));
        for (const QString &box : {QString("min"), QString("dark frame")}) {
            const QCPItemText *item = TextItem(box);
            QVERIFY(item);
            const int middle = qRound((item->left->pixelPosition().x() + item->right->pixelPosition().x()) / 2);
            // The line runs across the whole chart at 240. When none of its colour is found in the
            // column through the middle of a box, the box was drawn over it.
            QVERIFY2(RowsOf(picture, middle, line).isEmpty(), qPrintable(box));
        }
    }

    // The picture under the line is taken again when a tool changes it.
    void referenceComesAndGoesUnderTheLine()
    {
        Tools();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Show(100);
        Entry("Hold as reference")->trigger();
        // A frame at another count, so that the line cannot cover the reference's rows.
        Show(200);
        QVERIFY(ReferenceRows(Chart()->grab().toImage()).contains(RowOfCount(100) - 1));
        Entry("Clear reference")->trigger();
        Show(150);
        // Showing a frame alone would put the line over the kept picture. That the dashes are gone
        // means that the picture was renewed without the reference.
        QCOMPARE(ReferenceRows(Chart()->grab().toImage()), QList<int>());
    }

    // Frames neither move nor scale the view; the user's zoom stays.
    void viewChangesOnlyByTheUser()
    {
        Tools();
        // The lowest and the highest count and one near the bottom: an axis that fitted itself to
        // the data would change with them.
        for (uint8_t value : {0, 255, 3})
            Show(value);
        QCOMPARE(Chart()->xAxis->range(), QCPRange(0, 101));
        QCOMPARE(Chart()->yAxis->range(), QCPRange(0, 255));

        const QPoint at = PlaceOfPixel(50);
        // An angle of 120 is one notch of a common wheel, and turning it forward zooms in. The
        // frame that follows must leave the range as the wheel made it.
        QWheelEvent wheel(at, Chart()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Chart(), &wheel);
        const QCPRange zoomed = Chart()->xAxis->range();
        QVERIFY(zoomed.size() < 101);
        Show(200);
        QCOMPARE(Chart()->xAxis->range(), zoomed);

        Entry("Reset view")->trigger();
        QCOMPARE(Chart()->xAxis->range(), QCPRange(0, 101));
    }

    void copyingAndSavingWaitForAFrame()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        // Known text to compare with later: a refused copy must not empty or replace what is on
        // the clipboard.
        QApplication::clipboard()->setText("before");

        Entry("Copy frame")->trigger();
        Tools()->SaveFrameTo(path);
        Tools()->SavePictureTo(dir.filePath("frame.png"));
        Entry("Hold as reference")->trigger();

        QCOMPARE(QApplication::clipboard()->text(), "before");
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(dir.filePath("frame.png")));
        QVERIFY(!Chart()->graph(1)->visible());
        // One box for each of the four refusals, in the order of the calls. The frame and the
        // picture share the same wording.
        QCOMPARE(Messages(), (QStringList{"There is no frame to copy yet: none has arrived from the camera.",
                                          "There is no frame to save yet: none has arrived from the camera.",
                                          "There is no frame to save yet: none has arrived from the camera.",
                                          "There is no frame to hold as a reference yet: none has arrived from the camera."}));
        QCOMPARE(Status(0), QString());
    }

    void copyPutsPixelTabValueLines()
    {
        Tools();
        Show(42);
        Entry("Copy frame")->trigger();
        const QStringList lines = QApplication::clipboard()->text().split('\n');
        // The text ends with a line break, so splitting it gives an empty piece after the last
        // pixel.
        QCOMPARE(lines.size(), FrameLength + 1);
        QCOMPARE(lines[0], "0\t42");
        QCOMPARE(lines[101], "101\t42");
    }

    // The settings are those the camera gave or took, not what a control
    // shows unsent. Also run under a German locale.
    void savedFrameCarriesItsSettings()
    {
        // The camera's answers have to be in place before the click below, which makes the window
        // ask for them.
        fake::text("ls_getproductname", 0, "Line Camera 7406");
        fake::text("ls_getserialnumber", 0, "LC7406-10217");
        fake::outputs("ls_getgain", {3, 3, 3});
        fake::outputs("ls_getoffset", {OffsetToByte(-5), 0, 0});
        fake::outputs("ls_getinttime", {12000});
        fake::outputs("ls_getmode", {2});
        fake::answer("ls_enumdevices", 1);
        Form1->btn_enumClick();
        // The frames come from here.
        Form1->StopReader();
        Form1->ed_exptime->setText("777"); // typed, never sent
        // The call fails, so the slider shows 9 while the camera still has step 3. The file has to
        // state step 3.
        fake::answer("ls_setgain", -5);
        Form1->tb_gain->setValue(9); // refused by the camera

        Tools()->Shown().SetAverageLength(4);
        // Two frames of an average of 4: (10 + 21) / 2 = 15.5, and the file says 2 frames, not 4.
        // The second argument is the frame rate, which ends up in the last fact.
        Show(10, 98);
        Show(21, 98);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        Tools()->SaveFrameTo(path);

        QCOMPARE(Messages(), QStringList());
        const QStringList lines = QString::fromUtf8(Read(path)).split('\n');
        QVERIFY(lines.value(1).startsWith("# taken: " + QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(lines.mid(2, 9), (QStringList{"# camera: Line Camera 7406", "# serial: LC7406-10217",
                                               "# integration time: 12000 us", "# gain: step 3 (1.07)", "# offset: -5",
                                               "# mode: Free Running", "# average: 2 frames",
                                               "# dark frame: not subtracted", "# frame rate: 98 frames/s"}));
        QCOMPARE(lines.value(11), "pixel,count");
        QCOMPARE(lines.value(12), "0,15.5");
        QCOMPARE(lines.value(113), "101,15.5");
        // Twelve lines come before the counts: the title, ten facts and the column names. The 1 is
        // the empty piece after the last line break.
        QCOMPARE(lines.size(), 12 + FrameLength + 1);
    }

    void savedFrameLoadsBackAsAReference()
    {
        Tools();
        Show(77);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        Tools()->SaveFrameTo(path);
        // Another count than the saved 77, so that a reference made from the present line instead
        // of the file would be noticed.
        Show(5);
        QVERIFY(!Entry("Clear reference")->isEnabled());

        Tools()->LoadReferenceFrom(path);

        QCOMPARE(Messages(), QStringList());
        QCPGraph *reference = Chart()->graph(1);
        QVERIFY(reference->visible());
        QCOMPARE(reference->data()->size(), FrameLength);
        QCOMPARE(reference->data()->at(101)->value, 77.0);
        // The helpers that search the picture tell the two lines apart by nothing but their
        // colour.
        QCOMPARE_NE(reference->pen().color(), Chart()->Graph()->pen().color());
        QVERIFY(Entry("Clear reference")->isEnabled());
        Entry("Clear reference")->trigger();
        QVERIFY(!reference->visible());

        Entry("Hold as reference")->trigger();
        QVERIFY(reference->visible());
        QCOMPARE(reference->data()->at(0)->value, 5.0);
    }

    void aFileThatIsNoFrameIsNotLoaded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a,b\n1,2\n");
        // Closed here so that the text is on the disk before the file is read through its name.
        file.close();

        Tools()->LoadReferenceFrom(path);
        // A file that is not there is reported in the same way as one with the wrong contents, and
        // neither makes the reference visible.
        Tools()->LoadReferenceFrom(dir.filePath("gone.csv"));

        const QStringList messages = Messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[0].contains(path) && messages[0].contains("pixel,count"), qPrintable(messages[0]));
        QVERIFY2(messages[1].contains("gone.csv"), qPrintable(messages[1]));
        QVERIFY(!Chart()->graph(1)->visible());
    }

    void picturesAreTheChartAsShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG") << "chart.png";
        QTest::newRow("PDF") << "chart.pdf";
    }
    void picturesAreTheChartAsShown()
    {
        Tools();
        QFETCH(QString, name);
        Show(120);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        Tools()->SavePictureTo(path);
        QCOMPARE(Messages(), QStringList());
        const QByteArray bytes = Read(path);
        if (name.endsWith("pdf")) {
            QVERIFY(bytes.startsWith("%PDF-"));
            // The end mark is the last thing written to a PDF, so a file cut short would fail
            // here. Trimming removes the line break after it.
            QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        } else {
            const QImage picture = QImage::fromData(bytes, "PNG");
            QCOMPARE(picture.size(), Chart()->size());
        }
    }

    // Nothing is left under the name, and the box names the file and why.
    void savingWhereItCannotBeSaved_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("frame onto a full disk") << "full" << "frame.csv" << "No space left on device";
        QTest::newRow("PNG onto a full disk") << "full" << "chart.png" << "No space left on device";
        QTest::newRow("PDF onto a full disk") << "full" << "chart.pdf" << "No space left on device";
        QTest::newRow("frame onto a read-only disk") << "read-only" << "frame.csv" << "Read-only file system";
        QTest::newRow("PNG onto a read-only disk") << "read-only" << "chart.png" << "Read-only file system";
        QTest::newRow("frame into a folder's name") << "folder" << "frame.csv" << "it is a folder, not a regular file";
        QTest::newRow("frame through a link to a device node") << "device link" << "frame.csv" << "a character device, not a regular file";
        QTest::newRow("PDF through a link to a device node") << "device link" << "chart.pdf" << "a character device, not a regular file";
        QTest::newRow("PNG onto a FIFO") << "FIFO" << "chart.png" << "it is a FIFO (a named pipe), not a regular file";
        // 245 letters and the four of ".csv" make 249 bytes. That is still within the 255 that
        // common Linux file systems allow for a name, yet the save has to refuse it with a
        // message.
        QTest::newRow("frame with a name too long to save") << "here" << QString(245, 'n') + ".csv" << "249 bytes long";
    }
    void savingWhereItCannotBeSaved()
    {
        Tools();
        QFETCH(QString, place);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        Show(120);
        QTemporaryDir dir;
        std::unique_ptr<SmallFileSystem> fs;
        QString folder = dir.path();
        QString path = dir.filePath(name);
        if (place == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (place == "FIFO") {
            // The helper answers with an empty string when it succeeded and with the reason when
            // it did not.
            QCOMPARE(filekinds::Make("FIFO", path), QString());
        } else if (place == "device link") {
            // Making a device node needs rights that a test run often lacks, as does a file system
            // of one's own further down. The row is then skipped with the reason, not failed.
            if (const QString why = filekinds::Make("character device", dir.filePath("node")); !why.isEmpty())
                QSKIP(qPrintable(why));
            QVERIFY(QFile::link(dir.filePath("node"), path));
        } else if (place != "here") {
            fs = std::make_unique<SmallFileSystem>(place == "full" ? SmallFileSystem::Writable : SmallFileSystem::ReadOnly);
            if (!fs->Why().isEmpty())
                QSKIP(qPrintable(fs->Why()));
            // Filled before the save, so that the write itself runs out of space.
            if (place == "full")
                QVERIFY(fs->Fill());
            folder = fs->Path();
            path = fs->File(name);
        }
        // Taken after the obstacle is in place. The same state afterwards means that neither a
        // partial or temporary file was left nor the obstacle replaced.
        const QStringList before = filekinds::State(folder);

        if (name.endsWith(".csv"))
            Tools()->SaveFrameTo(path);
        else
            Tools()->SavePictureTo(path);

        const QStringList messages = Messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(path) && messages[0].contains(reason), qPrintable(messages[0]));
        QCOMPARE(filekinds::State(folder), before);
        QCOMPARE(Status(0), QString());
    }

    // Nothing that could block or grow without end is read, and what is
    // there stays as it was.
    void aReferenceComesOnlyFromARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: it is loaded
        QTest::newRow("a saved frame behind a link") << "link to a frame" << "";
        QTest::newRow("a FIFO with no writer") << "FIFO" << "it is a FIFO (a named pipe), not a regular file";
        QTest::newRow("a link to /dev/zero") << "link to /dev/zero" << "it is a link to \"/dev/zero\", a character device, not a regular file";
        QTest::newRow("a folder") << "folder" << "it is a folder, not a regular file";
        QTest::newRow("a megabyte") << "large" << "it is far larger than a saved frame";
    }
    void aReferenceComesOnlyFromARegularFile()
    {
        Tools();
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Show(66);
        QTemporaryDir dir;
        const QString path = dir.filePath("reference.csv");
        if (kind == "link to a frame") {
            Tools()->SaveFrameTo(dir.filePath("frame.csv"));
            // A link is followed to what it leads to, and a regular file there is accepted. The
            // link to /dev/zero below is refused for the same reason: what counts is its target.
            QVERIFY(QFile::link(dir.filePath("frame.csv"), path));
        } else if (kind == "link to /dev/zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "large") {
            // The file object ends with this block and is closed by that, so its megabyte is
            // written before the load.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(1 << 20, '#')), 1 << 20);
        } else {
            QCOMPARE(filekinds::Make(kind, path), QString());
        }
        const QStringList before = filekinds::State(dir.path());

        // Opening a FIFO for reading waits until somebody writes, and /dev/zero has no end. The
        // kind has to be found out before reading, or this call would not return.
        Tools()->LoadReferenceFrom(path);

        QCOMPARE(filekinds::State(dir.path()), before);
        if (reason.isEmpty()) {
            QCOMPARE(Messages(), QStringList());
            QCOMPARE(Chart()->graph(1)->data()->at(0)->value, 66.0);
            return;
        }
        const QString expected = QString("Could not load \"%1\" as a reference: %2").arg(path, reason);
        QCOMPARE(Messages(), QStringList{expected});
        QVERIFY(!Chart()->graph(1)->visible());
    }

    void flatFieldEvensOutTheLine()
    {
        Tools();
        // A flat is measured over a dark, so without one the taking does not even begin.
        Entry("Take flat frame")->trigger();
        QCOMPARE(Messages(), QStringList{"There is no dark frame: take one first (the flat is measured over it)."});
        CloseMessages();
        QVERIFY(!Entry("Flat field")->isEnabled());

        QVERIFY(TakeDarkAndFlat(UnevenFlat()));
        QCOMPARE(Messages(), QStringList());
        QVERIFY(!ChartTexts().join('\n').contains("Taking a flat frame"));
        QVERIFY(Entry("Flat field")->isEnabled());
        // Taking a flat does not put it to use. It has to be switched on, unlike a loaded
        // calibration, which is in use at once.
        QVERIFY(!Tools()->Shown().FlatFielding());
        QVERIFY(!FlatFieldInUse(Chart()));

        Chart()->setFocus();
        QTest::keyClick(Chart(), Qt::Key_F, Qt::ShiftModifier);
        QVERIFY(Tools()->Shown().FlatFielding());
        QVERIFY(FlatFieldInUse(Chart()));
        ShowLine(UnevenFlat());
        // Each pixel less its dark is scaled to the average: 98 - 8 = 90 times 100/90, and 118 - 8
        // = 110 times 100/110, both 100. The small tolerance is for the rounding of the division.
        for (int i = 0; i < LinePixels; ++i)
            QVERIFY2(qAbs(Tools()->Shown().Values()[i] - 100.0) < 1e-9, qPrintable(QString::number(i)));
        QTest::mouseMove(Chart(), PlaceOfPixel(47));
        QTRY_VERIFY(ChartTexts().contains("pixel 47: 100.0 (flat field)"));
        // The raw frame stays what the camera sent.
        QCOMPARE(int(Tools()->Shown().Raw()[46]), 8 + 100 + 10);

        // The flat stays in use at the new gain, but both it and the dark are marked as taken at
        // other settings.
        Form1->tb_gain->setValue(Form1->tb_gain->value() + 1);
        QVERIFY(ChartTexts().join('\n').contains("Flat frame taken at other settings"));
        QVERIFY(ChartTexts().join('\n').contains("Dark frame taken at other settings"));
        // A dark from other settings is as good as none for a new flat, and the message says which
        // of the two cases it is.
        Entry("Take flat frame")->trigger();
        QCOMPARE(Messages(), QStringList{"The dark frame was taken at other settings: take one at these first."});
        CloseMessages();

        Entry("Clear flat")->trigger();
        QVERIFY(!Tools()->Shown().FlatFielding());
        QVERIFY(!Entry("Flat field")->isEnabled());
        QVERIFY(!ChartTexts().join('\n').contains("Flat frame taken at other settings"));
        // Clearing the flat leaves the dark. The other way round it does not hold: clearing the
        // dark takes the flat with it.
        QVERIFY(Tools()->Shown().HasDark());
    }

    void calibrationSavesAndLoadsBack()
    {
        Tools();
        QTemporaryDir dir;
        const QString path = dir.filePath("calibration.csv");
        Tools()->SaveCalibrationTo(path);
        QCOMPARE(Messages(), QStringList{"There is no flat frame to save yet: take one first."});
        CloseMessages();
        QVERIFY(!QFile::exists(path));

        QVERIFY(TakeDarkAndFlat(UnevenFlat()));
        Tools()->SaveCalibrationTo(path);
        QString why;
        const std::optional<CalibrationFacts> saved = ReadCalibrationCsv(Read(path), why);
        QVERIFY2(saved, qPrintable(why));
        // The flat is saved as measured, with the dark still in it: 98 for pixel 0, not 90.
        QCOMPARE(saved->flat[0], 98.0);
        QCOMPARE(saved->dark[0], 8.0);
        QCOMPARE(saved->flatFrames, FlatAccumulator::MinFrames);

        Entry("Clear dark")->trigger(); // the flat goes with it
        QVERIFY(!Tools()->Shown().HasFlat());
        // A gain that is certainly not the saved one: 6, or 7 if 6 was saved.
        const int otherGain = saved->settings.GainStep == 6 ? 7 : 6;
        // A slider signals nothing when it is set to the value it already has. Going by way of the
        // step below makes sure that the second call is a change and reaches the camera.
        Form1->tb_gain->setValue(otherGain - 1);
        Form1->tb_gain->setValue(otherGain);
        QCOMPARE(SeenCamera.Current.GainStep, std::optional<uint8_t>(otherGain));
        Tools()->LoadCalibrationFrom(path);
        QCOMPARE(Messages(), QStringList());
        QVERIFY(Tools()->Shown().FlatFielding());
        // The saved factors apply although the gain is now another: 98 becomes 100 again. The
        // chart marks the flat, and so does the file saved below.
        ShowLine(UnevenFlat());
        QCOMPARE(Tools()->Shown().Values()[0], 100.0);
        QVERIFY(ChartTexts().join('\n').contains("Flat frame taken at other settings"));

        const QString framePath = dir.filePath("frame.csv");
        Tools()->SaveFrameTo(framePath);
        QVERIFY(Read(framePath).contains("\n# dark frame: subtracted, taken at other settings, flat field taken at other settings\n"));
        // A saved frame is also a CSV file with facts in front, so its column line is what tells
        // it from a calibration. The refusal leaves the loaded one working.
        Tools()->LoadCalibrationFrom(framePath);
        QCOMPARE(Messages(), QStringList{QString("Could not load \"%1\" as a calibration: it has no \"pixel,dark,flat,gain\" "
                                                 "line: it is not a calibration saved by linescope").arg(framePath)});
        QVERIFY(Tools()->Shown().FlatFielding()); // the one in use stays
    }

    void flatThatCannotServeIsRefused_data()
    {
        QTest::addColumn<RawFrame>("flat");
        QTest::addColumn<QString>("reason");
        RawFrame clipped = UnevenFlat();
        clipped[7] = Saturated;
        QTest::newRow("saturated") << clipped << "pixel 7 saturated";
        RawFrame dim = UnevenFlat();
        // 17 is 9 counts above the dark of 8, too little to scale by. Both pixels have to be named
        // in the message.
        dim[3] = dim[90] = 8 + 9;
        QTest::newRow("too dark") << dim << "pixels 3, 90 too dark";
        // Counts of 48, 168 and 108 are 40, 160 and 100 above the dark: neither dark nor
        // saturated, but too uneven.
        QTest::newRow("far from the others") << UnevenFlat(60) << "far from the others";
    }
    void flatThatCannotServeIsRefused()
    {
        QFETCH(RawFrame, flat);
        QFETCH(QString, reason);
        Tools();
        // True although the flat is refused, since the taking does come to its end. The refusal
        // shows in the message and in the missing flat.
        QVERIFY(TakeDarkAndFlat(flat));
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages()[0].startsWith("The flat frame cannot serve: ") && Messages()[0].contains(reason),
                 qPrintable(Messages()[0]));
        QVERIFY(!Tools()->Shown().HasFlat());
        QVERIFY(!Entry("Flat field")->isEnabled());
    }

    // Beside a recording, for applying later; only while it is in use.
    void calibrationGoesBesideARecording()
    {
        QTemporaryDir dir;
        const QString recording = dir.filePath("run.raw");
        QVERIFY(!CalibrationForRecording(Chart(), recording)); // no tools yet
        QVERIFY(TakeDarkAndFlat(UnevenFlat()));
        QVERIFY(!CalibrationForRecording(Chart(), recording)); // not in use
        Entry("Flat field")->setChecked(true);
        const std::optional<CalibrationBeside> beside = CalibrationForRecording(Chart(), recording);
        QVERIFY(beside);
        QCOMPARE(beside->path, dir.filePath("run.calibration.csv"));
        QString why;
        QVERIFY2(ReadCalibrationCsv(beside->csv, why), qPrintable(why));
        QVERIFY(QDir(dir.path()).isEmpty()); // written by the recording, once it has started

        ReaderTaps.ReaderStarted();
        const auto ended = qScopeGuard([] { ReaderTaps.ReaderEnded(); });
        QSignalSpy recorded(Capture(), &CaptureTools::RecordingEnded);
        QCOMPARE(Capture()->StartRecording(recording, {}), QString());
        QVERIFY2(ReadCalibrationCsv(Read(beside->path), why), qPrintable(why));
        Capture()->StopRecording();
        QVERIFY(recorded.wait());
        QVERIFY(Read(dir.filePath("run.raw.txt")).contains("\ncalibration: run.calibration.csv\n"));
    }

    // Checked with the recording's own files before anything is touched,
    // and replaced only once the recording has started.
    void calibrationBesideARecordingIsCheckedFirst_data()
    {
        QTest::addColumn<QString>("kind"); // of what is there under the calibration's name
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder" << "\"run.calibration.csv\": it is a folder, not a regular file";
        QTest::newRow("a FIFO") << "FIFO" << "\"run.calibration.csv\": it is a FIFO (a named pipe), not a regular file";
        QTest::newRow("a device node") << "character device"
                                       << "\"run.calibration.csv\": it is a character device, not a regular file";
        QTest::newRow("an old calibration, no inode left for the recording") << "regular file" << "No space left on device";
    }
    void calibrationBesideARecordingIsCheckedFirst()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(TakeDarkAndFlat(UnevenFlat()));
        Entry("Flat field")->setChecked(true);
        // The old files take the place there is; the start's first new file
        // takes the last inode, so the second finds none.
        const bool full = kind == "regular file";
        std::unique_ptr<SmallFileSystem> small;
        QTemporaryDir dir;
        QString folder = dir.path();
        if (full) {
            small = std::make_unique<SmallFileSystem>(SmallFileSystem::Writable, "2m,nr_inodes=64");
            if (!small->Why().isEmpty())
                QSKIP(qPrintable(small->Why()));
            folder = small->Path();
        }
        const QString recording = folder + "/run.raw";
        if (const QString why = filekinds::Make(kind, folder + "/run.calibration.csv"); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (full) {
            QCOMPARE(filekinds::Make("regular file", recording), QString());
            QCOMPARE(filekinds::Make("regular file", recording + ".txt"), QString());
            int fillers = 0;
            while (QFile(QString("%1/.inode%2").arg(folder).arg(fillers)).open(QIODevice::WriteOnly))
                QVERIFY(++fillers < 100);
            QVERIFY(QFile::remove(QString("%1/.inode%2").arg(folder).arg(fillers - 1)));
        }
        const QStringList before = filekinds::State(folder);
        const QString calibration = folder + "/run.calibration.csv";
        if (!full) {
            QVERIFY(ExistingRecordingFiles(recording, {calibration}).contains(calibration));
            QVERIFY2(RecordingRefusal(false, true, recording, {calibration}).contains(reason), qPrintable(reason));
        }

        ReaderTaps.ReaderStarted();
        const auto ended = qScopeGuard([] { ReaderTaps.ReaderEnded(); });
        const QString refused = Capture()->StartRecording(recording, {});

        QVERIFY2(refused.contains(reason), qPrintable(refused));
        QVERIFY(!Capture()->Recording());
        QCOMPARE(filekinds::State(folder), before);
        if (full)
            QCOMPARE(Read(calibration), QByteArray("old\n"));
    }

    // The calibration is made and put in its place with the recording's own
    // files: an earlier one there is replaced by the start, and a start
    // that has no room for it is refused and leaves the earlier one, which
    // no recording then names.
    void calibrationBesideGoesWithTheRecording_data()
    {
        QTest::addColumn<bool>("room");
        QTest::newRow("room for it") << true;
        QTest::newRow("the recording's own two files take the last inodes") << false;
    }
    void calibrationBesideGoesWithTheRecording()
    {
        QFETCH(bool, room);
        QVERIFY(TakeDarkAndFlat(UnevenFlat()));
        Entry("Flat field")->setChecked(true);
        const SmallFileSystem small(SmallFileSystem::Writable, "2m,nr_inodes=64");
        if (!small.Why().isEmpty())
            QSKIP(qPrintable(small.Why()));
        const QString calibration = small.File("run.calibration.csv");
        QCOMPARE(filekinds::Make("regular file", calibration), QString());
        const QByteArray old = Read(calibration);
        if (!room) {
            int fillers = 0;
            while (QFile(small.File(QString(".inode%1").arg(fillers))).open(QIODevice::WriteOnly))
                QVERIFY(++fillers < 100);
            for (int i = 1; i <= 2; ++i)
                QVERIFY(QFile::remove(small.File(QString(".inode%1").arg(fillers - i))));
        }
        const QStringList before = filekinds::State(small.Path());
        DialogCloser closer;

        ReaderTaps.ReaderStarted();
        const auto ended = qScopeGuard([] { ReaderTaps.ReaderEnded(); });
        const QString refused = Capture()->StartRecording(small.File("run.raw"), {});
        QCOMPARE(closer.titles, QStringList{});
        if (!room) {
            QVERIFY2(refused.startsWith("The recording could not start: ") && refused.contains("run.calibration.csv")
                         && refused.contains("No space left on device"),
                     qPrintable(refused));
            QVERIFY(!Capture()->Recording());
            QCOMPARE(filekinds::State(small.Path()), before);
            QCOMPARE(Read(calibration), old);
            return;
        }
        QCOMPARE(refused, QString());
        QString why;
        QVERIFY2(ReadCalibrationCsv(Read(calibration), why), qPrintable(why));
        QSignalSpy recorded(Capture(), &CaptureTools::RecordingEnded);
        Capture()->StopRecording();
        QVERIFY(recorded.wait());
        QCOMPARE(recorded.at(0).at(0).value<RecordingResult>().error, QString());
        QVERIFY(Read(small.File("run.raw.txt")).contains("\ncalibration: run.calibration.csv\n"));
    }

    // 15 wheel steps out, 40 in, and pans past every edge: the view stays
    // within the full one and no nearer than 2 pixels by 4 counts.
    void zoomAndPanStayWithinTheirLimits_data()
    {
        QTest::addColumn<int>("wheelSteps"); // + in, - out
        QTest::addColumn<QCPRange>("pixels"); // set as a pan would, after the wheel
        QTest::addColumn<QCPRange>("counts");
        QTest::addColumn<QCPRange>("expectedPixels");
        QTest::addColumn<QCPRange>("expectedCounts");
        // The default range stands for no pan at all; the test compares with it to leave the axes
        // alone.
        const QCPRange none;
        QTest::newRow("out past the full view") << -15 << none << none << QCPRange(0, 101) << QCPRange(0, 255);
        // A range beyond an edge is moved back and keeps its width: -30 to 20 is 50 wide and
        // becomes 0 to 50, and 240 to 300 becomes 195 to 255.
        QTest::newRow("pan past the left and the top") << 0 << QCPRange(-30, 20) << QCPRange(240, 300)
                                                       << QCPRange(0, 50) << QCPRange(195, 255);
        QTest::newRow("pan past the right and the bottom") << 0 << QCPRange(90, 120) << QCPRange(-10, 10)
                                                           << QCPRange(71, 101) << QCPRange(0, 20);
        // Moving cannot help a range wider than the whole, so it becomes the full view.
        QTest::newRow("larger than the whole") << 0 << QCPRange(-500, 500) << QCPRange(-1, 1000)
                                               << QCPRange(0, 101) << QCPRange(0, 255);
        // A range too narrow grows about its centre: 50 to 50.5 has its centre at 50.25, and 1 to
        // each side gives 49.25 to 51.25. For the counts, 100.5 with 2 to each side gives 98.5 to
        // 102.5.
        QTest::newRow("nearer than the nearest") << 0 << QCPRange(50, 50.5) << QCPRange(100, 101)
                                                 << QCPRange(49.25, 51.25) << QCPRange(98.5, 102.5);
    }
    void zoomAndPanStayWithinTheirLimits()
    {
        QFETCH(int, wheelSteps);
        QFETCH(QCPRange, pixels);
        QFETCH(QCPRange, counts);
        QFETCH(QCPRange, expectedPixels);
        QFETCH(QCPRange, expectedCounts);
        Tools();
        const QPoint at = PlaceOfPixel(30, 60);
        for (int i = 0; i < qAbs(wheelSteps); ++i) {
            QWheelEvent wheel(at, Chart()->mapToGlobal(at), QPoint(), QPoint(0, wheelSteps > 0 ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(Chart(), &wheel);
        }
        if (pixels != QCPRange()) {
            // Set directly on the axes, so the limits have to act on any change of the range and
            // not just on the wheel's.
            Chart()->xAxis->setRange(pixels);
            Chart()->yAxis->setRange(counts);
        }
        QCOMPARE(Chart()->xAxis->range(), expectedPixels);
        QCOMPARE(Chart()->yAxis->range(), expectedCounts);
    }

    void zoomInStopsAtTwoPixelsByFourCounts()
    {
        Tools();
        const QPoint at = PlaceOfPixel(30, 60);
        // Far more steps than are needed to reach the limit: the steps beyond it must not narrow
        // or shift the view.
        for (int i = 0; i < 40; ++i) {
            QWheelEvent wheel(at, Chart()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(Chart(), &wheel);
        }
        QCOMPARE(Chart()->xAxis->range().size(), 2.0);
        QCOMPARE(Chart()->yAxis->range().size(), 4.0);
        // The view closes in on the place under the mouse, so pixel 30 and count 60 are still in
        // it at the nearest zoom.
        QVERIFY(Chart()->xAxis->range().contains(30));
        QVERIFY(Chart()->yAxis->range().contains(60));
    }

    // The chart's flat start line is no frame: nothing is read from it.
    void noReadoutBeforeTheFirstFrame()
    {
        Tools();
        QTest::mouseMove(Chart(), PlaceOfPixel(50));
        QCoreApplication::processEvents();
        QCOMPARE(ChartTexts(), QStringList());
        // The mouse has not moved again: the first frame is enough to bring the readout at the
        // place where it rests.
        Show(7);
        QCOMPARE(ChartTexts(), QStringList{"pixel 50: 7"});
    }

    // The legend names what the reference was made of; the readout gives
    // its value and the difference; a reference and a line apart in dark
    // subtraction are marked so.
    void referenceSaysWhatItIs_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("legend"); // a time as "HH:mm:ss" is put for "TIME"
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QString>("mark"); // empty: none
        // The reference is one frame of 60. The line is then the average of 60 and 90, which is 75
        // and 15 above it. Neither has the dark taken off, so there is no mark.
        QTest::newRow("one frame, the line an average")
            << "frame" << "reference: one frame, TIME" << "pixel 50: 75.0 (average of 2)\nreference 60.0, difference +15.0" << "";
        // The reference is the average of 30 and 60, 45. The line is 90 - 10 = 80, which makes
        // +35.
        QTest::newRow("an average, then the line dark subtracted")
            << "average" << "reference: average of 2, TIME"
            << "pixel 50: 80.0 (dark subtracted)\nreference 45.0, difference +35.0"
            << "reference not dark subtracted, the line is";
        // The reference is 60 - 10 = 50 and the line a plain 90. With both of them whole counts,
        // the readout shows no decimals.
        QTest::newRow("dark subtracted, then the line not")
            << "dark" << "reference: one frame, dark subtracted, TIME"
            << "pixel 50: 90\nreference 50, difference +40" << "reference dark subtracted, the line not";
        QTest::newRow("loaded, then the line dark subtracted")
            << "loaded" << "reference: loaded from saved.csv"
            << "pixel 50: 80.0 (dark subtracted)\nreference 60.0, difference +20.0"
            << "reference not dark subtracted, the line is";
    }
    void referenceSaysWhatItIs()
    {
        QFETCH(QString, made);
        QFETCH(QString, legend);
        QFETCH(QString, readout);
        QFETCH(QString, mark);
        Tools();
        QTemporaryDir dir;
        // A dark frame of 10s, to be subtracted where the row asks.
        Entry("Take dark frame")->trigger();
        for (int i = 0; i < 16; ++i)
            Show(10);
        if (made == "average") {
            Tools()->Shown().SetAverageLength(4);
            Show(30);
            Show(60);
        } else {
            // Set for the rows without an average alone. The average row relies on subtracting
            // being off after a dark was taken, as its reference of 45 shows.
            Entry("Subtract dark")->setChecked(made == "dark");
            Show(60);
        }
        // Read now, because the time belongs to the newest frame and moves on with the frames
        // shown below, while the legend keeps the time of the reference.
        const QString time = Tools()->Shown().Taken().toString("HH:mm:ss");
        if (made == "loaded") {
            Tools()->SaveFrameTo(dir.filePath("saved.csv"));
            Tools()->LoadReferenceFrom(dir.filePath("saved.csv"));
        } else {
            Entry("Hold as reference")->trigger();
        }
        // Here the line is made to differ from its reference: the average goes on for the "frame"
        // row and off for the others, and the dark is subtracted in the "average" and "loaded"
        // rows.
        Tools()->Shown().SetAverageLength(made == "frame" ? 4 : 0);
        Entry("Subtract dark")->setChecked(made != "dark" && made != "frame");
        if (made == "frame")
            Show(60);
        Show(90);
        QTest::mouseMove(Chart(), PlaceOfPixel(50));

        QStringList expected{QString(legend).replace("TIME", time), readout};
        if (!mark.isEmpty())
            expected << mark;
        // The readout follows the mouse with a delay, so the number of texts is waited for first.
        // It also shows that no further text, such as an unexpected mark, is on the chart.
        QTRY_COMPARE(ChartTexts().size(), expected.size());
        for (const QString &text : expected)
            QVERIFY2(ChartTexts().contains(text), qPrintable(ChartTexts().join(" | ")));

        Entry("Clear reference")->trigger();
        // With the reference go its legend, the mark and the second line of the readout; the first
        // line stays.
        QCOMPARE(ChartTexts(), QStringList{readout.section('\n', 0, 0)});
    }

    // No control of the window takes a Ctrl key: the chart's and the
    // capture's act from another control's focus, before the tools are
    // made and after. Before, the tools have seen no frame yet.
    void ctrlKeysActFromAnotherControl_data()
    {
        QTest::addColumn<bool>("toolsFirst");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("effect"); // a dialog's title, a message, the clipboard's first line, or "triggered"
        const QString noFrame = "There is no frame to %1 yet: none has arrived from the camera.";
        QTest::newRow("Ctrl+Shift+C before") << false << (Qt::CTRL | Qt::SHIFT | Qt::Key_C) << noFrame.arg("copy");
        QTest::newRow("Ctrl+S before") << false << (Qt::CTRL | Qt::Key_S) << noFrame.arg("save");
        QTest::newRow("Ctrl+Shift+S before") << false << (Qt::CTRL | Qt::SHIFT | Qt::Key_S) << noFrame.arg("save");
        QTest::newRow("Ctrl+O before") << false << (Qt::CTRL | Qt::Key_O) << "Load reference";
        QTest::newRow("Ctrl+L before") << false << (Qt::CTRL | Qt::Key_L) << "triggered";
        QTest::newRow("Ctrl+R before") << false << (Qt::CTRL | Qt::Key_R) << "triggered";
        // Record is off without a camera: nothing opens, and nothing is typed.
        QTest::newRow("Ctrl+R before, no camera") << false << (Qt::CTRL | Qt::Key_R) << "";
        QTest::newRow("Ctrl+Shift+C after") << true << (Qt::CTRL | Qt::SHIFT | Qt::Key_C) << "0\t33";
        QTest::newRow("Ctrl+S after") << true << (Qt::CTRL | Qt::Key_S) << "Save frame";
        QTest::newRow("Ctrl+Shift+S after") << true << (Qt::CTRL | Qt::SHIFT | Qt::Key_S) << "Save picture";
        QTest::newRow("Ctrl+O after") << true << (Qt::CTRL | Qt::Key_O) << "Load reference";
        QTest::newRow("Ctrl+L after") << true << (Qt::CTRL | Qt::Key_L) << "triggered";
        QTest::newRow("Ctrl+R after") << true << (Qt::CTRL | Qt::Key_R) << "triggered";
        QTest::newRow("Ctrl+R after, no camera") << true << (Qt::CTRL | Qt::Key_R) << "";
    }
    void ctrlKeysActFromAnotherControl()
    {
        QFETCH(bool, toolsFirst);
        QFETCH(QKeyCombination, key);
        QFETCH(QString, effect);
        // Record needs a camera, as a reader running stands for.
        const bool camera = key == (Qt::CTRL | Qt::Key_R) && !effect.isEmpty();
        if (camera)
            ReaderTaps.ReaderStarted();
        const auto ended = qScopeGuard([camera] {
            if (camera)
                ReaderTaps.ReaderEnded();
        });
        if (toolsFirst)
            Tools();
        QVERIFY(Chart()->findChild<FrameTools *>() || !toolsFirst);
        Show(33);
        QApplication::clipboard()->setText("before");
        std::unique_ptr<QSignalSpy> triggered;
        for (QAction *action : Chart()->actions())
            if (action->shortcut() == QKeySequence(key) && (effect == "triggered" || effect.isEmpty()))
                triggered = std::make_unique<QSignalSpy>(action, &QAction::triggered);
        QCOMPARE(triggered != nullptr, effect == "triggered" || effect.isEmpty());
        Form1->ed_exptime->setFocus();
        const QString typed = Form1->ed_exptime->text();
        DialogCloser closer;

        QTest::keyClick(Form1->ed_exptime, key.key(), key.keyboardModifiers());

        // The capture's entries act without them.
        QCOMPARE(Chart()->findChild<FrameTools *>() != nullptr, toolsFirst || !triggered);
        if (triggered && effect.isEmpty()) {
            QTest::qWait(50);
            QCOMPARE(triggered->count(), 0);
            QCOMPARE(closer.titles, QStringList{});
        } else if (triggered)
            QCOMPARE(triggered->count(), 1);
        else if (effect.startsWith("There is"))
            QCOMPARE(Messages(), QStringList{effect});
        else if (effect.contains('\t'))
            QCOMPARE(QApplication::clipboard()->text().section('\n', 0, 0), effect);
        else
            QTRY_COMPARE(closer.titles, QStringList{effect});
        QCOMPARE(Form1->ed_exptime->text(), typed);
    }

    // The tools' keys change nothing of the window: no widget comes, goes
    // or moves, and its controls keep their own keys.
    void windowAndItsKeysStayAsTheyAre()
    {
        const QStringList layout = Layout();
        const QStringList tabs = TabOrder();
        Show(33);
        Form1->ed_exptime->setFocus();
        QTest::keyClick(Form1->ed_exptime, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(Chart()->findChild<FrameTools *>());
        // Needed before the layout is compared: the labels and buttons in the box would be listed
        // as new widgets of the window.
        CloseMessages(); // "no frame to copy yet": the tools have seen none
        QCOMPARE(Layout(), layout);
        QCOMPARE(TabOrder(), tabs);
        // The key is the tools' alone now, not ambiguous.
        Show(34);
        Form1->ed_exptime->setFocus();
        QTest::keyClick(Form1->ed_exptime, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        // Two actions with the same key in one window are ambiguous to Qt, which then triggers
        // neither. That the clipboard has the new 34 shows that one action answers the key.
        QCOMPARE(QApplication::clipboard()->text().section('\n', 0, 0), "0\t34");

        Form1->ed_exptime->setText("1234");
        Form1->ed_exptime->setFocus();
        // Ctrl+A is the edit's own key: it selects the text, and the 5 typed next replaces all of
        // it.
        QTest::keyClick(Form1->ed_exptime, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Form1->ed_exptime->selectedText(), "1234");
        QTest::keyClick(Form1->ed_exptime, Qt::Key_5);
        QCOMPARE(Form1->ed_exptime->text(), "5");
        Form1->tb_offset->setFocus();
        const int offset = Form1->tb_offset->value();
        QTest::keyClick(Form1->tb_offset, Qt::Key_Right);
        QCOMPARE_NE(Form1->tb_offset->value(), offset);
    }

    // The dialogs start in the folder last used, and "Save frame…" names
    // the camera and the frame's time.
    void fileDialogsRememberTheFolderAndSuggestAName_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("a camera") << "LC7406-10217" << "LC7406-10217";
        QTest::newRow("no camera") << "" << "unknown";
        // A slash would be read as a folder and cannot be in a name; the space is replaced as
        // well, which gives "A_B_7".
        QTest::newRow("a serial with a slash") << "A/B 7" << "A_B_7";
    }
    void fileDialogsRememberTheFolderAndSuggestAName()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        SeenCamera.Current.Camera.Serial = serial;
        // SeenCamera outlives the test, so the serial is cleared even when a check fails on the
        // way.
        const auto forget = qScopeGuard([] { SeenCamera.Current.Camera.Serial.clear(); });
        Tools();
        Show(44);
        QTemporaryDir dir;
        const QString chosen = dir.filePath("mine");
        DialogCloser closer;
        QString suggested;
        closer.Meanwhile = [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY(dialog);
            // Read before ChooseIn types another name over the suggestion.
            suggested = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            ChooseIn(dialog, chosen);
        };
        Entry("Save frame…")->trigger();
        // No frame was shown since the dialog, so this is still the time that the suggestion was
        // made from.
        const QString time = Tools()->Shown().Taken().toString("yyyyMMdd-HHmmss");
        QCOMPARE(suggested, QString("linescope-%1-%2.csv").arg(name, time));
        // The name was typed without a suffix, and the save added ".csv".
        QVERIFY(QFile::exists(chosen + ".csv"));

        QString folder;
        // The second dialog is only looked at and then closed, which cancels it. Its folder has to
        // be read while it is open.
        closer.Meanwhile = [&](QWidget *widget) {
            folder = qobject_cast<QFileDialog *>(widget)->directory().absolutePath();
            widget->close();
        };
        Entry("Load reference…")->trigger();
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
        QCOMPARE(closer.titles, (QStringList{"Save frame", "Load reference"}));
    }

    // Every save has a suffix; a picture is in the format its suffix names,
    // or refused with a message.
    void savesSayWhatTheyAre_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written"); // empty: none
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("a frame without a suffix") << "frame" << "frame.csv" << QByteArray("# linescope frame");
        QTest::newRow("a frame with another suffix") << "frame.txt" << "frame.txt" << QByteArray("# linescope frame");
        // PNG files begin with these bytes, and JPEG files with those two rows below: the contents
        // are checked, not just the name.
        QTest::newRow("a picture without a suffix") << "pic" << "pic.png" << QByteArray("\x89PNG");
        QTest::newRow("a JPEG picture") << "pic3.jpg" << "pic3.jpg" << QByteArray("\xff\xd8\xff");
        QTest::newRow("a JPEG picture, long suffix") << "pic3.JPEG" << "pic3.JPEG" << QByteArray("\xff\xd8\xff");
        QTest::newRow("a PDF picture") << "pic.pdf" << "pic.pdf" << QByteArray("%PDF-");
        // Capitals in a suffix choose the format just as small letters do, and the name is kept as
        // it was given.
        QTest::newRow("a PNG picture in capitals") << "pic.PNG" << "pic.PNG" << QByteArray("\x89PNG");
        QTest::newRow("a picture of no format") << "pic.gif" << "" << QByteArray();
    }
    void savesSayWhatTheyAre()
    {
        QFETCH(QString, given);
        QFETCH(QString, written);
        QFETCH(QByteArray, start);
        Tools();
        Show(120);
        QTemporaryDir dir;
        // The beginning of the name decides which of the two saves the row tests.
        if (given.startsWith("frame"))
            Tools()->SaveFrameTo(dir.filePath(given));
        else
            Tools()->SavePictureTo(dir.filePath(given));
        if (written.isEmpty()) {
            QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            QCOMPARE(Messages().size(), 1);
            QVERIFY2(Messages()[0].contains(dir.filePath(given)) && Messages()[0].contains("PNG (.png), PDF (.pdf) or JPEG"),
                     qPrintable(Messages()[0]));
            return;
        }
        QCOMPARE(Messages(), QStringList());
        // The list has to be this one name, so a temporary file left beside it would fail the test
        // too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{written});
        QVERIFY(Read(dir.filePath(written)).startsWith(start));
    }

    // The picture is the chart when the entry was chosen, with the time
    // and the settings in it.
    void pictureIsTakenWhenChosenAndCarriesItsFacts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG") << "chart.png";
        QTest::newRow("PDF") << "chart.pdf";
    }
    void pictureIsTakenWhenChosenAndCarriesItsFacts()
    {
        QFETCH(QString, name);
        fake::text("ls_getserialnumber", 0, "LC7406-10217");
        fake::outputs("ls_getinttime", {12000});
        fake::answer("ls_enumdevices", 1);
        Form1->btn_enumClick();
        Form1->StopReader();
        Tools();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Show(120);
        // Noted before the dialog opens: the frame shown meanwhile has a later time, which must
        // not get into the picture.
        const QString taken = TimeText(Tools()->Shown().Taken());
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        DialogCloser closer;
        closer.Meanwhile = [&](QWidget *widget) {
            // A picture taken only after the dialog was accepted would have its line at 200.
            Show(200); // the line moves on while the dialog is open
            ChooseIn(qobject_cast<QFileDialog *>(widget), path);
        };
        Entry("Save picture…")->trigger();
        QCOMPARE(closer.titles, QStringList{"Save picture"});
        QCOMPARE(Messages(), QStringList());
        const QByteArray bytes = Read(path);
        if (name.endsWith("png")) {
            // QBuffer asks for an array it may change, but it is only read from here. The array
            // has to outlive the reader, which it does.
            QBuffer buffer(const_cast<QByteArray *>(&bytes));
            QImageReader reader(&buffer, "PNG");
            // The facts are text entries inside the PNG, which can be asked for before the picture
            // itself is read.
            QCOMPARE(reader.text("Title"), Chart()->Title());
            QCOMPARE(reader.text("Taken"), taken);
            QVERIFY2(reader.text("Description").contains("serial: LC7406-10217; integration time: 12000 us"),
                     qPrintable(reader.text("Description")));
            const QImage picture = reader.read();
            const int column = qRound(Chart()->xAxis->coordToPixel(50));
            // At 120, not at 200, give or take the pixel of the plot's own rendering.
            const QList<int> rows = RowsOf(picture, column, Chart()->Graph()->pen().color());
            QCOMPARE(rows.size(), 1);
            QVERIFY2(qAbs(rows[0] - RowOfCount(120)) <= 1, qPrintable(QString::number(rows[0])));
        } else {
            // The info dictionary holds its strings as UTF-16 with a mark.
            const auto utf16 = [](const QString &text) {
                // The mark is FE FF, followed by two bytes for each character with the high one
                // first: "P" becomes 00 50.
                QByteArray out("\xfe\xff");
                for (QChar c : text)
                    out += char(c.unicode() >> 8), out += char(c.unicode() & 0xff);
                return out;
            };
            QVERIFY(bytes.contains("/Title"));
            QVERIFY(bytes.contains(utf16(Chart()->Title())));
            QVERIFY(bytes.contains("/Creator"));
            QVERIFY(bytes.contains(utf16(QCoreApplication::applicationName())));
            // The same facts stand a second time in the PDF's XMP metadata, as plain UTF-8 that
            // can be searched for without a PDF reader.
            QVERIFY(bytes.contains("<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>taken: " + taken.toUtf8()));
            QVERIFY(bytes.contains("integration time: 12000 us"));
        }
    }
};

QTEST_MAIN(TestFrameTools)
#include "test_frametools.moc"
