// The capture's entries on the real window, offscreen: Record offered only
// with a camera and saying why not, a folder it cannot use named before any
// question, the limits dialog's boxes, ranges and figures, the chart's text
// of the recording in the plot and of lines that stopped, and the question
// when the window closes during a recording. A running reader is stood for
// by the taps' own start and end, the hand-overs by the window's display.
#include "apptest.h"

#include "answerbox.h"
#include "capture/capturetools.h"
#include "capture/limitsdialog.h"
#include "chart/framechart.h"
#include "core/frametap.h"
#include "core/texts.h"
#include "smallfs.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

CaptureTools *Capture()
{
    return Form1->Chart1->findChild<CaptureTools *>();
}

QAction *Action(const QString &start)
{
    for (QAction *action : Capture()->Actions())
        if (action->text().startsWith(start))
            return action;
    return nullptr;
}

// The chart's text of the capture, when it shows.
QLabel *ChartNote()
{
    QLabel *note = Form1->Chart1->findChild<QLabel *>("captureNote");
    return note && note->isVisible() ? note : nullptr;
}

// Each modal window that opens: a file dialog is given the path, any other
// is noted by its title, or a message box by its text, and closed.
class DialogAnswers : public QObject
{
public:
    QStringList seen;

    explicit DialogAnswers(const QString &path)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, path] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                seen << "file dialog";
                files->findChild<QLineEdit *>("fileNameEdit")->setText(path);
                static_cast<QDialog *>(files)->accept();
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                seen << box->text();
                box->close();
            } else {
                seen << dialog->windowTitle();
                dialog->close();
            }
        });
        timer->start(10);
    }
};

} // namespace

