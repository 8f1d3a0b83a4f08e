#include "chart/frametools.h"

#include "chart/framechart.h"
#include "chart/framefile.h"
#include "chart/framesaves.h"
#include "chart/shownframe.h"
#include "chart/textbox.h"
#include "core/frametap.h"
#include "core/savefile.h"
#include "core/linefacts.h"
#include "core/seencamera.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>

namespace {

// The view the chart starts with and returns to, which is also as far out
// as it goes; as far in, a few pixels and counts still fill it.
constexpr double ViewPixels = 101;
constexpr double ViewCounts = 255;
constexpr double NearestPixels = 2;
constexpr double NearestCounts = 4;
constexpr int AverageLengths[] = {0, 4, 16, 64, 256};
// Often enough that the dark frame's word on missing frames comes on time.
constexpr int DarkWatchMs = 500;

// The keys of the chart's entries that act anywhere in the window.
constexpr QKeyCombination LoadReferenceKey = Qt::CTRL | Qt::Key_O;
constexpr QKeyCombination CopyFrameKey = Qt::CTRL | Qt::SHIFT | Qt::Key_C;
constexpr QKeyCombination SaveFrameKey = Qt::CTRL | Qt::Key_S;
constexpr QKeyCombination SavePictureKey = Qt::CTRL | Qt::SHIFT | Qt::Key_S;
constexpr QKeyCombination WindowKeys[] = {LoadReferenceKey, CopyFrameKey, SaveFrameKey, SavePictureKey};

QString AverageEntry(int frames)
{
    return frames ? QString("%1 frames").arg(frames) : QString("Off");
}

// No control of the window takes a Ctrl key, so those act anywhere in it;
// the single keys act only while the chart has the focus, so the sliders,
// lists, buttons and edits keep theirs.
void GiveShortcut(FrameChart *chart, QAction *action)
{
    const bool anywhere = !action->shortcut().isEmpty() && (action->shortcut()[0].keyboardModifiers() & Qt::ControlModifier);
    action->setShortcutContext(anywhere ? Qt::WindowShortcut : Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    chart->addAction(action);
}

// The range moved into [lower, upper] and no smaller than nearest, about
// its middle; no larger than the whole.
QCPRange HeldInside(const QCPRange &wanted, double lower, double upper, double nearest)
{
    const double size = qBound(nearest, wanted.size(), upper - lower);
    const double start = qBound(lower, wanted.center() - size / 2, upper - size);
    return QCPRange(start, start + size);
}

void HoldAxis(QCPAxis *axis, double upper, double nearest)
{
    QObject::connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), axis, [axis, upper, nearest](const QCPRange &range) {
        const QCPRange held = HeldInside(range, 0, upper, nearest);
        if (held != range)
            axis->setRange(held);
    });
}

// Makes the tools when the chart is first used, gives them that first
// event, and goes. Until then the keys that act anywhere are its own: the
// other tools' entries, made with it, and stand-ins for the chart's, which
// make the tools and trigger their entry.
class FrameToolsOffer : public QObject
{
public:
    static constexpr char Name[] = "frameToolsOffer";

    FrameToolsOffer(FrameChart *chart, const MakeOtherEntries &makeOthers)
        : QObject(chart), m_chart(chart), m_others(makeOthers ? makeOthers(chart) : QList<QAction *>())
    {
        setObjectName(Name);
        chart->installEventFilter(this);
        for (QAction *action : m_others)
            GiveShortcut(chart, action);
        for (QKeyCombination key : WindowKeys) {
            auto *standIn = new QShortcut(key, chart, nullptr, nullptr, Qt::WindowShortcut);
            connect(standIn, &QShortcut::activated, chart, [chart, key] { FrameToolsOf(chart)->TriggerEntry(key); });
            m_standIns << standIn;
        }
    }

    // Without a meta-object of its own, it is found by its name.
    static FrameToolsOffer *Of(FrameChart *chart)
    {
        return static_cast<FrameToolsOffer *>(chart->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly));
    }

    const QList<QAction *> &Others() const { return m_others; }

    // The tools' entries take the keys over: two holders of one key would
    // make it ambiguous, and neither would act. This may run inside a
    // stand-in's signal, so they go later, their keys at once.
    void LeaveKeys()
    {
        for (QShortcut *standIn : m_standIns) {
            standIn->setKey(QKeySequence());
            standIn->deleteLater();
        }
        m_standIns.clear();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseButtonPress:
        case QEvent::ContextMenu:
        case QEvent::Wheel:
            return FrameToolsOf(m_chart)->eventFilter(watched, event);
        default:
            return false;
        }
    }

