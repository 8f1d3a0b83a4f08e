#include "capture/scanwindow.h"

#include "chart/framesaves.h"
#include "core/frametap.h"
#include "core/linefacts.h"
#include "core/seencamera.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr std::array HistoryChoices = {1000, 10000, 100000};
constexpr int DefaultHistory = 10000;

struct RowChoice {
    int step;
    ScanImage::Combine combine;
};
constexpr std::array<RowChoice, 5> RowChoices = {
    {{1, ScanImage::Mean}, {10, ScanImage::Mean}, {10, ScanImage::Max}, {100, ScanImage::Mean}, {100, ScanImage::Max}}};

QString RowChoiceText(const RowChoice &choice)
{
    if (choice.step == 1)
        return "1 line a row";
    return QString(choice.combine == ScanImage::Mean ? "mean of %1" : "max of %1").arg(choice.step);
}

std::unique_ptr<QSettings> ScanSettings()
{
    return std::make_unique<QSettings>(QCoreApplication::applicationName(), "scan");
}

} // namespace

ScanWindow::ScanWindow(LineBuffer &buffer, QWidget *parent)
    : QWidget(parent, Qt::Window), m_buffer(buffer), m_image(DefaultHistory), m_view(new ScanView(m_image)),
      m_scroll(new QScrollBar(Qt::Vertical)), m_history(new QComboBox), m_rows(new QComboBox),
      m_colours(new QComboBox), m_black(new QSpinBox), m_white(new QSpinBox), m_autoLevels(new QCheckBox("Auto")),
      m_flatField(new QCheckBox("Flat field")), m_freeze(new QCheckBox("Freeze")),
      m_stopRecording(new QPushButton("Stop recording")), m_save(new QPushButton("Save as PNG…")),
      m_close(new QPushButton("Close")), m_readout(new QLabel), m_counts(new QLabel), m_recording(new QLabel),
      m_silence(new QLabel), m_warning(new QLabel), m_ranFull(new QLabel)
{
    setWindowTitle("Scan");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 640);

    for (int lines : HistoryChoices)
        m_history->addItem(GroupedCount(lines) + " lines", lines);
    m_history->setCurrentIndex(m_history->findData(DefaultHistory));
    for (std::size_t i = 0; i < RowChoices.size(); ++i)
        m_rows->addItem(RowChoiceText(RowChoices[i]), int(i));
    m_colours->addItems({"Grey", "False colour"});
    m_black->setRange(0, 254);
    m_white->setRange(1, 255);
    m_white->setValue(255);
    m_black->setPrefix("black ");
    m_white->setPrefix("white ");
    m_flatField->setToolTip("Applies the chart's flat field, while one is in use there, to the rows shown");
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_stopRecording->setEnabled(false);
    for (QLabel *warning : {m_silence, m_warning, m_ranFull}) {
        warning->setStyleSheet("color: #c00000");
        warning->setWordWrap(true);
        warning->hide();
    }
    m_recording->hide();
    // A line of its own, so that the layout stays as the text changes.
    m_readout->setMinimumWidth(1);
    m_readout->setFixedHeight(m_readout->fontMetrics().height());

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel("History:"));
    controls->addWidget(m_history);
    controls->addWidget(m_rows);
    controls->addWidget(m_colours);
    controls->addStretch();
    auto *levels = new QHBoxLayout;
    levels->addWidget(new QLabel("Levels:"));
    levels->addWidget(m_black);
    levels->addWidget(m_white);
    levels->addWidget(m_autoLevels);
    levels->addWidget(m_flatField);
    levels->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_freeze);
    buttons->addWidget(m_stopRecording);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    auto *picture = new QHBoxLayout;
    picture->addWidget(m_view, 1);
    picture->addWidget(m_scroll);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(levels);
    layout->addLayout(picture, 1);
    layout->addWidget(m_readout);
    layout->addWidget(m_counts);
    layout->addWidget(m_recording);
    layout->addWidget(m_silence);
    layout->addWidget(m_warning);
    layout->addWidget(m_ranFull);
    layout->addLayout(buttons);
    OrderTabs();

    connect(m_history, &QComboBox::currentIndexChanged, this, [this] { ChangeHistory(m_history->currentData().toInt()); });
    connect(m_rows, &QComboBox::currentIndexChanged, this, &ScanWindow::ChangeRows);
    connect(m_colours, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_view->SetMap(index == 1 ? ScanView::FalseColour : ScanView::Grey); });
    connect(m_black, &QSpinBox::valueChanged, this, &ScanWindow::ChangeLevels);
    connect(m_white, &QSpinBox::valueChanged, this, &ScanWindow::ChangeLevels);
    connect(m_autoLevels, &QCheckBox::toggled, this, &ScanWindow::ChangeLevels);
    connect(m_view, &ScanView::AutoLevelsFound, this, &ScanWindow::ShowAutoLevels);
    connect(m_flatField, &QCheckBox::toggled, this, [this] {
        m_view->update();
        ShowCounts();
    });
    connect(m_view, &ScanView::Pointed, m_readout, &QLabel::setText);
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int rows) {
        m_image.SetBack(rows);
        m_view->update();
    });
    connect(m_view, &ScanView::Resized, this, &ScanWindow::FollowScrollBar);
    connect(m_stopRecording, &QPushButton::clicked, this, &ScanWindow::StopRecordingAsked);
    connect(m_save, &QPushButton::clicked, this, &ScanWindow::SaveAs);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    m_view->SetFlatFieldSource(
        [this]() -> const FlatField * { return m_flatField->isChecked() && m_chartFlatField ? m_chartFlatField() : nullptr; });
    RestoreChoices();

    ShowCounts();
    connect(&m_catchUp, &QTimer::timeout, this, &ScanWindow::CatchUp);
    m_catchUp.setTimerType(Qt::PreciseTimer);
    m_catchUp.start(CatchUpAfter);
    m_buffer.Attach(LineBuffer::Scan, &m_ring);
}

