// The small adapters that give Qt's widgets the behaviour the window needs.
#include "widgets/anchors.h"
#include "widgets/panelstatusbar.h"
#include "widgets/picklist.h"
#include "widgets/updown.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Checks four widget helpers one at a time, with no camera and no main window: a pick list, a
// spinner tied to a line edit, a status bar of panels and a right-hand anchor. Every test builds
// its own widgets on the stack, so no state passes between them. Signals are counted or answered
// in the test to tell changes from code apart from the user's.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void pickListIsSilentWhenFilledFromCode()
    {
        PickList list;
        // The spy is in place before the first entry, so a signal from filling, selecting or
        // clearing would be counted.
        QSignalSpy changes(&list, &PickList::Change);
        list.AddItem("a");
        list.AddItem("b");
        // The first entry became current without being chosen, and that must be silent too.
        QCOMPARE(list.ItemIndex(), 0);
        list.SetItemIndex(1);
        QCOMPARE(list.ItemIndex(), 1);
        list.Clear();
        QCOMPARE(list.ItemIndex(), -1);
        QCOMPARE(changes.count(), 0);
    }

    void pickListIgnoresAnIndexPastItsEntries_data()
    {
        QTest::addColumn<int>("index");
        // Three entries have indexes 0 to 2, so 3 is the first one past the end.
        QTest::newRow("past the last") << 3;
        QTest::newRow("far past") << 255;
        QTest::newRow("negative") << -1;
    }
    void pickListIgnoresAnIndexPastItsEntries()
    {
        QFETCH(int, index);
        PickList list;
        for (const char *entry : {"a", "b", "c"})
            list.AddItem(entry);
        // Starts from 1, not 0, so that falling back to the first entry would show as a failure.
        list.SetItemIndex(1);
        list.SetItemIndex(index);
        QCOMPARE(list.ItemIndex(), 1);
    }

    void pickListSignalsTheUsersChoiceOnce()
    {
        PickList list;
        list.AddItem("a");
        list.AddItem("b");
        QSignalSpy changes(&list, &PickList::Change);
        list.show();
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(changes.count(), 1);
        QTest::keyClick(&list, Qt::Key_Down); // already the last: no change
        QCOMPARE(changes.count(), 1);
    }

    void upDownAsksBeforeEachStep()
    {
        UpDown spinner;
        QLineEdit edit;
        spinner.setRange(1, 32);
        spinner.SetAssociate(&edit);
        QList<int> asked;
        // The answer goes back through the reference, so the spinner must ask before it moves.
        connect(&spinner, &UpDown::ChangingEx, [&](bool &allow, short next, int) {
            asked << next;
            allow = next <= 4;
        });
        spinner.stepBy(10);
        // A jump of 10 is asked for one step at a time from 1: 2, 3 and 4 are allowed, 5 is
        // refused, and the steps left over are dropped without asking.
        QCOMPARE(asked, (QList<int>{2, 3, 4, 5}));
        QCOMPARE(spinner.Position(), 4);
        QCOMPARE(edit.text(), QString("4"));

        asked.clear();
        spinner.SetPosition(30); // from code: nothing asked
        QCOMPARE(asked, QList<int>{});
        QCOMPARE(edit.text(), QString("30"));
        spinner.SetPosition(99);
        QCOMPARE(spinner.Position(), 32);
        spinner.stepBy(1); // no wrap-around at the end, and nothing to ask
        QCOMPARE(spinner.Position(), 32);
        QCOMPARE(asked, QList<int>{});
    }

    void upDownTakesATypedNumberWithinItsRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("position");
        QTest::newRow("inside") << "7" << 7;
        QTest::newRow("above") << "40" << 32;
        QTest::newRow("below") << "-3" << 1;
        // Text that is no number leaves the position set before, which is 5.
        QTest::newRow("not a number") << "x" << 5;
    }
    void upDownTakesATypedNumberWithinItsRange()
    {
        QFETCH(QString, typed);
        QFETCH(int, position);
        UpDown spinner;
        QLineEdit edit;
        spinner.setRange(1, 32);
        spinner.SetAssociate(&edit);
        spinner.SetPosition(5);
        edit.setText(typed);
        // setText() does not emit editingFinished, so the test emits it as Enter or leaving the
        // field would.
        emit edit.editingFinished();
        QCOMPARE(spinner.Position(), position);
        QCOMPARE(edit.text(), QString::number(position));
    }

    void statusPanelsKeepTheirWidthsAndStayVisible()
    {
        QWidget window;
        auto *bar = new PanelStatusBar(&window);
        bar->AddPanel(350, QFrame::Sunken, "");
        bar->AddPanel(150, QFrame::Raised, "FPS: 0");
        bar->AddPanel(50, QFrame::Sunken, "MEM: 0", true);
        window.resize(781, 23);
        bar->resize(781, 23);
        window.show();
        QCOMPARE(bar->PanelCount(), 3);
        QCOMPARE(bar->Panel(0)->width(), 350);
        QCOMPARE(bar->Panel(1)->width(), 150);
        // The panels ask for 350 + 150 + 50 = 550 of 781 pixels; the last may take up the spare
        // width, so only its minimum is checked.
        QVERIFY(bar->Panel(2)->width() >= 50);
        QCOMPARE(bar->Panel(1)->frameShadow(), QFrame::Raised);
        bar->Panel(0)->setText("one");
        for (int i = 0; i < 3; ++i)
            QVERIFY(bar->Panel(i)->isVisible());
        QCOMPARE(bar->Panel(3), nullptr);
    }

    void anchoredWidgetKeepsItsRightDistance()
    {
        QWidget parent;
        parent.resize(300, 50);
        auto *child = new QWidget(&parent);
        // The gap on the right starts as 300 - 275 = 25, so the 11 checked below can only come
        // from the anchor.
        child->setGeometry(200, 7, 75, 25);
        AnchorRight(child, 11);
        parent.show();
        // 300 is the width the parent already has; at 120 the child must move left to x = 34.
        for (int width : {300, 500, 120}) {
            parent.resize(width, 50);
            QCOMPARE(child->geometry(), QRect(width - 11 - 75, 7, 75, 25));
        }
    }
};

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