private:
    FrameChart *m_chart;
    QList<QAction *> m_others;
    QList<QShortcut *> m_standIns;
};

} // namespace

void OfferFrameTools(FrameChart *chart, const MakeOtherEntries &makeOthers)
{
    new FrameToolsOffer(chart, makeOthers);
}

FrameTools *FrameToolsOf(FrameChart *chart)
{
    if (auto *tools = chart->findChild<FrameTools *>(QString(), Qt::FindDirectChildrenOnly))
        return tools;
    auto *tools = new FrameTools(chart);
    if (FrameToolsOffer *offer = FrameToolsOffer::Of(chart)) {
        chart->removeEventFilter(offer);
        offer->LeaveKeys();
        if (!offer->Others().isEmpty())
            tools->AddActions(offer->Others());
        offer->deleteLater();
    }
    return tools;
}

FrameTools::FrameTools(FrameChart *chart)
    : QObject(chart), m_chart(chart), m_shown(std::make_unique<ShownFrame>(*chart->Series())), m_menu(new QMenu(chart)),
      m_darkWatch(new QTimer(this))
{
    m_darkWatch->setInterval(DarkWatchMs);
    connect(m_darkWatch, &QTimer::timeout, this, [this] {
        if (!m_shown->TakingDark())
            m_darkWatch->stop();
        FrameChanged();
    });
    // A click gives the chart the focus for the shortcuts; the Tab key
    // still passes it by, so the window's tab order stays.
    chart->setFocusPolicy(Qt::ClickFocus);
    chart->setMouseTracking(true);
    chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    HoldAxis(chart->xAxis, ViewPixels, NearestPixels);
    HoldAxis(chart->yAxis, ViewCounts, NearestCounts);
    SetUpLayers();
    BuildMenu();
    m_shown->Changed = [this] { FrameChanged(); };
    chart->installEventFilter(this);
    FrameChanged();
}

FrameTools::~FrameTools() = default;

void FrameTools::AddActions(const QList<QAction *> &actions)
{
    m_menu->addSeparator();
    for (QAction *action : actions) {
        m_menu->addAction(action);
        GiveShortcut(m_chart, action);
    }
}

void FrameTools::TriggerEntry(const QKeySequence &key)
{
    for (QAction *action : m_chart->actions())
        if (action->shortcut() == key && action->isEnabled())
            action->trigger();
}

void FrameTools::BuildMenu()
{
    m_statistics = AddCheckEntry(m_menu, "Statistics", Qt::Key_S, &FrameTools::ToggleStatistics);
    m_freeze = AddCheckEntry(m_menu, "Freeze", Qt::Key_Space, &FrameTools::ToggleFreeze);
    AddEntry(m_menu, "Reset view", Qt::Key_Home, &FrameTools::ResetView);
    m_menu->addSeparator();

    QMenu *average = m_menu->addMenu("Average");
    auto *lengths = new QActionGroup(average);
    for (int frames : AverageLengths) {
        QAction *entry = average->addAction(AverageEntry(frames));
        entry->setCheckable(true);
        entry->setChecked(frames == 0);
        lengths->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, frames] { m_shown->SetAverageLength(frames); });
        m_averages << entry;
    }
    AddEntry(m_menu, "Take dark frame", Qt::Key_D, &FrameTools::TakeDark);
    m_subtractDark = AddCheckEntry(m_menu, "Subtract dark", Qt::SHIFT | Qt::Key_D, &FrameTools::ToggleSubtractDark);
    m_clearDark = AddEntry(m_menu, "Clear dark", {}, &FrameTools::ClearDark);
    AddFlatEntries();
    m_menu->addSeparator();

    AddEntry(m_menu, "Hold as reference", Qt::Key_R, &FrameTools::HoldReference);
    m_clearReference = AddEntry(m_menu, "Clear reference", Qt::SHIFT | Qt::Key_R, &FrameTools::ClearReference);
    AddEntry(m_menu, "Load reference…", LoadReferenceKey, &FrameTools::ChooseReferenceFile);
    m_menu->addSeparator();

    AddEntry(m_menu, "Copy frame", CopyFrameKey, &FrameTools::CopyFrame);
    AddEntry(m_menu, "Save frame…", SaveFrameKey, &FrameTools::ChooseFrameFile);
    AddEntry(m_menu, "Save picture…", SavePictureKey, &FrameTools::ChoosePictureFile);
}