ScanWindow::~ScanWindow()
{
    m_buffer.Detach(LineBuffer::Scan);
    KeepChoices();
}

// Every control, the scroll bar among them, in the order they are seen.
void ScanWindow::OrderTabs()
{
    const std::array<QWidget *, 12> order = {m_history, m_rows,   m_colours,       m_black, m_white, m_autoLevels,
                                             m_flatField, m_scroll, m_freeze, m_stopRecording, m_save, m_close};
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void ScanWindow::RestoreChoices()
{
    const auto settings = ScanSettings();
    const auto choose = [](QComboBox *box, int index) {
        if (index >= 0)
            box->setCurrentIndex(index);
    };
    choose(m_history, m_history->findData(settings->value("history", DefaultHistory).toInt()));
    choose(m_rows, m_rows->findText(settings->value("rows").toString()));
    choose(m_colours, m_colours->findText(settings->value("colours").toString()));
    m_black->setValue(settings->value("black", 0).toInt());
    m_white->setValue(settings->value("white", 255).toInt());
    m_autoLevels->setChecked(settings->value("autoLevels", false).toBool());
    m_flatField->setChecked(settings->value("flatField", false).toBool());
}

void ScanWindow::KeepChoices() const
{
    const auto settings = ScanSettings();
    settings->setValue("history", m_history->currentData().toInt());
    settings->setValue("rows", m_rows->currentText());
    settings->setValue("colours", m_colours->currentText());
    settings->setValue("black", m_black->value());
    settings->setValue("white", m_white->value());
    settings->setValue("autoLevels", m_autoLevels->isChecked());
    settings->setValue("flatField", m_flatField->isChecked());
}

void ScanWindow::SetFlatFieldSource(ScanView::FlatFieldSource source)
{
    m_chartFlatField = std::move(source);
    m_view->update();
}

void ScanWindow::ChangeHistory(int lines)
{
    // This empties the picture, even when frozen, so the range, the view and the counts all have
    // to follow.
    m_image.SetHistory(lines);
    FollowScrollBar();
    m_view->update();
    ShowCounts();
}

void ScanWindow::ChangeRows()
{
    const RowChoice &choice = RowChoices[std::size_t(std::clamp(m_rows->currentData().toInt(), 0, int(RowChoices.size()) - 1))];
    m_image.SetRows(choice.step, choice.combine);
    FollowScrollBar();
    m_view->update();
}

// Levels typed in are the user's; with Auto they follow the rows shown.
void ScanWindow::ChangeLevels()
{
    const bool automatic = m_autoLevels->isChecked();
    m_black->setEnabled(!automatic);
    m_white->setEnabled(!automatic);
    m_view->SetAutoLevels(automatic);
    if (automatic)
        return;
    // White stays above black: each box refuses to pass the other.
    m_white->setMinimum(m_black->value() + 1);
    m_black->setMaximum(m_white->value() - 1);
    m_view->SetLevels(m_black->value(), m_white->value());
}

void ScanWindow::ShowAutoLevels(int black, int white)
{
    const QSignalBlocker blockBlack(m_black), blockWhite(m_white);
    m_black->setMaximum(254);
    m_white->setMinimum(1);
    m_black->setValue(black);
    m_white->setValue(white);
}

// Esc closes it, as it closes a dialog, from whichever control has the focus.
void ScanWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}