class TestCaptureTools : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;
    std::unique_ptr<TThCamReader> reader;
    QTemporaryDir settingsFolder;
    bool cameraOpen = false;

    void OpenCamera()
    {
        ReaderTaps.ReaderStarted();
        cameraOpen = true;
    }
    void CloseCamera()
    {
        ReaderTaps.ReaderEnded();
        cameraOpen = false;
    }
    // A frame handed over as the reader would.
    void Show(uint8_t value)
    {
        std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), value);
        reader->BytesRead = FrameLength;
        ReaderTaps.FrameTaken(reader->FrameBuffer);
        reader->UpdateDisplay();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    }
    void init()
    {
        QSettings(QCoreApplication::applicationName(), "chart").clear();
        app = std::make_unique<App>();
        reader = std::make_unique<TThCamReader>();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }
    void cleanup()
    {
        if (cameraOpen)
            CloseCamera();
        reader.reset();
        app.reset();
    }

    // Off while no camera is open, and the entry says why; a Ctrl+R then
    // opens nothing.
    void recordIsOfferedOnlyWithACamera()
    {
        QAction *record = Action("Record lines");
        QVERIFY(!record->isEnabled());
        QCOMPARE(record->text(), "Record lines… (no camera is open)");
        QCOMPARE(record->toolTip(), "No camera is open: open one first, and its lines will be recorded.");
        OpenCamera();
        QVERIFY(record->isEnabled());
        QCOMPARE(record->text(), "Record lines…");
        CloseCamera();
        QVERIFY(!record->isEnabled());
        // Asked all the same, it says so before any dialog.
        DialogAnswers answers("unused");
        Capture()->RecordLines();
        QCOMPARE(answers.seen, QStringList{"No camera is open: open one first, and its lines will be recorded."});
    }

    // A folder it cannot use is named as it is, right after the file
    // dialog: no question about old files, no limits, no free space.
    void folderIsRefusedBeforeAnyQuestion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("read-only") << "read-only";
    }
    void folderIsRefusedBeforeAnyQuestion()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        std::unique_ptr<SmallFileSystem> disk;
        QString folder = dir.filePath("gone");
        QString refusal = "The folder \"" + folder + "\" is missing.";
        if (kind == "read-only") {
            disk = std::make_unique<SmallFileSystem>(SmallFileSystem::ReadOnly);
            if (!disk->Why().isEmpty())
                QSKIP(qPrintable(disk->Why()));
            folder = disk->Path();
            refusal = "The folder \"" + folder + "\" is read-only: its disk is mounted read-only.";
        }
        OpenCamera();
        DialogAnswers answers(folder + "/r.raw");
        Capture()->RecordLines();
        QCOMPARE(answers.seen, (QStringList{"file dialog", refusal}));
        QVERIFY(!Capture()->Recording());
    }

    // The file dialog starts where the last recording went.
    void recordingDialogStartsInTheFolderLastUsed()
    {
        QTemporaryDir dir;
        OpenCamera();
        {
            DialogAnswers answers(dir.filePath("first.raw"));
            Capture()->RecordLines();
            QCOMPARE(answers.seen, (QStringList{"file dialog", "Recording limits"}));
        }
        QString started;
        QTimer::singleShot(50, this, [&started] {
            if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                started = files->directory().absolutePath();
                files->reject();
            }
        });
        Capture()->RecordLines();
        QCOMPARE(started, QDir(dir.path()).absolutePath());
    }

    // Typing a number ticks its box; what cannot be taken keeps Record off
    // and says why; the figures follow the numbers.
    void limitsDialogTicksAndRefuses_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // empty: Record is on
        QTest::addColumn<quint64>("lines");
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<QString>("expected");
        const QString rate = " at 10\u2009000 lines a second.";
        QTest::newRow("5000 lines") << "lines" << "5000" << "" << 5000ull << 0ull
                                    << "Expected: 5\u2009000 lines, 498 KiB, about 0:00:01" + rate;
        QTest::newRow("ten hours, past 32 bits") << "seconds" << "36000" << "" << 0ull << 36000ull
                                                 << "Expected: 360\u2009000\u2009000 lines, 34.2 GiB, about 10:00:00" + rate;
        QTest::newRow("0 lines refused") << "lines" << "0"
                                         << "\"0\" is too few lines: from 1 to 604\u2009800\u2009000\u2009000 lines." << 0ull
                                         << 0ull << "";
        QTest::newRow("past a week refused") << "seconds" << "604801"
                                             << "\"604801\" is too many seconds: from 1 to 604\u2009800 seconds." << 0ull
                                             << 0ull << "";
        QTest::newRow("letters refused") << "seconds" << "1m" << "\"1m\" is no whole number of seconds." << 0ull << 0ull
                                         << "";
        QTest::newRow("a page too short") << "pageLines" << "50"
                                          << "Pages: \"50\" is too few lines: from 100 to 16\u2009000 lines." << 0ull << 0ull
                                          << "";
    }
    void limitsDialogTicksAndRefuses()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(quint64, lines);
        QFETCH(quint64, seconds);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        LimitsDialog dialog(dir.filePath("r.tiff"), 10000, 16000, Form1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *record = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        auto *refused = dialog.findChild<QLabel *>("refusal");
        auto *figures = dialog.findChild<QLabel *>("expected");
        // Nothing ticked: the assumption.
        QVERIFY(!dialog.findChild<QCheckBox *>("stopAfterLines")->isChecked());
        QCOMPARE(figures->text(), "Without a limit, ten minutes at 10\u2009000 lines a second would take 584 MiB.");
        QCOMPARE(dialog.findChild<QLabel *>("folder")->text(), "Folder: " + dir.path());
        QVERIFY(dialog.findChild<QLabel *>("free")->text().startsWith("Free there: "));

        auto *field = dialog.findChild<QLineEdit *>(edit);
        field->selectAll();
        QTest::keyClicks(field, typed);

        if (edit != "pageLines")
            QVERIFY(dialog.findChild<QCheckBox *>(edit == "lines" ? "stopAfterLines" : "stopAfterSeconds")->isChecked());
        QCOMPARE(record->isEnabled(), refusal.isEmpty());
        QCOMPARE(refused->isVisible(), !refusal.isEmpty());
        QCOMPARE(refused->text(), refusal);
        if (refusal.isEmpty()) {
            QCOMPARE(figures->text(), expected);
            QCOMPARE(dialog.Limits().lines, uint64_t(lines));
            QCOMPARE(dialog.Limits().seconds, uint64_t(seconds));
        }
        // Unticked, a limit's number counts no more, refused or not.
        if (edit != "pageLines") {
            dialog.findChild<QCheckBox *>(edit == "lines" ? "stopAfterLines" : "stopAfterSeconds")->setChecked(false);
            QVERIFY(record->isEnabled());
            QVERIFY(!refused->isVisible());
            QCOMPARE(dialog.Limits().lines, 0u);
            QCOMPARE(dialog.Limits().seconds, 0u);
        }
    }

    void limitsDialogHasPagesForTiffOnly()
    {
        LimitsDialog raw("/tmp/r.raw", 0, 16000, Form1);
        QVERIFY(!raw.findChild<QLineEdit *>("pageLines"));
        QCOMPARE(raw.PageLines(), 16000);
        LimitsDialog tiff("/tmp/r.tiff", 0, 500, Form1);
        QCOMPARE(tiff.findChild<QLineEdit *>("pageLines")->text(), "500");
        QCOMPARE(tiff.PageLines(), 500);
    }

    // In the plot, clear of the title, within it after a resize, gone when
    // the camera is opened again.
    void recordingTextSitsInThePlot()
    {
        QTemporaryDir dir;
        OpenCamera();
        QCOMPARE(Capture()->StartRecording(dir.filePath("r.raw"), {}), QString());
        Show(10);
        QLabel *note = ChartNote();
        QVERIFY(note);
        QCOMPARE(note->text(), Capture()->RecordingText());
        const auto inPlot = [note] {
            const QRect plot = Form1->Chart1->axisRect()->rect();
            return plot.contains(note->geometry());
        };
        QVERIFY2(inPlot(), qPrintable(QString("%1,%2 %3x%4").arg(note->x()).arg(note->y()).arg(note->width()).arg(note->height())));
        // With room in the plot it takes one line, not a wrapped column.
        QVERIFY(note->height() < 2 * note->fontMetrics().height());
        Form1->resize(Form1->width() - 300, Form1->height() - 100);
        QTRY_VERIFY(inPlot());
        Capture()->StopRecording();
        QTRY_VERIFY(!Capture()->Recording());
        QVERIFY(ChartNote() && ChartNote()->text().startsWith("Recorded "));
        QVERIFY(inPlot());

        CloseCamera();
        QVERIFY(ChartNote()); // what ended it stays to be read
        OpenCamera();
        QVERIFY(!ChartNote());
        QCOMPARE(Capture()->RecordingText(), QString());
        QCOMPARE(Capture()->StartRecording(dir.filePath("s.raw"), {}), QString());
        QCOMPARE(ChartNote()->text(), "Recording: 0 lines");
        Capture()->StopRecording();
        QTRY_VERIFY(!Capture()->Recording());
    }

    // A recording waiting for lines that do not come is told after 2 s, on
    // the chart and in the scan window, until a line comes.
    void silenceIsTold()
    {
        QTemporaryDir dir;
        OpenCamera();
        Capture()->ShowScan();
        QCOMPARE(Capture()->StartRecording(dir.filePath("r.raw"), {}), QString());
        QCOMPARE(Capture()->SilenceText(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(Capture()->SilenceText(), "no lines for 2 s", 3000);
        QVERIFY(ChartNote() && ChartNote()->text().endsWith("\nno lines for 2 s"));
        const QList<QLabel *> inScan = Capture()->Scan()->findChildren<QLabel *>();
        QVERIFY(std::any_of(inScan.begin(), inScan.end(), [](QLabel *l) { return l->isVisible() && l->text() == "no lines for 2 s"; }));
        Show(10);
        QTRY_COMPARE(Capture()->SilenceText(), QString());
        QVERIFY(!ChartNote()->text().contains("no lines"));
        QVERIFY(std::none_of(inScan.begin(), inScan.end(), [](QLabel *l) { return l->isVisible() && l->text().startsWith("no lines"); }));
        Capture()->StopRecording();
        QTRY_VERIFY(!Capture()->Recording());
        // With no recording and no camera streaming on its own, silence is
        // the camera's way.
        QTest::qWait(2200);
        QCOMPARE(Capture()->SilenceText(), QString());
    }

    // Closing the window during a recording asks; going on keeps both.
    void closingDuringARecordingAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("stop and close") << "Stop and close";
        QTest::newRow("go on") << "Go on recording";
    }
    void closingDuringARecordingAsks()
    {
        QFETCH(QString, answer);
        QTemporaryDir dir;
        OpenCamera();
        QCOMPARE(Capture()->StartRecording(dir.filePath("r.raw"), {}), QString());
        Show(10);
        {
            AnswerBoxes answers(answer);
            Form1->close();
            QCOMPARE(answers.asked.size(), 1);
            QVERIFY2(answers.asked[0].startsWith("A recording is running. Stop it and close the window, or go on recording? | Recording: "),
                     qPrintable(answers.asked[0]));
        }
        const bool stopped = answer == "Stop and close";
        QCOMPARE(Form1->isVisible(), !stopped);
        QCOMPARE(Capture()->Recording() != nullptr, !stopped);
        if (!stopped) {
            Capture()->StopRecording();
            QTRY_VERIFY(!Capture()->Recording());
        }
        // Without a recording, no question.
        AnswerBoxes none("Stop and close");
        Form1->show();
        Form1->close();
        QVERIFY(none.asked.isEmpty());
        QVERIFY(!Form1->isVisible());
    }
};

QTEST_MAIN(TestCaptureTools)
#include "test_capturetools.moc"
