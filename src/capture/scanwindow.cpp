#include "capture/scanwindow.h"

#include "core/savefile.h"
#include "core/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array HistoryChoices = {1000, 10000, 100000};
constexpr int DefaultHistory = 10000;
constexpr std::array StepChoices = {1, 10, 100};
QVector<QRgb> GreyTable()
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

// Dark blue through cyan, yellow and red: neighbouring counts stay apart.
QVector<QRgb> FalseColourTable()
{
    struct Stop {
        double at;
        int r, g, b;
    };
    constexpr std::array<Stop, 6> stops = {{{0.0, 0, 0, 96},
                                            {0.15, 0, 0, 255},
                                            {0.4, 0, 255, 255},
                                            {0.65, 255, 255, 0},
                                            {0.9, 255, 0, 0},
                                            {1.0, 128, 0, 0}}};
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        std::size_t s = 1;
        while (s + 1 < stops.size() && stops[s].at < x)
            ++s;
        const Stop &a = stops[s - 1], &b = stops[s];
        const double t = (x - a.at) / (b.at - a.at);
        const auto mix = [t](int from, int to) { return int(from + (to - from) * t + 0.5); };
        table[i] = qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
    }
    return table;
}

} // namespace

// Paints the rows on show, a screen row for each, so only they are copied,
// whatever the history holds; the width is scaled to the window.
class ScanView : public QWidget
{
    Q_OBJECT

public:
    explicit ScanView(const ScanImage &image)
        : m_image(image), m_grey(GreyTable()), m_falseColour(FalseColourTable())
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(int(LineBytes), 100);
    }

    void SetFalseColour(bool on)
    {
        m_falseColourOn = on;
        update();
    }

signals:
    void Resized();

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_visible = QImage(int(LineBytes), std::max(height(), 1), QImage::Format_Indexed8);
        emit Resized();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const int rows = m_image.VisibleRows(height());
        if (rows == 0 || m_visible.isNull())
            return;
        m_visible.setColorTable(m_falseColourOn ? m_falseColour : m_grey);
        for (int row = 0; row < rows; ++row)
            std::memcpy(m_visible.scanLine(row), m_image.VisibleRow(row), LineBytes);
        painter.drawImage(QRect(0, 0, width(), rows), m_visible, QRect(0, 0, int(LineBytes), rows));
    }

private:
    const ScanImage &m_image;
    QVector<QRgb> m_grey;
    QVector<QRgb> m_falseColour;
    bool m_falseColourOn = false;
    QImage m_visible; // the rows on show; its room is kept from paint to paint
};

ScanWindow::ScanWindow(LineBuffer &buffer, QWidget *parent)
    : QWidget(parent, Qt::Window), m_buffer(buffer), m_image(DefaultHistory), m_view(new ScanView(m_image)),
      m_scroll(new QScrollBar(Qt::Vertical)),
      m_history(new QComboBox), m_colours(new QComboBox), m_step(new QComboBox), m_freeze(new QCheckBox("Freeze")),
      m_counts(new QLabel), m_recording(new QLabel), m_silence(new QLabel), m_warning(new QLabel)
{
    setWindowTitle("Scan");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 640);

    for (int lines : HistoryChoices)
        m_history->addItem(GroupedCount(lines) + " lines", lines);
    m_history->setCurrentIndex(m_history->findData(DefaultHistory));
    m_colours->addItems({"Grey", "False colour"});
    for (int step : StepChoices)
        m_step->addItem(step == 1 ? QString("1 line a row") : GroupedCount(step) + " lines a row", step);
    auto *save = new QPushButton("Save as PNG…");
    auto *close = new QPushButton("Close");
    m_warning->setStyleSheet("color: #c00000");
    m_warning->setWordWrap(true);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel("History:"));
    controls->addWidget(m_history);
    controls->addWidget(m_step);
    controls->addWidget(m_colours);
    controls->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_freeze);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto *picture = new QHBoxLayout;
    picture->addWidget(m_view, 1);
    picture->addWidget(m_scroll);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(picture, 1);
    layout->addWidget(m_counts);
    layout->addWidget(m_recording);
    layout->addWidget(m_silence);
    layout->addWidget(m_warning);
    layout->addLayout(buttons);
    m_recording->hide();
    m_silence->hide();
    m_silence->setStyleSheet("color: #b00000");
    m_warning->hide();

    connect(m_history, &QComboBox::currentIndexChanged, this, [this] { ChangeHistory(m_history->currentData().toInt()); });
    connect(m_step, &QComboBox::currentIndexChanged, this, [this] { ChangeStep(m_step->currentData().toInt()); });
    connect(m_colours, &QComboBox::currentIndexChanged, this, [this](int index) { m_view->SetFalseColour(index == 1); });
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int rows) {
        m_image.SetBack(rows);
        m_view->update();
    });
    connect(m_view, &ScanView::Resized, this, &ScanWindow::FollowScrollBar);
    connect(save, &QPushButton::clicked, this, &ScanWindow::SaveAs);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    ShowCounts();
    m_buffer.Attach(LineBuffer::Scan, &m_ring);
}