bool ScanWindow::Frozen() const
{
    return m_freeze->isChecked();
}

void ScanWindow::TakeLines(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes)
{
    // The timer fires only once hand-overs stop coming.
    m_catchUp.start(CatchUpAfter);
    TakeWaiting();
    ShowPipe(backlog, pipeSize, packetBytes);
}

// No hand-over for a while: the reader waits for lines, and the library's
// pipe holds less than a line.
void ScanWindow::CatchUp()
{
    TakeWaiting();
    m_warning->hide();
}

void ScanWindow::TakeWaiting()
{
    const std::size_t waiting = m_ring.Waiting();
    // Frozen, the lines go by unseen: the picture keeps what it had.
    if (!Frozen())
        for (std::size_t i = 0; i < waiting; ++i)
            m_image.Add(m_ring.Front(i));
    m_ring.Release(waiting);
    if (waiting > 0 && !Frozen()) {
        FollowScrollBar();
        m_view->update();
    }
    ShowCounts();
}

void ScanWindow::ShowPipe(uint32_t backlog, uint32_t pipeSize, uint32_t packetBytes)
{
    const bool nearlyFull = PipeNearlyFull(backlog, pipeSize);
    if (nearlyFull == m_warning->isHidden()) {
        m_warning->setText("The camera library's pipe is nearly full: lines it cannot hold are lost there, "
                           "where they cannot be counted.");
        m_warning->setVisible(nearlyFull);
    }
    if (m_pipeFull.BecameFull(backlog, pipeSize, packetBytes)) {
        ++m_pipeRanFull;
        m_ranFull->setText(QString("The camera library's pipe ran full %1 time%2 while this window was open: "
                                   "lines were lost inside the library.")
                               .arg(m_pipeRanFull)
                               .arg(m_pipeRanFull == 1 ? "" : "s"));
        m_ranFull->show();
    }
}

void ScanWindow::ShowRecording(const QString &text)
{
    m_recording->setText(text);
    m_recording->setVisible(!text.isEmpty());
}

void ScanWindow::SetRecordingRuns(bool runs)
{
    m_stopRecording->setEnabled(runs);
}

void ScanWindow::ShowSilence(const QString &text)
{
    m_silence->setText(text);
    m_silence->setVisible(!text.isEmpty());
}