QAction *FrameTools::AddEntry(QMenu *menu, const QString &text, const QKeySequence &key, void (FrameTools::*handler)())
{
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    GiveShortcut(m_chart, action);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

QAction *FrameTools::AddCheckEntry(QMenu *menu, const QString &text, const QKeySequence &key, void (FrameTools::*handler)(bool))
{
    QAction *action = menu->addAction(text);
    action->setCheckable(true);
    action->setShortcut(key);
    GiveShortcut(m_chart, action);
    connect(action, &QAction::toggled, this, handler);
    return action;
}

void FrameTools::ShowMenu(const QPoint &globalPos)
{
    UpdateEntries();
    m_menu->popup(globalPos);
}

void FrameTools::UpdateEntries()
{
    const QSignalBlocker quiet(m_subtractDark);
    m_subtractDark->setEnabled(m_shown->HasDark());
    m_subtractDark->setChecked(m_shown->SubtractingDark());
    m_clearDark->setEnabled(m_shown->HasDark() || m_shown->TakingDark());
    UpdateFlatEntries();
    m_clearReference->setEnabled(m_reference->visible());
    for (int i = 0; i < m_averages.size(); ++i)
        m_averages[i]->setChecked(AverageLengths[i] == m_shown->AverageLength());
}

// What follows the mouse and what changes with each frame, the readout
// and the figures and notes, share one layer over the frame's line: a
// mouse move or a new frame repaints the plot's area alone, and the paint
// draws the layer's few items over the line. The reference, under the
// line, changes only when the user asks: it is drawn with the chart's axes
// and grid.
void FrameTools::SetUpLayers()
{
    m_chart->addLayer("reference", m_chart->layer("frame"), QCustomPlot::limBelow);
    m_referenceLayer = m_chart->layer("reference");
    m_toolsLayer = m_chart->AddPlotLayer("tools");

    m_reference = m_chart->addGraph(m_chart->xAxis, m_chart->yAxis);
    m_reference->setLayer(m_referenceLayer);
    m_reference->setPen(QPen(QColor(230, 110, 0), 1, Qt::DashLine));
    m_reference->setVisible(false);

    m_figures = AddCornerBox(Qt::AlignRight | Qt::AlignTop);
    m_figures->setPen(QPen(Qt::gray));
    m_notice = AddCornerBox(Qt::AlignLeft | Qt::AlignTop);
    m_notice->setColor(QColor(180, 0, 0));
    m_legend = AddCornerBox(Qt::AlignLeft | Qt::AlignBottom);
    m_legend->setColor(m_reference->pen().color().darker(130));

    m_marker = new QCPItemTracer(m_chart);
    m_marker->setLayer(m_toolsLayer);
    m_marker->setStyle(QCPItemTracer::tsCircle);
    m_marker->setSize(8);
    m_marker->setPen(QPen(QColor(200, 0, 0), 2));
    m_marker->position->setAxes(m_chart->xAxis, m_chart->yAxis);
    m_marker->setVisible(false);

    m_readout = new TextBox(m_chart);
    m_readout->setLayer(m_toolsLayer);
    // Placed in pixels from the marker, and so moving with it.
    m_readout->position->setParentAnchor(m_marker->position);
    m_readout->setPadding(QMargins(4, 2, 4, 2));
    m_readout->setBrush(QColor(255, 255, 255, 230));
    m_readout->setPen(QPen(QColor(200, 0, 0)));
    m_readout->setVisible(false);

    // Sets up the new layers' buffers.
    m_chart->replot();
}

// A box of text in a corner of the plot, on the tools' layer, hidden.
QCPItemText *FrameTools::AddCornerBox(Qt::Alignment corner)
{
    auto *box = new TextBox(m_chart);
    box->setLayer(m_toolsLayer);
    box->position->setType(QCPItemPosition::ptAxisRectRatio);
    box->position->setAxisRect(m_chart->axisRect());
    box->position->setCoords(corner & Qt::AlignRight ? 0.99 : 0.01, corner & Qt::AlignBottom ? 0.98 : 0.02);
    box->setPositionAlignment(corner);
    box->setTextAlignment(Qt::AlignLeft);
    box->setPadding(QMargins(4, 2, 4, 2));
    box->setBrush(QColor(255, 255, 255, 210));
    box->setVisible(false);
    return box;
}

bool FrameTools::eventFilter(QObject *watched, QEvent *event)
{
    // The plot takes its layers and items with it before the widget goes,
    // and the widget may still be sent events meanwhile.
    if (watched != m_chart || !m_toolsLayer)
        return false;
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto *request = static_cast<QContextMenuEvent *>(event);
        // The Menu key opens it at the readout, or in the middle.
        QPoint at = request->globalPos();
        if (request->reason() != QContextMenuEvent::Mouse) {
            const QPoint middle = m_chart->axisRect()->rect().center();
            at = m_chart->mapToGlobal(m_readoutPixel < 0 ? middle
                                                         : QPoint(int(m_chart->xAxis->coordToPixel(m_readoutPixel)), middle.y()));
        }
        ShowMenu(at);
        return true;
    }
    case QEvent::MouseMove: {
        const int pixel = PixelAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (pixel < 0)
            HideReadout();
        else
            ShowReadout(pixel);
        return false;
    }
    case QEvent::Leave:
        HideReadout();
        return false;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Left && key != Qt::Key_Right)
            return false;
        const int step = key == Qt::Key_Left ? -1 : 1;
        ShowReadout(m_readoutPixel < 0 ? LinePixels / 2 : qBound(0, m_readoutPixel + step, LinePixels - 1));
        return true;
    }
    default:
        return false;
    }
}

