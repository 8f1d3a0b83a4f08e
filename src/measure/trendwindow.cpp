#include "measure/trendwindow.h"

#include "core/texts.h"
#include "measure/trendbands.h"
#include "measure/trendplot.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using core::Measure;

// The least share of the values' axis the bands fill before it fits them
// again.
constexpr double KeptValueShare = 0.7;

// Indexed by int(Measure), as the colours are, so both tables must keep the enum's order.
constexpr const char *MeasureTitles[core::MeasureCount] = {"Mean", "Min", "Max", "Sum", "Position", "Centroid", "Edge", "Width"};
const QColor MeasureColours[core::MeasureCount] = {QColor(0, 90, 200),  QColor(0, 150, 140), QColor(200, 60, 0),
                                                   QColor(120, 120, 0), QColor(180, 0, 120), QColor(90, 60, 180),
                                                   QColor(0, 130, 0),   QColor(120, 80, 40)};

// Whole units, the rest cut off: 600 s gives "10 min", and 90 s would give "1 min".
QString SpanTitle(int64_t micros)
{
    const int64_t seconds = micros / 1000000;
    return seconds >= 3600 ? QString("%1 h").arg(seconds / 3600)
           : seconds >= 60 ? QString("%1 min").arg(seconds / 60)
                           : QString("%1 s").arg(seconds);
}

QString ValueText(double value)
{
    return core::IsNone(value) ? QString("none") : QString::number(value, 'g', 6);
}

// Floor division: columns before time 0 count down from -1.
int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division rounds towards zero: -1 / 10 is 0 with a remainder, and the differing signs
    // take one off, giving -1. An exact -10 / 10 stays -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

TrendWindow::TrendWindow(const core::TrendHistory &history, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(history), m_plot(new TrendPlot), m_spanChoice(new QComboBox),
      m_freeze(new QCheckBox("Freeze")), m_region(new QPushButton("Region…")), m_save(new QPushButton("Save trend…")),
      m_record(new QPushButton("Record measures…")), m_readout(new QLabel(" ")), m_statistics(new QLabel(" ")),
      m_recording(new QLabel)
{
    setWindowTitle("Trend");
    resize(800, 480);
    for (int64_t span : SpanMicros)
        m_spanChoice->addItem(SpanTitle(span), QVariant::fromValue<qint64>(span));
    m_spanChoice->setCurrentIndex(1);
    connect(m_spanChoice, &QComboBox::activated, this, [this](int index) { SetSpan(SpanMicros[index]); });
    connect(m_freeze, &QCheckBox::toggled, this, [this](bool frozen) {
        // Frozen, no column takes lines; thawed, the newest on show may
        // have taken some meanwhile.
        m_openColumn = frozen ? INT64_MAX : m_lastColumn;
        Refresh();
    });

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Span"));
    controls->addWidget(m_spanChoice);
    controls->addWidget(m_freeze);
    controls->addStretch();
    controls->addWidget(m_region);
    controls->addWidget(m_save);
    controls->addWidget(m_record);
    auto *choices = new QHBoxLayout;
    for (int m = 0; m < core::MeasureCount; ++m) {
        m_choices[m] = new QCheckBox(MeasureTitles[m]);
        m_choices[m]->setChecked(Measure(m) == Measure::Mean);
        connect(m_choices[m], &QCheckBox::toggled, this, [this, m](bool on) { SetChosen(Measure(m), on); });
        choices->addWidget(m_choices[m]);
    }
    choices->addStretch();

    m_plot->xAxis->setLabel("seconds before the newest");
    // The grid and the axes lie on whole pixels: smoothing them gains nothing
    // and makes a full replot slower.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    m_plot->setMouseTracking(true);
    m_plot->installEventFilter(this);
    m_bands = new TrendBands(m_plot->yAxis, TrendPlot::BandsLayer,
                             [this](Measure measure, int64_t column) { return BandOf(m_tracks[int(measure)], column); });
    for (int m = 0; m < core::MeasureCount; ++m) {
        m_bands->SetColour(Measure(m), MeasureColours[m]);
        m_bands->SetShown(Measure(m), m_choices[m]->isChecked());
    }
    m_plot->SetBands(m_bands);
    m_recording->setStyleSheet("color: #800000");

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(choices);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_readout);
    layout->addWidget(m_statistics);
    layout->addWidget(m_recording);
    m_recording->hide();
}

// The bands read the tracks as they go.
TrendWindow::~TrendWindow()
{
    delete m_plot;
}

void TrendWindow::SetFrozen(bool frozen)
{
    m_freeze->setChecked(frozen);
}

bool TrendWindow::Frozen() const
{
    return m_freeze->isChecked();
}

