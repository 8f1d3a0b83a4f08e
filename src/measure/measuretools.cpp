#include "measure/measuretools.h"

#include "chart/framechart.h"
#include "chart/framesaves.h"
#include "chart/frametools.h"
#include "chart/shownframe.h"
#include "chart/textbox.h"
#include "core/regularfile.h"
#include "core/savefile.h"
#include "core/texts.h"
#include "measure/measuresfile.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIODevice>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

namespace {

constexpr char StopRecordingText[] = "Stop recording";

// Asks for the region and how the measures are taken; false when cancelled.
bool AskSettings(QWidget *parent, core::MeasureSettings &settings)
{
    // The settings passed in stay untouched until the dialog is accepted. The input widgets are
    // made without a parent and become the dialog's when the form takes them in.
    QDialog dialog(parent);
    dialog.setWindowTitle("Measures");
    auto *from = new QSpinBox;
    auto *to = new QSpinBox;
    for (QSpinBox *end : {from, to})
        end->setRange(0, LinePixels - 1);
    from->setValue(settings.region.from);
    to->setValue(settings.region.to);
    auto *extremum = new QComboBox;
    extremum->addItems({"Peak: the highest pixel", "Dip: the lowest pixel"});
    // The comparison gives the index: false is 0 for the peak, true is 1 for the dip. The order of
    // the items must match this and the reading back below.
    extremum->setCurrentIndex(settings.extremum == core::Extremum::Dip);
    auto *centroid = new QDoubleSpinBox;
    auto *edge = new QDoubleSpinBox;
    // Counts run from 0 to 255, but less a dark frame they can fall below zero, so negative levels
    // are allowed.
    for (QDoubleSpinBox *level : {centroid, edge})
        level->setRange(-255, 255);
    centroid->setValue(settings.centroidLevel);
    edge->setValue(settings.edgeLevel);
    auto *slope = new QComboBox;
    slope->addItems({"Rising", "Falling"});
    slope->setCurrentIndex(settings.edgeSlope == core::Slope::Falling);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow("From pixel", from);
    form->addRow("To pixel", to);
    form->addRow("Position", extremum);
    form->addRow("Centroid above", centroid);
    form->addRow("Edge level", edge);
    form->addRow("Edge", slope);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Neither box limits the other, so the first pixel entered may be greater than the second.
    settings.region = core::Region{from->value(), to->value()}.Normalised();
    settings.extremum = extremum->currentIndex() ? core::Extremum::Dip : core::Extremum::Peak;
    settings.centroidLevel = centroid->value();
    settings.edgeLevel = edge->value();
    settings.edgeSlope = slope->currentIndex() ? core::Slope::Falling : core::Slope::Rising;
    return true;
}

// Two decimals, so 12.5 under "Mean" gives "Mean 12.50"; a measure without a value gives "Mean
// none".
QString MeasureText(const char *name, double value)
{
    return QString("%1 %2").arg(name, core::IsNone(value) ? QString("none") : QString::number(value, 'f', 2));
}

// A vertical line at a pixel, hidden where there is none.
void PlaceMarker(QCPItemStraightLine *marker, double pixel)
{
    marker->setVisible(!core::IsNone(pixel));
    if (!core::IsNone(pixel)) {
        // The item draws an endless line through both points, so the heights 0 and 1 only make it
        // vertical and do not bound it.
        marker->point1->setCoords(pixel, 0);
        marker->point2->setCoords(pixel, 1);
    }
}

} // namespace

MeasureTools::MeasureTools(QWidget *window, FrameChart *chart, QObject *parent)
    : QObject(parent), m_window(window), m_chart(chart), m_apart(new QAction(this)), m_show(new QAction("Show trend", this))
{
    m_apart->setSeparator(true);
    m_show->setShortcut(QKeySequence(Qt::Key_T));
    connect(m_show, &QAction::triggered, this, &MeasureTools::ShowTrend);
    // Lets eventFilter see the window's close event.
    window->installEventFilter(this);
}

