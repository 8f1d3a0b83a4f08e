// The chart's boxes of text: laid out again whenever what they show
// changes, and placed as QCustomPlot's own boxes are.
#include "chart/textbox.h"

#include <QImage>
#include <QtTest>

namespace {

constexpr int Width = 320, Height = 200;
const QColor Fill(200, 230, 255);
const QColor Ink(220, 0, 0);

QImage Drawn(QCustomPlot &plot)
{
    return plot.toPixmap(Width, Height, 1.0).toImage().convertToFormat(QImage::Format_RGB32);
}

// A plot with no axes in the way, and a filled, framed box at its middle.
template <class Box>
Box *BoxOn(QCustomPlot &plot, const QString &text)
{
    plot.resize(Width, Height);
    plot.xAxis->setVisible(false);
    plot.yAxis->setVisible(false);
    auto *box = new Box(&plot);
    box->setClipToAxisRect(false);
    box->position->setType(QCPItemPosition::ptAbsolute);
    box->position->setCoords(Width / 2, Height / 2);
    box->setBrush(Fill);
    box->setPen(QPen(Qt::black));
    box->setColor(Ink);
    box->setPadding(QMargins(4, 3, 4, 3));
    box->setText(text);
    return box;
}

// Where the box's fill shows, and where its text does: the ink, smoothed
// into the fill, is the only red there is.
QRect FillIn(const QImage &image)
{
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == Fill)
                found |= QRect(x, y, 1, 1);
    return found;
}

QRect InkIn(const QImage &image)
{
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.red() > c.green() + 40)
                found |= QRect(x, y, 1, 1);
    return found;
}

enum class Change { Text, Font, Alignment };

void Apply(QCPItemText *box, Change change)
{
    switch (change) {
    case Change::Text:
        box->setText("3.0\nnone");
        break;
    case Change::Font: {
        QFont font = box->font();
        font.setPointSize(font.pointSize() + 6);
        box->setFont(font);
        break;
    }
    case Change::Alignment:
        box->setTextAlignment(Qt::AlignRight);
        break;
    }
}

} // namespace

class TestTextBox : public QObject
{
    Q_OBJECT

private slots:
    // A box drawn, changed and drawn again shows what a box made with the
    // change from the start shows.
    void drawsWhatItHoldsNow_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("text") << Change::Text;
        QTest::newRow("font") << Change::Font;
        QTest::newRow("alignment") << Change::Alignment;
    }

    void drawsWhatItHoldsNow()
    {
        QFETCH(Change, change);
        const QString text = "mean 127.25\nx";
        QCustomPlot changed;
        TextBox *box = BoxOn<TextBox>(changed, text);
        box->setTextAlignment(Qt::AlignLeft);
        const QImage before = Drawn(changed);
        Apply(box, change);
        const QImage after = Drawn(changed);

        QCustomPlot fresh;
        TextBox *made = BoxOn<TextBox>(fresh, text);
        made->setTextAlignment(Qt::AlignLeft);
        Apply(made, change);
        QVERIFY(after != before);
        QCOMPARE(after, Drawn(fresh));
    }

    // Digits take no kerning, so the box is as wide as QCustomPlot's own:
    // it and its text must lie where that one's lie, for every alignment to
    // the position.
    void liesWhereQCustomPlotsBoxLies_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("textAlignment");
        QTest::newRow("top left, text left") << int(Qt::AlignTop | Qt::AlignLeft) << int(Qt::AlignLeft);
        QTest::newRow("centre, text centred") << int(Qt::AlignCenter) << int(Qt::AlignHCenter);
        QTest::newRow("bottom right, text right") << int(Qt::AlignBottom | Qt::AlignRight) << int(Qt::AlignRight);
    }

    void liesWhereQCustomPlotsBoxLies()
    {
        QFETCH(int, alignment);
        QFETCH(int, textAlignment);
        const QString text = "1024.5\n7";
        QCustomPlot ours, theirs;
        for (QCPItemText *box : {static_cast<QCPItemText *>(BoxOn<TextBox>(ours, text)),
                                 BoxOn<QCPItemText>(theirs, text)}) {
            box->setPositionAlignment(Qt::Alignment(alignment));
            box->setTextAlignment(Qt::Alignment(textAlignment));
        }
        const QImage ourImage = Drawn(ours), theirImage = Drawn(theirs);
        QVERIFY(!FillIn(ourImage).isEmpty());
        QCOMPARE(FillIn(ourImage), FillIn(theirImage));
        QVERIFY(!InkIn(ourImage).isEmpty());
        QCOMPARE(InkIn(ourImage), InkIn(theirImage));
    }
};

QTEST_MAIN(TestTextBox)
#include "test_textbox.moc"
