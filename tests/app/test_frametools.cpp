// The chart's tools on the real window: made on first use and not before,
// the menu's entries and shortcuts, the focus rule and the tab order, the
// readout, the figures, zoom, and copying and saving what is shown, with
// refusals and failures in message boxes of their own.
#include "apptest.h"

#include "chart/framechart.h"
#include "chart/frametools.h"
#include "chart/shownframe.h"
#include "core/frametap.h"
#include "paintcounter.h"
#include "smallfs.h"
#include "specialfiles.h"

#include <QClipboard>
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

FrameTools *Tools()
{
    return FrameToolsOf(Chart());
}

// Entry texts with their shortcuts, "Freeze\tSpace"; separators as "-".
QStringList Entries(const QMenu *menu)
{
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
    for (QMessageBox *box : Form1->findChildren<QMessageBox *>("frameToolsMessage"))
        if (box->isVisible())
            out << box->text();
    return out;
}

void CloseMessages()
{
    for (QMessageBox *box : Form1->findChildren<QMessageBox *>("frameToolsMessage"))
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The text items of the chart that are showing.
QStringList ChartTexts()
{
    QStringList out;
    for (int i = 0; i < Chart()->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(Chart()->item(i)); text && text->visible())
            out << text->text();
    return out;
}

// The text item of the chart whose text begins so.
QCPItemText *TextItem(const QString &start)
{
    for (int i = 0; i < Chart()->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(Chart()->item(i)); text && text->text().startsWith(start))
            return text;
    return nullptr;
}

// The rows of one column of the picture that are of the colour.
QList<int> RowsOf(const QImage &picture, int column, const QColor &colour)
{
    QList<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        if (picture.pixelColor(column, y) == colour)
            rows << y;
    return rows;
}

int RowOfCount(double count)
{
    return qRound(Chart()->yAxis->coordToPixel(count));
}

// The reference's rows in ten columns from pixel 50: it is dashed, and a
// single column may fall in a gap.
QList<int> ReferenceRows(const QImage &picture)
{
    const int column = qRound(Chart()->xAxis->coordToPixel(50));
    QList<int> rows;
    for (int x = column; x < column + 10; ++x)
        rows << RowsOf(picture, x, Chart()->graph(1)->pen().color());
    return rows;
}

QPoint PlaceOfPixel(int pixel, double count = 128)
{
    return QPoint(int(Chart()->xAxis->coordToPixel(pixel)), int(Chart()->yAxis->coordToPixel(count)));
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tab from the first control round the window once.
QStringList TabOrder()
{
    Form1->btn_enum->setFocus();
    QStringList visited;
    for (int i = 0; i < 20; ++i) {
        QWidget *focus = QApplication::focusWidget();
        visited << (focus ? focus->objectName() : QString("none"));
        QTest::keyClick(focus ? focus : Form1, Qt::Key_Tab);
    }
    return visited;
}

} // namespace

class TestFrameTools : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;
    std::unique_ptr<TThCamReader> reader;

    // A frame of one count, taken and handed over as the reader would.
    void Show(uint8_t value, uint32_t frameRate = 0)
    {
        std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), value);
        reader->BytesRead = FrameLength;
        reader->FrameRate = frameRate;
        ReaderTaps.FrameTaken(reader->FrameBuffer);
        reader->UpdateDisplay();
    }