int FrameTools::PixelAt(const QPoint &position) const
{
    if (!m_chart->axisRect()->rect().contains(position))
        return -1;
    const int pixel = qRound(m_chart->xAxis->pixelToCoord(position.x()));
    return pixel >= 0 && pixel < LinePixels ? pixel : -1;
}

void FrameTools::ShowReadout(int pixel)
{
    if (pixel == m_readoutPixel)
        return;
    m_readoutPixel = pixel;
    PlaceReadout();
    m_chart->RedrawLayer(m_toolsLayer);
}

void FrameTools::HideReadout()
{
    if (m_readoutPixel < 0)
        return;
    m_readoutPixel = -1;
    PlaceReadout();
    m_chart->RedrawLayer(m_toolsLayer);
}

// True when the readout is showing.
bool FrameTools::PlaceReadout()
{
    // The chart's flat start line is no frame to read.
    const bool shown = m_readoutPixel >= 0 && m_shown->HasFrame();
    m_marker->setVisible(shown);
    m_readout->setVisible(shown);
    if (!shown)
        return false;
    const double value = m_shown->Values()[m_readoutPixel];
    m_marker->position->setCoords(m_readoutPixel, value);
    QString text = ReadoutText(m_readoutPixel, value, m_shown->AveragedOver(), m_shown->DarkSubtracted(),
                               m_shown->FlatFielded());
    if (m_reference->visible())
        text += '\n' + ReferenceReadoutText(value, m_referenceValues[m_readoutPixel], WholeCounts());
    m_readout->setText(text);
    // Beside the marker, towards the middle, above it unless it is high.
    const bool leftHalf = m_readoutPixel < LinePixels / 2;
    const bool high = value > ViewCounts * 0.8;
    m_readout->position->setCoords(leftHalf ? 8 : -8, high ? 8 : -8);
    m_readout->setPositionAlignment((leftHalf ? Qt::AlignLeft : Qt::AlignRight) | (high ? Qt::AlignTop : Qt::AlignBottom));
    return true;
}