void TrendWindow::SetSpan(int64_t micros)
{
    m_spanLength = std::clamp<int64_t>(micros, SpanMicros[0], core::TrendHistory::KeptMicros);
    const auto *at = std::find(std::begin(SpanMicros), std::end(SpanMicros), m_spanLength);
    if (at != std::end(SpanMicros))
        m_spanChoice->setCurrentIndex(int(at - std::begin(SpanMicros)));
    Forget();
    Redraw();
}

void TrendWindow::SetChosen(Measure measure, bool chosen)
{
    m_choices[int(measure)]->setChecked(chosen);
    m_bands->SetShown(measure, chosen);
    ForgetTrack(m_tracks[int(measure)]);
    m_sinceStatistics.invalidate();
    Redraw();
}

bool TrendWindow::Chosen(Measure measure) const
{
    return m_choices[int(measure)]->isChecked();
}

// The end is the last column's end, not the newest line's time. The length can fall short of
// m_spanLength, since a column's duration is rounded down: 10 s over 700 columns gives 14285 µs
// each, 9999500 µs in all.
core::Span TrendWindow::Shown() const
{
    return {(m_lastColumn + 1) * m_columnMicros, m_columns * m_columnMicros};
}

void TrendWindow::Forget()
{
    m_sinceStatistics.invalidate();
    for (Track &track : m_tracks)
        ForgetTrack(track);
}

void TrendWindow::ForgetTrack(Track &track)
{
    std::fill(track.columnOf.begin(), track.columnOf.end(), INT64_MIN);
}

void TrendWindow::Refresh()
{
    if (!Frozen())
        ShowUpTo(m_history.NewestMicros());
}

// The span, the columns or the choice changed: frozen, the picture is
// drawn again up to the line it held.
void TrendWindow::Redraw()
{
    if (Frozen())
        ShowUpTo(m_newestShown);
    else
        Refresh();
}

// A column is a screen pixel of the plot; its time is span / columns. The
// span ends with the column that holds the newest line shown.
void TrendWindow::ShowUpTo(int64_t newest)
{
    if (m_history.Empty())
        return;
    m_newestShown = newest;
    FitColumns();
    // The value axis's labels may take another width once drawn, and the
    // columns with them: then once more at the new width.
    for (int pass = 0; pass < 2; ++pass) {
        m_lastColumn = FloorDiv(newest + m_columnMicros - 1, m_columnMicros) - 1;
        int64_t changed = m_lastColumn + 1;
        for (int m = 0; m < core::MeasureCount; ++m)
            if (Chosen(Measure(m)))
                changed = std::min(changed, UpdateTrack(m_tracks[m], Measure(m)));
        if (!Frozen())
            m_openColumn = m_lastColumn;
        m_bands->Show(m_lastColumn, m_columns, changed);
        Draw();
        if (!FitColumns())
            break;
    }
}

// True when the columns have changed, and their bands are forgotten.
bool TrendWindow::FitColumns()
{
    const int64_t columns = std::max(1, m_plot->axisRect()->width());
    const int64_t columnMicros = std::max<int64_t>(1, m_spanLength / columns);
    if (columns == m_columns && columnMicros == m_columnMicros)
        return false;
    m_columns = columns;
    m_columnMicros = columnMicros;
    m_fresh.resize(std::size_t(columns));
    for (Track &track : m_tracks) {
        track.columnOf.assign(std::size_t(columns), INT64_MIN);
        track.bands.assign(std::size_t(columns), core::Band{});
    }
    Forget();
    return true;
}

// Reads the columns from the first one it does not hold, or that could
// still take lines, to the newest; returns the first it read.
int64_t TrendWindow::UpdateTrack(Track &track, Measure measure)
{
    int64_t from = FirstColumn();
    while (from <= m_lastColumn && from < m_openColumn
           && track.columnOf[SlotOf(from)] == from)
        ++from;
    const int64_t count = m_lastColumn - from + 1;
    if (count <= 0)
        return from;
    const std::span<core::Band> fresh(m_fresh.data(), std::size_t(count));
    m_history.Bands({(m_lastColumn + 1) * m_columnMicros, count * m_columnMicros}, measure, fresh);
    for (int64_t k = from; k <= m_lastColumn; ++k) {
        const std::size_t slot = SlotOf(k);
        track.columnOf[slot] = k;
        track.bands[slot] = fresh[std::size_t(k - from)];
    }
    return from;
}

std::size_t TrendWindow::SlotOf(int64_t column) const
{
    return std::size_t(TrendBands::SlotOf(column, m_columns));
}

// Null when the slot holds another column's band or none. The pointer is good until the track is
// next updated or reset.
const core::Band *TrendWindow::BandOf(const Track &track, int64_t column) const
{
    if (track.columnOf.empty() || m_columns == 0)
        return nullptr;
    const std::size_t slot = SlotOf(column);
    return track.columnOf[slot] == column ? &track.bands[slot] : nullptr;
}

const core::Band *TrendWindow::ShownBand(Measure measure, int position) const
{
    return BandOf(m_tracks[int(measure)], FirstColumn() + position);
}