private slots:
    void init()
    {
        FailOnBrokenConnections();
        // Away from where the chart will be: a mouse over it makes the tools.
        QCursor::setPos(0, 0);
        app = std::make_unique<App>();
        reader = std::make_unique<TThCamReader>();
        QApplication::setActiveWindow(Form1);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    void cleanup()
    {
        CloseMessages();
        reader.reset();
        app.reset();
    }

    void nothingUntilTheChartIsUsed()
    {
        const QStringList before = TabOrder();
        QVERIFY(!Chart()->findChild<FrameTools *>());
        QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Averaging));
        QCOMPARE(Chart()->focusPolicy(), Qt::NoFocus);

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
            "Subtract dark\tShift+D", "Clear dark", "-", "Hold as reference\tR", "Clear reference\tShift+R",
            "Load reference…\tCtrl+O", "-", "Copy frame\tCtrl+Shift+C", "Save frame…\tCtrl+S",
            "Save picture…\tCtrl+Shift+S",
            // the window's capture entries, made with the tools
            "-", "Show scan\tCtrl+L", "Record lines…\tCtrl+R", "Stop recording\tCtrl+Shift+R",
            // and the measures'
            "-", "Show trend\tT"};
        QCOMPARE(Entries(Tools()->Menu()), entries);
        QCOMPARE(Entries(Entry("Average")->menu()), (QStringList{"Off", "4 frames", "16 frames", "64 frames", "256 frames"}));
        for (const QAction *action : Chart()->actions()) {
            QCOMPARE(action->shortcutContext(), Qt::WidgetShortcut);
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
        QContextMenuEvent request(QContextMenuEvent::Reason(reason), at, Chart()->mapToGlobal(at));
        QCoreApplication::sendEvent(Chart(), &request);
        QTRY_VERIFY(Tools()->Menu()->isVisible());
        Tools()->Menu()->close();
    }

    void moreEntriesAreMadeWithTheTools()
    {
        // As the window does, with entries of another tool's.
        int made = 0;
        auto *chart = new FrameChart(Form1);
        OfferFrameTools(chart, [&made](QObject *parent) {
            ++made;
            return QList<QAction *>{new QAction("Record lines…", parent)};
        });
        QCOMPARE(made, 0);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(chart, &enter);
        QCOMPARE(made, 1);
        QCOMPARE(Entries(FrameToolsOf(chart)->Menu()).mid(16), (QStringList{"-", "Record lines…"}));
        QCoreApplication::sendEvent(chart, &enter);
        QCOMPARE(made, 1);
        delete chart;
    }

    void capturesEntriesJoinTheMenuUnderTheSameRule()
    {
        QAction show("Show scan");
        show.setShortcut(Qt::Key_W);
        Tools()->AddActions({&show});
        QCOMPARE(Entries(Tools()->Menu()).mid(22), (QStringList{"-", "Show scan\tW"}));
        QCOMPARE(show.shortcutContext(), Qt::WidgetShortcut);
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
        Chart()->xAxis->setRange(10, 20);
        Form1->tb_offset->setFocus();
        const int offset = Form1->tb_offset->value();
        QTest::keyClick(Form1->tb_offset, Qt::Key(key));

        QVERIFY(!Tools()->Shown().Frozen());
        QCOMPARE(Chart()->xAxis->range(), QCPRange(10, 20));
        QVERIFY(!Entry("Statistics")->isChecked());
        QVERIFY(ChartTexts().isEmpty());
        if (key == Qt::Key_Home || key == Qt::Key_Left)
            QCOMPARE_NE(Form1->tb_offset->value(), offset);
    }

    void shortcutsOnTheChart()
    {
        Tools();
        Show(100);
        Chart()->setFocus();
        QVERIFY(Chart()->hasFocus());

        QTest::keyClick(Chart(), Qt::Key_Space);
        QVERIFY(Tools()->Shown().Frozen());
        QVERIFY(ChartTexts().contains("Frozen: Space goes live"));
        QTest::keyClick(Chart(), Qt::Key_Space);
        QVERIFY(!Tools()->Shown().Frozen());

        Chart()->xAxis->setRange(10, 20);
        Chart()->yAxis->setRange(5, 6);
        QTest::keyClick(Chart(), Qt::Key_Home);
        QCOMPARE(Chart()->xAxis->range(), QCPRange(0, 101));
        QCOMPARE(Chart()->yAxis->range(), QCPRange(0, 255));

        QTest::keyClick(Chart(), Qt::Key_S);
        QVERIFY(ChartTexts().contains("min 100\nmax 100 at pixel 0\nmean 100.0\nsaturated 0"));
    }

    void chartSaysWhatIsBecomeOfTheDarkFrame()
    {
        Tools();
        Entry("Take dark frame")->trigger();
        Show(10);
        QVERIFY(ChartTexts().contains("Taking a dark frame"));
        QVERIFY(!Entry("Subtract dark")->isEnabled());
        for (int i = 0; i < 15; ++i)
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
        QTRY_VERIFY(ChartTexts().contains("pixel 47: 183"));

        Chart()->setFocus();
        QTest::keyClick(Chart(), Qt::Key_Left);
        QVERIFY(ChartTexts().contains("pixel 46: 183"));
        QTest::keyClick(Chart(), Qt::Key_Right);
        QTest::keyClick(Chart(), Qt::Key_Right);
        QVERIFY(ChartTexts().contains("pixel 48: 183"));

        Tools()->Shown().SetAverageLength(16);
        Show(183);
        Show(100);
        QVERIFY(ChartTexts().contains("pixel 48: 141.5 (average of 2)"));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(Chart(), &leave);
        QVERIFY(ChartTexts().isEmpty());
    }

    // With every tool showing, a frame is still one paint and no full
    // replot, and what is drawn keeps its order: the reference under the
    // line, the boxes of the figures and the notes over it.
    void frameWithEveryToolOnIsOnePaint()
    {
        Tools();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Show(100);
        Entry("Hold as reference")->trigger();
        Entry("Statistics")->setChecked(true);
        Tools()->Shown().SetAverageLength(4);
        Entry("Take dark frame")->trigger();
        Show(240);
        QTest::mouseMove(Chart(), PlaceOfPixel(20, 240));
        QTRY_VERIFY(ChartTexts().contains("pixel 20: 240.0 (average of 1)"));
        QVERIFY(ChartTexts().contains("Taking a dark frame"));
        QCoreApplication::processEvents();

        const PaintCounter paints(Chart());
        QSignalSpy replots(Chart(), &QCustomPlot::afterReplot);
        Show(240);
        QTRY_VERIFY(paints.Count() > 0);
        QCoreApplication::processEvents();
        QCOMPARE(paints.Count(), 1);
        QCOMPARE(replots.count(), 0);
        QVERIFY(ChartTexts().contains("pixel 20: 240.0 (average of 2)"));

        const QImage picture = Chart()->grab().toImage();
        const QColor line = Chart()->Graph()->pen().color();
        const int free = qRound(Chart()->xAxis->coordToPixel(50));
        QCOMPARE(RowsOf(picture, free, line), QList<int>({RowOfCount(240) - 1}));
        QVERIFY(ReferenceRows(picture).contains(RowOfCount(100) - 1));
        for (const QString &box : {QString("min"), QString("Taking")}) {
            const QCPItemText *item = TextItem(box);
            QVERIFY(item);
            const int middle = qRound((item->left->pixelPosition().x() + item->right->pixelPosition().x()) / 2);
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
        Show(200);
        QVERIFY(ReferenceRows(Chart()->grab().toImage()).contains(RowOfCount(100) - 1));
        Entry("Clear reference")->trigger();
        Show(150);
        QCOMPARE(ReferenceRows(Chart()->grab().toImage()), QList<int>());
    }

    // Frames neither move nor scale the view; the user's zoom stays.
    void viewChangesOnlyByTheUser()
    {
        Tools();
        for (uint8_t value : {0, 255, 3})
            Show(value);
        QCOMPARE(Chart()->xAxis->range(), QCPRange(0, 101));
        QCOMPARE(Chart()->yAxis->range(), QCPRange(0, 255));

        const QPoint at = PlaceOfPixel(50);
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
        QApplication::clipboard()->setText("before");

        Entry("Copy frame")->trigger();
        Tools()->SaveFrameTo(path);
        Tools()->SavePictureTo(dir.filePath("frame.png"));

        QCOMPARE(QApplication::clipboard()->text(), "before");
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(dir.filePath("frame.png")));
        QCOMPARE(Messages(), (QStringList{"There is no frame to copy yet: none has arrived from the camera.",
                                          "There is no frame to save yet: none has arrived from the camera.",
                                          "There is no frame to save yet: none has arrived from the camera."}));
        QCOMPARE(Status(0), QString());
    }

    void copyPutsPixelTabValueLines()
    {
        Tools();
        Show(42);
        Entry("Copy frame")->trigger();
        const QStringList lines = QApplication::clipboard()->text().split('\n');
        QCOMPARE(lines.size(), FrameLength + 1);
        QCOMPARE(lines[0], "0\t42");
        QCOMPARE(lines[101], "101\t42");
    }

    // The settings are those the camera gave or took, not what a control
    // shows unsent. Also run under a German locale.
    void savedFrameCarriesItsSettings()
    {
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
        fake::answer("ls_setgain", -5);
        Form1->tb_gain->setValue(9); // refused by the camera

        Tools()->Shown().SetAverageLength(4);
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
        QCOMPARE(lines.size(), 12 + FrameLength + 1);
    }

    void savedFrameLoadsBackAsAReference()
    {
        Tools();
        Show(77);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame.csv");
        Tools()->SaveFrameTo(path);
        Show(5);
        QVERIFY(!Entry("Clear reference")->isEnabled());

        Tools()->LoadReferenceFrom(path);

        QCOMPARE(Messages(), QStringList());
        QCPGraph *reference = Chart()->graph(1);
        QVERIFY(reference->visible());
        QCOMPARE(reference->data()->size(), FrameLength);
        QCOMPARE(reference->data()->at(101)->value, 77.0);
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
        file.close();

        Tools()->LoadReferenceFrom(path);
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
            QCOMPARE(specialfiles::Make("FIFO", path), QString());
        } else if (place == "device link") {
            if (const QString why = specialfiles::Make("character device", dir.filePath("node")); !why.isEmpty())
                QSKIP(qPrintable(why));
            QVERIFY(QFile::link(dir.filePath("node"), path));
        } else if (place != "here") {
            fs = std::make_unique<SmallFileSystem>(place == "full" ? SmallFileSystem::Writable : SmallFileSystem::ReadOnly);
            if (!fs->Why().isEmpty())
                QSKIP(qPrintable(fs->Why()));
            if (place == "full")
                QVERIFY(fs->Fill());
            folder = fs->Path();
            path = fs->File(name);
        }
        const QStringList before = specialfiles::State(folder);

        if (name.endsWith(".csv"))
            Tools()->SaveFrameTo(path);
        else
            Tools()->SavePictureTo(path);

        const QStringList messages = Messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(path) && messages[0].contains(reason), qPrintable(messages[0]));
        QCOMPARE(specialfiles::State(folder), before);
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
            QVERIFY(QFile::link(dir.filePath("frame.csv"), path));
        } else if (kind == "link to /dev/zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(1 << 20, '#')), 1 << 20);
        } else {
            QCOMPARE(specialfiles::Make(kind, path), QString());
        }
        const QStringList before = specialfiles::State(dir.path());

        Tools()->LoadReferenceFrom(path);

        QCOMPARE(specialfiles::State(dir.path()), before);
        if (reason.isEmpty()) {
            QCOMPARE(Messages(), QStringList());
            QCOMPARE(Chart()->graph(1)->data()->at(0)->value, 66.0);
            return;
        }
        const QString expected = QString("Could not load \"%1\" as a reference: %2").arg(path, reason);
        QCOMPARE(Messages(), QStringList{expected});
        QVERIFY(!Chart()->graph(1)->visible());
    }
};

QTEST_MAIN(TestFrameTools)
#include "test_frametools.moc"