ScanWindow::~ScanWindow()
{
    m_buffer.Detach(LineBuffer::Scan);
}

QWidget *ScanWindow::View() const
{
    return m_view;
}

void ScanWindow::ChangeHistory(int lines)
{
    m_image.SetHistory(lines);
    FollowScrollBar();
    m_view->update();
    ShowCounts();
}

void ScanWindow::ChangeStep(int lines)
{
    m_image.SetStep(lines);
    FollowScrollBar();
    m_view->update();
}

bool ScanWindow::Frozen() const
{
    return m_freeze->isChecked();
}

void ScanWindow::TakeLines(uint32_t backlog, uint32_t pipeSize)
{
    const std::size_t waiting = m_ring.Waiting();
    // Frozen, the lines go by unseen: the picture keeps what it had.
    if (!Frozen())
        for (std::size_t i = 0; i < waiting; ++i)
            m_image.Add(m_ring.Front(i).bytes);
    m_ring.Release(waiting);
    const bool nearlyFull = PipeNearlyFull(backlog, pipeSize);
    if (nearlyFull == m_warning->isHidden()) {
        m_warning->setText("The camera library's pipe is nearly full: lines it cannot hold are lost there, "
                           "where they cannot be counted.");
        m_warning->setVisible(nearlyFull);
    }
    if (waiting > 0 && !Frozen()) {
        FollowScrollBar();
        m_view->update();
    }
    ShowCounts();
}

void ScanWindow::ShowRecording(const QString &text)
{
    m_recording->setText(text);
    m_recording->setVisible(!text.isEmpty());
}

void ScanWindow::ShowSilence(const QString &text)
{
    m_silence->setText(text);
    m_silence->setVisible(!text.isEmpty());
}

void ScanWindow::ShowCounts()
{
    const QString text = "Holds " + GroupedCount(m_image.Held()) + " of " + GroupedCount(m_image.History()) + " lines, "
                         + GroupedCount(m_ring.Lost()) + " lost";
    if (m_counts->text() != text)
        m_counts->setText(text);
}

void ScanWindow::FollowScrollBar()
{
    const int most = std::max(m_image.Rows() - std::max(m_view->height(), 1), 0);
    if (m_scroll->maximum() != most) {
        m_scroll->setRange(0, most);
        m_scroll->setPageStep(std::max(m_view->height(), 1));
    }
}

QString ScanWindow::SavePicture(const QString &path) const
{
    const QImage picture = m_image.Picture();
    return SaveWholeFile(path, [&picture](QIODevice &device) { return picture.save(&device, "PNG"); });
}

void ScanWindow::SaveAs()
{
    const QString path = QFileDialog::getSaveFileName(this, "Save scan as PNG", "scan.png", "PNG images (*.png)");
    if (path.isEmpty())
        return;
    if (const QString failed = SavePicture(path); !failed.isEmpty())
        QMessageBox::warning(this, "Save scan", failed);
}

#include "scanwindow.moc"