MeasureTools::~MeasureTools()
{
    m_recorder.reset();
    delete m_trend;
}

// Apart from the capture's entries that come before them.
QList<QAction *> MeasureTools::Actions() const
{
    return {m_apart, m_show};
}

QList<QAction *> MakeMeasureActions(QWidget *window, FrameChart *chart, QObject *parent)
{
    return (new MeasureTools(window, chart, parent))->Actions();
}

void MeasureTools::ShowTrend()
{
    if (!m_history) {
        // The chart's tools first: their layer takes the measures' items.
        FrameToolsOf(m_chart);
        m_history = std::make_unique<core::TrendHistory>();
        m_tap = std::make_unique<MeasuresTap>(*m_history);
        m_tap->Taken = [this] { LinesTaken(); };
        // The lines end with the reader, and so does a recording of them.
        m_tap->ReaderGone = [this] { StopRecording(); };
        MakeChartItems();
    }
    if (!m_trend) {
        m_trend = new TrendWindow(*m_history, m_window);
        m_trend->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_trend, &QObject::destroyed, this, &MeasureTools::TrendClosed);
        connect(m_trend->RegionButton(), &QPushButton::clicked, this, &MeasureTools::ChooseSettings);
        connect(m_trend->SaveButton(), &QPushButton::clicked, this, &MeasureTools::ChooseTrendFile);
        connect(m_trend->RecordButton(), &QPushButton::clicked, this, [this] {
            if (m_recorder)
                StopRecording();
            else
                ChooseRecordingFile();
        });
        if (m_recorder)
            m_trend->RecordButton()->setText(StopRecordingText);
        m_tap->SetCorrection(ChartCorrection());
        m_tap->Start();
        ShowOnChart(true);
        m_chart->installEventFilter(this);
        m_trend->Refresh();
    }
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

// A widget tells of its end before its guarded pointers learn of it.
void MeasureTools::TrendClosed()
{
    m_trend = nullptr;
    m_chart->removeEventFilter(this);
    m_tap->Stop();
    ShowOnChart(false);
}