void TrendWindow::Draw()
{
    const int64_t first = FirstColumn();
    double low = INFINITY, high = -INFINITY;
    for (int m = 0; m < core::MeasureCount; ++m) {
        if (!Chosen(Measure(m)))
            continue;
        for (int64_t i = 0; i < m_columns; ++i) {
            const core::Band *band = BandOf(m_tracks[m], first + i);
            if (band && band->count > 0) {
                low = std::min(low, band->min);
                high = std::max(high, band->max);
            }
        }
    }
    const QCPRange keys(-double(m_spanLength) / 1e6, 0);
    const bool keysMoved = m_plot->xAxis->range() != keys;
    m_plot->xAxis->setRange(keys);
    const bool valuesMoved = low <= high && FitValues(low, high);
    if (UpdateStatistics())
        m_statistics->setText(StatisticsText());
    // New columns that leave the axes' ranges as they were draw the bands
    // alone, without laying out the labels again.
    if (keysMoved || valuesMoved)
        m_plot->replot();
    else
        m_plot->RedrawBands();
}

// The values' axis holds its range while the bands stay inside it and
// fill most of it, so that most refreshes leave the axes as they were.
// True when it has moved.
bool TrendWindow::FitValues(double low, double high)
{
    const double margin = std::max(1e-6, (high - low) * 0.05);
    const QCPRange fitted(low - margin, high + margin);
    const QCPRange now = m_plot->yAxis->range();
    if (now.lower <= low && high <= now.upper && fitted.size() >= KeptValueShare * now.size())
        return false;
    m_plot->yAxis->setRange(fitted);
    return true;
}

// The figures of the span change little from one refresh to the next:
// they are read again once a second, or at once when the span or the
// choice has changed. True when read.
bool TrendWindow::UpdateStatistics()
{
    if (m_sinceStatistics.isValid() && m_sinceStatistics.elapsed() < StatisticsEveryMillis)
        return false;
    m_sinceStatistics.start();
    const core::Span shown = Shown();
    for (int m = 0; m < core::MeasureCount; ++m)
        if (Chosen(Measure(m)))
            m_figures[m] = m_history.Statistics(shown, Measure(m));
    return true;
}

QString TrendWindow::StatisticsText() const
{
    QStringList lines;
    for (int m = 0; m < core::MeasureCount; ++m) {
        if (!Chosen(Measure(m)))
            continue;
        const core::SpanStatistics &figures = m_figures[m];
        lines << QString("%1: mean %2, σ %3, min %4, max %5, count %6")
                     .arg(MeasureTitles[m], ValueText(figures.mean), ValueText(figures.sigma), ValueText(figures.min),
                          ValueText(figures.max), GroupedCount(figures.count));
    }
    return lines.join('\n');
}

// The reverse of the keys in Draw(). With columns of 10000 µs and 99 the last, x = -0.005 gives
// 99.5 and so column 99. The floor keeps times before 0 from rounding up into the next column.
int64_t TrendWindow::ColumnAt(double x) const
{
    const double end = double((m_lastColumn + 1) * m_columnMicros);
    return int64_t(std::floor((x * 1e6 + end) / double(m_columnMicros)));
}

QString TrendWindow::ReadoutAt(const QPoint &plotPosition) const
{
    if (m_columns == 0 || !m_plot->axisRect()->rect().contains(plotPosition))
        return {};
    const int64_t column = ColumnAt(m_plot->xAxis->pixelToCoord(plotPosition.x()));
    // Measured to the column's end, so the newest column reads 0.000 s.
    const double seconds = (double(column + 1) * double(m_columnMicros) - double((m_lastColumn + 1) * m_columnMicros)) / 1e6;
    QStringList parts{QString("%1 s").arg(seconds, 0, 'f', 3)};
    for (int m = 0; m < core::MeasureCount; ++m) {
        if (!Chosen(Measure(m)))
            continue;
        const core::Band *band = BandOf(m_tracks[m], column);
        // A column not held and one without lines read the same.
        if (!band || band->count == 0) {
            parts << QString("%1 none").arg(MeasureTitles[m]);
            continue;
        }
        const QString value = band->min == band->max ? ValueText(band->min) : ValueText(band->min) + " to " + ValueText(band->max);
        const QString lines = band->firstLine == band->lastLine ? QString("line %1").arg(band->firstLine)
                                                                : QString("lines %1 to %2").arg(band->firstLine).arg(band->lastLine);
        parts << QString("%1 %2 (%3)").arg(MeasureTitles[m], value, lines);
    }
    return parts.join(", ");
}

void TrendWindow::ShowRecording(const QString &text)
{
    m_recording->setText(text);
    m_recording->setVisible(!text.isEmpty());
}

bool TrendWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::MouseMove)
        m_readout->setText(ReadoutAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
    if (watched == m_plot && event->type() == QEvent::Resize)
        Redraw();
    return QWidget::eventFilter(watched, event);
}