void ScanWindow::ShowCounts()
{
    const QString text = "Holds " + GroupedCount(m_image.Held()) + " of " + GroupedCount(m_image.History()) + " lines, "
                         + GroupedCount(m_ring.Lost()) + " lost"
                         + (m_view->FlatFielding() ? "; rows shown with the chart's flat field" : "");
    if (m_counts->text() != text)
        m_counts->setText(text);
}

// The scroll bar counts rows back from the newest; scrolled back, the
// rows shown stay and the newest move away from them, until the oldest
// rows on show leave the history: then the view keeps a page of the
// oldest rows held.
void ScanWindow::FollowScrollBar()
{
    const int page = std::max(m_view->ImageRect().height(), 1);
    const int most = std::max(m_image.Rows() - page, 0);
    if (m_image.Back() > most)
        m_image.SetBack(most);
    const int back = m_image.Back();
    const QSignalBlocker block(m_scroll);
    if (m_scroll->maximum() != most || m_scroll->pageStep() != page) {
        m_scroll->setRange(0, most);
        m_scroll->setPageStep(page);
    }
    if (m_scroll->value() != back)
        m_scroll->setValue(back);
}

// What a saved picture says of itself, in its text chunks.
std::vector<std::pair<QString, QString>> ScanWindow::PictureFacts(SaveKind kind) const
{
    std::vector<std::pair<QString, QString>> facts{{"Software", "linescope"}, {"saved", TimeText(QDateTime::currentDateTime())}};
    for (auto &fact : CameraFacts(SeenCamera.Current, ModeName(SeenCamera.Current.Mode)))
        facts.push_back(std::move(fact));
    facts.push_back({"history", GroupedCount(m_image.History()) + " lines"});
    if (kind == Data) {
        facts.push_back({"picture", "the lines held, grey, a row a line, the newest at the top"});
        facts.push_back({"lines", GroupedCount(m_image.Held())});
        if (m_image.Held() > 0) {
            facts.push_back({"newest line", GroupedCount(m_image.Newest().number)});
            facts.push_back({"oldest line", GroupedCount(m_image.Oldest().number)});
        }
        return facts;
    }
    const int rows = m_image.VisibleRows(m_view->ImageRect().height());
    facts.push_back({"picture", "the view as shown, the newest line at the top"});
    facts.push_back({"rows", m_rows->currentText()});
    if (rows > 0) {
        facts.push_back({"top row's newest line", GroupedCount(m_image.VisibleRowNewest(0).number)});
        facts.push_back({"bottom row's newest line", GroupedCount(m_image.VisibleRowNewest(rows - 1).number)});
    }
    facts.push_back({"colours", m_colours->currentText()});
    facts.push_back({"levels", QString("black %1, white %2%3")
                                   .arg(m_view->Black())
                                   .arg(m_view->White())
                                   .arg(m_autoLevels->isChecked() ? " (auto)" : "")});
    facts.push_back({"flat field", m_view->FlatFielding() ? "applied" : "off"});
    return facts;
}

QString ScanWindow::SavePicture(const QString &path, SaveKind kind) const
{
    QImage picture = kind == Data ? m_image.Picture() : m_view->grab().toImage();
    for (const auto &[key, value] : PictureFacts(kind))
        picture.setText(key, value);
    return SaveWholeFile(path, [&picture](QIODevice &device) { return QImageWriter(&device, "png").write(picture); });
}

void ScanWindow::SaveAs()
{
    const QString asShown = "The view as shown, with its scales (*.png)";
    const QString data = "The data: grey, every line held, a row a line (*.png)";
    QString chosen = asShown;
    const QString path = QFileDialog::getSaveFileName(this, "Save scan as PNG", "scan.png", asShown + ";;" + data, &chosen);
    if (path.isEmpty())
        return;
    if (const QString failed = SavePicture(WithSuffix(path, "png"), chosen == data ? Data : AsShown); !failed.isEmpty())
        QMessageBox::warning(this, "Save scan", failed);
}