// A layer with nothing on it, before and after, is not drawn again.
void FrameTools::FrameChanged()
{
    const bool wasShowing = m_readout->visible() || m_figures->visible() || m_notice->visible() || m_legend->visible();
    const bool showing = PlaceReadout() | WriteNotes();
    if (wasShowing || showing)
        m_chart->RedrawLayer(m_toolsLayer);
    UpdateEntries();
}

// True when a figure or a note is showing.
bool FrameTools::WriteNotes()
{
    m_figures->setVisible(m_statistics->isChecked());
    if (m_statistics->isChecked()) {
        m_figures->setText(FiguresText(FiguresOf(m_shown->Values(), m_shown->Raw()), WholeCounts()));
    }
    QStringList notes;
    if (m_shown->Frozen())
        notes << "Frozen: Space goes live";
    if (m_shown->TakingDark()) {
        notes << QString("dark frame: %1 of %2").arg(m_shown->DarkFramesTaken()).arg(m_shown->DarkFramesWanted());
        m_darkSilence.LineCame(ReaderTaps.LastHandoverMicros());
        if (!ReaderTaps.ReaderRunning())
            notes << "no frames come: the camera is stopped";
        else if (const QString quiet = m_darkSilence.Text(MonotonicMicros()); !quiet.isEmpty())
            notes << quiet + ": is the camera started?";
    }
    if (m_shown->HasDark() && m_shown->DarkOfOtherSettings())
        notes << "Dark frame taken at other settings";
    AddFlatNotes(notes);
    if (m_reference->visible() && m_referenceDark && *m_referenceDark != m_shown->DarkSubtracted())
        notes << (*m_referenceDark ? "reference dark subtracted, the line not" : "reference not dark subtracted, the line is");
    m_notice->setText(notes.join('\n'));
    m_notice->setVisible(!notes.isEmpty());
    m_legend->setVisible(m_reference->visible());
    return m_figures->visible() || m_notice->visible() || m_legend->visible();
}

// The values are one frame's counts, not means.
bool FrameTools::WholeCounts() const
{
    return m_shown->AveragedOver() == 0 && !m_shown->DarkSubtracted();
}

void FrameTools::ToggleStatistics(bool)
{
    FrameChanged();
}

void FrameTools::ToggleFreeze(bool on)
{
    m_shown->SetFrozen(on);
}

// By the user only: nothing else changes the view.
void FrameTools::ResetView()
{
    m_chart->xAxis->setRange(0, ViewPixels);
    m_chart->yAxis->setRange(0, ViewCounts);
    m_chart->replot();
}

void FrameTools::TakeDark()
{
    m_darkSilence = {};
    m_darkSilence.Expect(true, MonotonicMicros(), uint64_t(SeenCamera.Current.IntegrationTime.value_or(0)) * MostPacketLines);
    m_shown->TakeDark();
    m_darkWatch->start();
}

void FrameTools::ToggleSubtractDark(bool on)
{
    m_shown->SetSubtractDark(on);
}

void FrameTools::ClearDark()
{
    m_shown->ClearDark();
}

void FrameTools::HoldReference()
{
    if (RefusedWithoutFrame("hold as a reference"))
        return;
    QStringList made{m_shown->AveragedOver() > 0 ? QString("average of %1").arg(m_shown->AveragedOver()) : QString("one frame")};
    if (m_shown->DarkSubtracted())
        made << "dark subtracted";
    made << m_shown->Taken().toString("HH:mm:ss");
    ShowReference(m_shown->Values(), m_shown->DarkSubtracted(), "reference: " + made.join(", "));
}

void FrameTools::ClearReference()
{
    m_reference->data()->clear();
    m_reference->setVisible(false);
    m_chart->replot();
    FrameChanged();
}

void FrameTools::ShowReference(const LineValues &values, std::optional<bool> darkSubtracted, const QString &legend)
{
    m_referenceValues = values;
    m_referenceDark = darkSubtracted;
    m_legend->setText(legend);
    QList<double> pixels;
    for (int i = 0; i < LinePixels; ++i)
        pixels << i;
    m_reference->setData(pixels, QList<double>(values.begin(), values.end()), true);
    m_reference->setVisible(true);
    m_chart->replot();
    FrameChanged();
}

void FrameTools::CopyFrame()
{
    if (RefusedWithoutFrame("copy"))
        return;
    QApplication::clipboard()->setText(FrameClipboardText(m_shown->Values()));
}

