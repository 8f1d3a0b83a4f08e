// The scan window's paint with all its scales, at the window's default
// size, following the newest lines and scrolled back, beside the way it
// painted before its scales came: the 8-bit indexed image of the rows
// scaled by Qt. Both in CPU time of the whole process (all threads: Qt
// spreads some image work over threads of its own), measured in turns in
// this run. And the window's part of a hand-over: the lines one brings at
// the fastest line rate taken into the history.
#include "benchsupport.h"

#include "capture/scanwindow.h"

#include <QComboBox>
#include <QCheckBox>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A scene that moves on line by line, so that each paint shows new rows.
void PushLines(LineBuffer &buffer, int lines, uint64_t &number)
{
    uint8_t line[LineBytes];
    for (int i = 0; i < lines; ++i, ++number) {
        for (std::size_t p = 0; p < LineBytes; ++p)
            line[p] = uint8_t((p * 2 + number / 3) % 200 + 20);
        buffer.Push(line, number * 100);
    }
}

// The paint as it was: the rows on show copied into an indexed image of
// the view's height and drawn scaled to the whole view.
class IndexedPaint : public QWidget
{
public:
    explicit IndexedPaint(const ScanImage &image) : m_image(image)
    {
        m_table.resize(256);
        for (int i = 0; i < 256; ++i)
            m_table[i] = qRgb(i, i, i);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_visible = QImage(int(LineBytes), std::max(height(), 1), QImage::Format_Indexed8);
        m_visible.setColorTable(m_table);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const int rows = m_image.VisibleRows(height());
        if (rows == 0)
            return;
        for (int row = 0; row < rows; ++row)
            std::memcpy(m_visible.scanLine(row), m_image.VisibleRow(row), LineBytes);
        painter.drawImage(QRect(0, 0, width(), rows), m_visible, QRect(0, 0, int(LineBytes), rows));
    }

private:
    const ScanImage &m_image;
    QVector<QRgb> m_table;
    QImage m_visible;
};

// Process CPU seconds of one paint, the median of rounds; between paints,
// outside the time taken, ten lines come, as at 100 lines a second.
double PaintCpu(QWidget *widget, int rounds, const std::function<void()> &between)
{
    QImage canvas(widget->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        between();
        const double start = bench::ProcessCpuSeconds();
        widget->render(&canvas);
        times.push_back(bench::ProcessCpuSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    // The mean of the middle half, clear of the paints a timer tick or the
    // start of one of Qt's threads lands in.
    double sum = 0;
    for (std::size_t i = times.size() / 4; i < times.size() * 3 / 4; ++i)
        sum += times[i];
    return sum / double(times.size() * 3 / 4 - times.size() / 4);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenByDefault();
    const bool quick = bench::Quick(argc, argv);
    QApplication application(argc, argv);
    const bench::SettingsOfItsOwn settings;
    bench::Report report;
    const int rounds = quick ? 300 : 3000;

    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    scan.show();
    bench::RunEventLoopFor(std::chrono::milliseconds(200));
    uint64_t number = 0;
    for (int filled = 0; filled < scan.Image()->History(); filled += 1000) {
        PushLines(buffer, 1000, number);
        scan.TakeLines(0, LibBufferSize, LinePixels);
    }
    // Every scale is always drawn; Auto levels and false colour add the
    // most work a paint can have.
    scan.findChildren<QComboBox *>().at(2)->setCurrentIndex(1);
    for (QCheckBox *box : scan.findChildren<QCheckBox *>())
        if (box->text() == "Auto")
            box->setChecked(true);
    ScanView *view = scan.View();
    const auto tenLines = [&] {
        PushLines(buffer, 10, number);
        scan.TakeLines(0, LibBufferSize, LinePixels);
    };
    IndexedPaint indexed(*scan.Image());
    indexed.resize(view->size());

    std::printf("Scan window at %d x %d (view %d x %d, %d rows on show), history of %d lines (%s)\n", scan.width(),
                scan.height(), view->width(), view->height(), scan.Image()->VisibleRows(view->ImageRect().height()),
                scan.Image()->History(), quick ? "quick" : "full");
    const double oldFollowing = PaintCpu(&indexed, rounds, tenLines) * 1000;
    const double following = PaintCpu(view, rounds, tenLines) * 1000;
    // Scrolled back a few thousand rows, as far again at each paint: left
    // alone, the lines it stays on would leave the history.
    QScrollBar *scroll = scan.findChild<QScrollBar *>();
    const auto tenLinesBack = [&] {
        tenLines();
        scroll->setValue(3000);
    };
    const double oldBack = PaintCpu(&indexed, rounds, tenLinesBack) * 1000;
    const double back = PaintCpu(view, rounds, tenLinesBack) * 1000;
    report.Figure("paint before the scales (indexed image scaled), following", oldFollowing, "ms");
    report.AtMost("paint with every scale, following", following, 0.6, "ms");
    report.Figure("paint before the scales (indexed image scaled), scrolled back", oldBack, "ms");
    report.AtMost("paint with every scale, scrolled back", back, 0.6, "ms");

    // A hand-over at 10 000 lines a second brings a thousand lines.
    scroll->setValue(0);
    for (const char *rows : {"1 line a row", "mean of 10"}) {
        QComboBox *choice = scan.findChildren<QComboBox *>().at(1);
        choice->setCurrentIndex(choice->findText(rows));
        std::vector<double> takes;
        for (int round = 0; round < rounds / 10; ++round) {
            PushLines(buffer, 1000, number);
            const double start = bench::ProcessCpuSeconds();
            scan.TakeLines(0, LibBufferSize, LinePixels);
            takes.push_back((bench::ProcessCpuSeconds() - start) * 1000);
        }
        std::sort(takes.begin(), takes.end());
        report.AtMost(std::string("taking 1 000 lines at a hand-over (") + rows + "), median", takes[takes.size() / 2], 1.0,
                      "ms");
        report.Figure(std::string("taking 1 000 lines at a hand-over (") + rows + "), worst", takes.back(), "ms");
    }
    return report.Missed();
}