// The newest measures and the positions of the peak and the edge go on the
// chart's tools layer, which a frame's paint draws over the cached picture
// without a replot. The region's band, which changes only when the user
// sets it, lies under the line with the reference, drawn with the axes:
// on the tools layer it would be drawn again with every line measured.
void MeasureTools::MakeChartItems()
{
    m_toolsLayer = m_chart->layer("tools");
    QCPAxisRect *area = m_chart->axisRect();
    m_band = new QCPItemRect(m_chart);
    m_band->setLayer("reference");
    for (QCPItemPosition *corner : {m_band->topLeft, m_band->bottomRight}) {
        corner->setAxes(m_chart->xAxis, m_chart->yAxis);
        corner->setAxisRect(area);
        corner->setTypeX(QCPItemPosition::ptPlotCoords);
        corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    m_band->setPen(Qt::NoPen);
    m_band->setBrush(QColor(0, 120, 255, 40));

    m_measures = new TextBox(m_chart);
    m_measures->setLayer(m_toolsLayer);
    m_measures->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_measures->position->setAxisRect(area);
    m_measures->position->setCoords(0.99, 0.98);
    m_measures->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_measures->setTextAlignment(Qt::AlignLeft);
    m_measures->setPadding(QMargins(4, 2, 4, 2));
    m_measures->setBrush(QColor(255, 255, 255, 210));
    m_measures->setPen(QPen(Qt::gray));

    m_position = new QCPItemStraightLine(m_chart);
    m_position->setPen(QPen(QColor(180, 0, 120), 1, Qt::DashLine));
    m_edge = new QCPItemStraightLine(m_chart);
    m_edge->setPen(QPen(QColor(0, 130, 0), 1, Qt::DashLine));
    for (QCPItemStraightLine *marker : {m_position, m_edge}) {
        marker->setLayer(m_toolsLayer);
        marker->point1->setAxes(m_chart->xAxis, m_chart->yAxis);
        marker->point2->setAxes(m_chart->xAxis, m_chart->yAxis);
    }
    ShowOnChart(false);
}

void MeasureTools::ShowOnChart(bool shown)
{
    if (!m_toolsLayer)
        return;
    m_band->setVisible(shown);
    m_measures->setVisible(shown && m_tap->HasNewest());
    m_position->setVisible(false);
    m_edge->setVisible(false);
    if (shown)
        PlaceRegion();
    else
        m_chart->replot(QCustomPlot::rpQueuedReplot);
    m_chart->RedrawLayer(m_toolsLayer);
}

// A drag asks for a replot at every move: queued, they make one.
void MeasureTools::PlaceRegion()
{
    const core::Region region = m_tap->Settings().region;
    m_band->topLeft->setCoords(region.from - 0.5, 0);
    m_band->bottomRight->setCoords(region.to + 0.5, 1);
    m_chart->replot(QCustomPlot::rpQueuedReplot);
}

void MeasureTools::SetRegion(core::Region region)
{
    core::MeasureSettings settings = m_tap->Settings();
    settings.region = region.Normalised();
    m_tap->SetSettings(settings);
    if (m_toolsLayer)
        PlaceRegion();
}

void MeasureTools::ChooseSettings()
{
    core::MeasureSettings settings = m_tap->Settings();
    if (!AskSettings(m_trend, settings))
        return;
    m_tap->SetSettings(settings);
    // The settings are already stored; this call is for moving the band and redrawing it.
    SetRegion(settings.region);
}

// The chart's correction as it is now: the flat field while it is on, or
// the dark frame while it is subtracted; a copy, for the tap or a writer.
MeasuresCorrection MeasureTools::ChartCorrection() const
{
    MeasuresCorrection correction;
    if (const FlatField *field = FlatFieldInUse(m_chart)) {
        correction.flat = *field;
        return correction;
    }
    const ShownFrame &shown = FrameToolsOf(m_chart)->Shown();
    if (shown.HasDark() && shown.SubtractingDark())
        correction.dark = shown.Dark();
    return correction;
}

// The chart's items change together and its tools layer is drawn once.
void MeasureTools::LinesTaken()
{
    if (!m_trend)
        return;
    m_trend->Refresh();
    if (!m_toolsLayer)
        return;
    const core::LineMeasures &newest = m_tap->Newest();
    m_measures->setText(ChartText());
    m_measures->setVisible(true);
    PlaceMarker(m_position, newest[core::Measure::Position]);
    PlaceMarker(m_edge, newest[core::Measure::Edge]);
    m_chart->RedrawLayer(m_toolsLayer);
}

QString MeasureTools::ChartText() const
{
    if (!m_tap || !m_tap->HasNewest())
        return {};
    const core::LineMeasures &m = m_tap->Newest();
    using core::Measure;
    return QStringList{MeasureText("Mean", m[Measure::Mean]) + "  " + MeasureText("Sum", m[Measure::Sum]),
                       MeasureText("Min", m[Measure::Min]) + "  " + MeasureText("Max", m[Measure::Max]),
                       MeasureText("Position", m[Measure::Position]) + "  " + MeasureText("Width", m[Measure::Width]),
                       MeasureText("Centroid", m[Measure::Centroid]) + "  " + MeasureText("Edge", m[Measure::Edge])}
        .join('\n');
}

QString MeasureTools::SaveTrendTo(const QString &path)
{
    const QByteArray csv = TrendCsv(MeasuresFacts("saved", QDateTime::currentDateTime(), m_tap->Settings(), m_tap->Correction()), *m_history);
    return SaveBytesFile(path, csv);
}

void MeasureTools::ChooseTrendFile()
{
    const QString path = ChooseFileToSave(m_trend, "Save trend", "CSV files (*.csv)", "trend.csv");
    if (path.isEmpty())
        return;
    if (const QString failed = SaveTrendTo(path); !failed.isEmpty())
        QMessageBox::warning(m_trend, "Save trend", failed);
}

void MeasureTools::ChooseRecordingFile()
{
    const QString path = ChooseFileToSave(m_trend, "Record measures", "CSV files (*.csv)", "measures.csv");
    if (path.isEmpty())
        return;
    if (const QString refused = StartRecording(path); !refused.isEmpty())
        QMessageBox::warning(m_trend, "Record measures", refused);
}

QString MeasureTools::StartRecording(const QString &path)
{
    if (m_recorder)
        return "The measures are being recorded already.";
    if (!ReaderTaps.ReaderRunning())
        return "No camera is sending lines: open one first.";
    if (const QString why = WhyNotWritable(path); !why.isEmpty())
        return "The measures cannot be recorded there: " + why;
    const core::MeasureSettings settings = m_tap->Settings();
    const MeasuresCorrection correction = ChartCorrection();
    m_recorder = std::make_unique<Recorder>(m_tap->lines, MakeMeasuresWriter(path, settings, correction), Recorder::Limits{}, this);
    connect(m_recorder.get(), &Recorder::Ended, this, &MeasureTools::RecordingEnded);
    m_tap->JoinReader();
    const RecordingMetadata facts = MeasuresFacts("started", QDateTime::currentDateTime(), settings, correction);
    if (const QString refused = m_recorder->Start(facts, MonotonicMicros()); !refused.isEmpty()) {
        m_recorder.reset();
        m_tap->LeaveReaderIfIdle();
        return "The measures could not be recorded: " + refused;
    }
    if (m_trend) {
        m_trend->RecordButton()->setText(StopRecordingText);
        m_trend->ShowRecording("Recording the measures into " + path);
    }
    return {};
}

void MeasureTools::StopRecording()
{
    // The recorder is not let go here but in RecordingEnded, once it reports its end.
    if (m_recorder)
        m_recorder->Stop();
}

void MeasureTools::RecordingEnded(const RecordingResult &result)
{
    m_recorder.release()->deleteLater();
    m_tap->LeaveReaderIfIdle();
    if (m_trend) {
        m_trend->RecordButton()->setText("Record measures…");
        m_trend->ShowRecording(result.ending == RecordingResult::Failed
                                   ? "The recording of the measures failed: " + result.error
                                   : "Measures recorded: " + GroupedCount(result.recorded) + " lines, "
                                         + GroupedCount(result.lost) + " lost");
    }
    if (result.ending == RecordingResult::Failed)
        QMessageBox::warning(m_window, "Record measures", result.error);
}

// Shift+drag sets the region; a plain drag still pans.
bool MeasureTools::DragRegion(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Rounded to the nearest pixel and held inside the line: 12.6 becomes 13, and a place left of
    // the first pixel, such as -4, becomes 0.
    const int pixel = qBound(0, qRound(m_chart->xAxis->pixelToCoord(mouse->position().x())), LinePixels - 1);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || !(mouse->modifiers() & Qt::ShiftModifier))
            return false;
        // The start of the drag is also its flag: -1 means that no drag is under way. Returning
        // true keeps the event from the chart, which would otherwise pan.
        m_dragFrom = pixel;
        SetRegion({pixel, pixel});
        return true;
    case QEvent::MouseMove:
        if (m_dragFrom < 0)
            return false;
        // Shift is not asked for again, so letting it go halfway does not end the drag. A drag to
        // the left, from 50 to 30, passes the pair reversed, and SetRegion normalises it.
        SetRegion({m_dragFrom, pixel});
        return true;
    case QEvent::MouseButtonRelease:
        if (m_dragFrom < 0)
            return false;
        SetRegion({m_dragFrom, pixel});
        m_dragFrom = -1;
        return true;
    default:
        return false;
    }
}

// The main window closing ends the recording with a whole file and takes
// the trend with it.
bool MeasureTools::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chart)
        return DragRegion(event);
    // The close event is noted but not held back, so the window goes on closing.
    if (watched == m_window && event->type() == QEvent::Close) {
        m_recorder.reset();
        if (m_trend)
            m_trend->close();
    }
    return QObject::eventFilter(watched, event);
}