// The frame is taken as it is when chosen: the chart may move on while
// the file dialog is open.
void FrameTools::ChooseFrameFile()
{
    if (RefusedWithoutFrame("save"))
        return;
    const FrameFacts facts = Facts();
    const QByteArray csv = FrameCsv(facts, m_shown->Values());
    const QString name = SuggestedFrameName(facts.settings.Camera.Serial, facts.taken);
    const QString path = ChooseFileToSave(m_chart->window(), "Save frame", "CSV files (*.csv)", name);
    if (!path.isEmpty())
        WriteFrame(path, csv);
}

void FrameTools::SaveFrameTo(const QString &path)
{
    if (!RefusedWithoutFrame("save"))
        WriteFrame(path, FrameCsv(Facts(), m_shown->Values()));
}

void FrameTools::WriteFrame(const QString &path, const QByteArray &csv)
{
    ShowFailure(SaveBytesFile(WithSuffix(path, "csv"), csv));
}

// The picture too is taken when the entry is chosen.
void FrameTools::ChoosePictureFile()
{
    if (RefusedWithoutFrame("save"))
        return;
    const ChartPicture picture = Picture();
    const QString path = ChooseFileToSave(m_chart->window(), "Save picture",
                                          "PNG pictures (*.png);;PDF documents (*.pdf);;JPEG pictures (*.jpg *.jpeg)", QString());
    if (!path.isEmpty())
        WritePicture(path, picture);
}

void FrameTools::SavePictureTo(const QString &path)
{
    if (!RefusedWithoutFrame("save"))
        WritePicture(path, Picture());
}

// A name without a suffix is a PNG; one with a suffix of no picture format
// is refused before anything is written.
void FrameTools::WritePicture(const QString &path, const ChartPicture &picture)
{
    ShowFailure(SavePictureFile(WithSuffix(path, "png"), picture));
}

// The chart as it is drawn, the tools' layers with it, and what it shows.
ChartPicture FrameTools::Picture()
{
    ChartPicture picture = TakeChartPicture(*m_chart);
    const FrameFacts facts = Facts();
    picture.taken = facts.taken;
    picture.title = m_chart->Title();
    picture.settings = FrameFactLines(facts).join("; ");
    return picture;
}

void FrameTools::ChooseReferenceFile()
{
    const QString path = ChooseFileToOpen(m_chart->window(), "Load reference", "CSV files (*.csv);;All files (*)");
    if (!path.isEmpty())
        LoadReferenceFrom(path);
}

void FrameTools::LoadReferenceFrom(const QString &path)
{
    QString why;
    const std::optional<SavedFrame> saved = LoadFrameFile(path, why);
    if (!saved) {
        ShowWarning(why);
        return;
    }
    ShowReference(saved->values, saved->darkSubtracted, "reference: loaded from " + QFileInfo(path).fileName());
}

// The line on show when the tools came in has no time, and the chart's
// flat start line is no frame at all.
bool FrameTools::RefusedWithoutFrame(const QString &what)
{
    if (m_shown->HasFrame())
        return false;
    ShowWarning(QString("There is no frame to %1 yet: none has arrived from the camera.").arg(what));
    return true;
}

void FrameTools::ShowFailure(const QString &failure)
{
    if (!failure.isEmpty())
        ShowWarning(failure);
}

// A box of its own, never the status line, which is the camera's; open,
// not run, so that frames go on arriving behind it.
void FrameTools::ShowWarning(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), message, QMessageBox::Ok,
                                m_chart->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("frameToolsMessage");
    box->open();
}

FrameFacts FrameTools::Facts() const
{
    FrameFacts facts;
    facts.taken = m_shown->Taken();
    facts.settings = m_shown->Settings();
    facts.mode = ModeName(facts.settings.Mode);
    facts.averagedOver = m_shown->AveragedOver();
    facts.darkSubtracted = m_shown->DarkSubtracted();
    facts.darkOfOtherSettings = m_shown->DarkOfOtherSettings();
    facts.flatField = m_shown->FlatFielded();
    facts.flatOfOtherSettings = m_shown->FlatOfOtherSettings();
    facts.frameRate = m_shown->FrameRate();
    return facts;
}
