// The chart's tools for a closer look at a frame: a readout under the
// mouse, the frame's figures, zoom, freeze, an average, a dark frame, a
// flat field, a reference line, and copying or saving what is shown. All
// are reached through the chart's context menu and the shortcuts it shows:
// the Ctrl keys anywhere in the window, the single keys while the chart has
// the focus.
#ifndef LINESCOPE_FRAMETOOLS_H
#define LINESCOPE_FRAMETOOLS_H

#include "chart/framestats.h"
#include "core/linesilence.h"

#include <qcustomplot.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FrameChart;
class ShownFrame;
struct FlatField;
struct ChartPicture;
struct FrameFacts;
class QAction;
class QMenu;
class QPoint;
class QTimer;

// Makes the menu entries of tools that are not the chart's own (the scan
// window, recording), owned by parent; they follow the chart's entries.
using MakeOtherEntries = std::function<QList<QAction *>(QObject *parent)>;

// Called once, when the window is made: the chart's tools are made only
// when the chart is first used (the mouse over it, a click, the menu, a
// Ctrl key of its entries). The other tools' entries are made at once, so
// that their Ctrl keys act from the start; they join the menu with the
// tools.
void OfferFrameTools(FrameChart *chart, const MakeOtherEntries &makeOthers = {});
// The chart's tools, made now if they were not yet.
class FrameTools;
FrameTools *FrameToolsOf(FrameChart *chart);
// The dark and gains the chart's flat field applies, for a tool that
// corrects lines of its own (ApplyFlatField); null while it is off or the
// tools have not been made. GUI thread; ask again at each use, as the user
// may turn it off or take another flat at any time.
const FlatField *FlatFieldInUse(FrameChart *chart);
// The calibration in use, as a recording into recordingPath writes it
// beside itself, name.calibration.csv, so that its lines can be corrected
// later; none while the flat field is off. Taken when asked: the
// recording's writer makes it with the recording's own files at the start.
struct CalibrationBeside
{
    QString path;
    QByteArray csv;
};
std::optional<CalibrationBeside> CalibrationForRecording(FrameChart *chart, const QString &recordingPath);

class FrameTools : public QObject
{
    Q_OBJECT

public:
    explicit FrameTools(FrameChart *chart);
    ~FrameTools() override;

    // Appends a separator and these entries to the menu; their shortcuts
    // follow the menu's own rule: Ctrl keys anywhere in the window, single
    // keys only while the chart has the focus.
    void AddActions(const QList<QAction *> &actions);
    // Triggers the entry of this key, as the key would.
    void TriggerEntry(const QKeySequence &key);

    QMenu *Menu() const { return m_menu; }
    ShownFrame &Shown() { return *m_shown; }

    // What the menu's entries do once a file has been chosen. Each tells
    // of a refusal or a failure in a message box of its own.
    void SaveFrameTo(const QString &path);
    void SavePictureTo(const QString &path);
    void LoadReferenceFrom(const QString &path);
    void SaveCalibrationTo(const QString &path);
    void LoadCalibrationFrom(const QString &path);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenu();
    QAction *AddEntry(QMenu *menu, const QString &text, const QKeySequence &key, void (FrameTools::*handler)());
    QAction *AddCheckEntry(QMenu *menu, const QString &text, const QKeySequence &key, void (FrameTools::*handler)(bool));
    void ShowMenu(const QPoint &globalPos);
    void UpdateEntries();

    void SetUpLayers();
    QCPItemText *AddCornerBox(Qt::Alignment corner);

    void ShowReadout(int pixel);
    void HideReadout();
    bool PlaceReadout();
    int PixelAt(const QPoint &position) const;

    void FrameChanged();
    bool WriteNotes();
    bool WholeCounts() const;

    void ToggleStatistics(bool on);
    void ToggleFreeze(bool on);
    void ResetView();
    void TakeDark();
    void ToggleSubtractDark(bool on);
    void ClearDark();
    // The flat field's entries, notes and handlers: frametools_flat.cpp.
    void AddFlatEntries();
    void UpdateFlatEntries();
    void AddFlatNotes(QStringList &notes) const;
    void TakeFlat();
    void ToggleFlatField(bool on);
    void ClearFlat();
    void ChooseCalibrationFile();
    void ChooseCalibrationToLoad();
    bool RefusedWithoutFlat();
    void HoldReference();
    void ClearReference();
    void ShowReference(const LineValues &values, std::optional<bool> darkSubtracted, const QString &legend);
    void CopyFrame();
    void ChooseFrameFile();
    void WriteFrame(const QString &path, const QByteArray &csv);
    void ChoosePictureFile();
    void WritePicture(const QString &path, const ChartPicture &picture);
    ChartPicture Picture();
    void ChooseReferenceFile();

    bool RefusedWithoutFrame(const QString &what);
    void ShowFailure(const QString &failure);
    void ShowWarning(const QString &message);
    FrameFacts Facts() const;

    FrameChart *m_chart;
    std::unique_ptr<ShownFrame> m_shown;
    QMenu *m_menu;
    QAction *m_statistics = nullptr;
    QAction *m_freeze = nullptr;
    QList<QAction *> m_averages;
    QAction *m_subtractDark = nullptr;
    QAction *m_clearDark = nullptr;
    QAction *m_flatField = nullptr;
    QAction *m_clearFlat = nullptr;
    QAction *m_saveCalibration = nullptr;
    QAction *m_clearReference = nullptr;

    QCPLayer *m_referenceLayer = nullptr;
    // Gone once the plot has taken its layers with it.
    QPointer<QCPLayer> m_toolsLayer;
    QCPGraph *m_reference = nullptr;
    QCPItemTracer *m_marker = nullptr;
    QCPItemText *m_readout = nullptr;
    QCPItemText *m_figures = nullptr;
    QCPItemText *m_notice = nullptr;
    QCPItemText *m_legend = nullptr;
    LineValues m_referenceValues{};
    // What the reference's values have been through, when known.
    std::optional<bool> m_referenceDark;
    int m_readoutPixel = -1;
    // While a dark frame is taken: frames that do not come, with the
    // camera open but not sending, are told as they are not.
    LineSilence m_darkSilence;
    QTimer *m_darkWatch;
};

#endif
