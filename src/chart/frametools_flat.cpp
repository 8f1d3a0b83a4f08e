// The flat field's part of the chart's tools: taking, applying, clearing,
// saving and loading the calibration, a dark and a flat frame together.
#include "chart/frametools.h"

#include "chart/framechart.h"
#include "chart/framefile.h"
#include "chart/framesaves.h"
#include "chart/shownframe.h"
#include "core/savefile.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

const FlatField *FlatFieldInUse(FrameChart *chart)
{
    auto *tools = chart->findChild<FrameTools *>(QString(), Qt::FindDirectChildrenOnly);
    return tools ? tools->Shown().FlatFieldInUse() : nullptr;
}

std::optional<CalibrationBeside> CalibrationForRecording(FrameChart *chart, const QString &recordingPath)
{
    auto *tools = chart->findChild<FrameTools *>(QString(), Qt::FindDirectChildrenOnly);
    if (!tools || !tools->Shown().FlatFieldInUse())
        return std::nullopt;
    const QFileInfo recording(recordingPath);
    return CalibrationBeside{recording.dir().filePath(recording.completeBaseName() + ".calibration.csv"),
                             CalibrationCsv(tools->Shown().Calibration())};
}

void FrameTools::AddFlatEntries()
{
    AddEntry(m_menu, "Take flat frame", Qt::Key_F, &FrameTools::TakeFlat);
    m_flatField = AddCheckEntry(m_menu, "Flat field", Qt::SHIFT | Qt::Key_F, &FrameTools::ToggleFlatField);
    m_clearFlat = AddEntry(m_menu, "Clear flat", {}, &FrameTools::ClearFlat);
    m_saveCalibration = AddEntry(m_menu, "Save calibration…", {}, &FrameTools::ChooseCalibrationFile);
    AddEntry(m_menu, "Load calibration…", {}, &FrameTools::ChooseCalibrationToLoad);
    // A dark frame taken later can also end here, as a flat already held is judged again over it.
    m_shown->FlatRefused = [this](const QString &why) { ShowWarning(why); };
}

void FrameTools::UpdateFlatEntries()
{
    // setChecked emits toggled when the tick changes; blocked, so that following the state is not
    // taken for the user's own toggle.
    const QSignalBlocker quiet(m_flatField);
    m_flatField->setEnabled(m_shown->HasFlat());
    m_flatField->setChecked(m_shown->FlatFielding());
    // Also enabled while a flat is being taken, as clearing cancels the taking.
    m_clearFlat->setEnabled(m_shown->HasFlat() || m_shown->TakingFlat());
    m_saveCalibration->setEnabled(m_shown->HasFlat());
}

void FrameTools::AddFlatNotes(QStringList &notes) const
{
    if (m_shown->TakingFlat())
        notes << "Taking a flat frame";
    if (m_shown->HasFlat() && m_shown->FlatOfOtherSettings())
        notes << "Flat frame taken at other settings";
}

void FrameTools::TakeFlat()
{
    // An empty answer means only that taking has begun; the flat is judged once its frames are in.
    if (const QString refused = m_shown->TakeFlat(); !refused.isEmpty())
        ShowWarning(refused);
}

void FrameTools::ToggleFlatField(bool on)
{
    m_shown->SetFlatField(on);
}

void FrameTools::ClearFlat()
{
    m_shown->ClearFlat();
}

bool FrameTools::RefusedWithoutFlat()
{
    if (m_shown->HasFlat())
        return false;
    ShowWarning("There is no flat frame to save yet: take one first.");
    return true;
}

// The calibration is the one of the moment the file is chosen: the dark
// and flat frames change only when the user asks.
void FrameTools::ChooseCalibrationFile()
{
    if (RefusedWithoutFlat())
        return;
    const QString path = ChooseFileToSave(m_chart->window(), "Save calibration", "CSV files (*.csv)", "calibration.csv");
    if (!path.isEmpty())
        SaveCalibrationTo(path);
}

void FrameTools::SaveCalibrationTo(const QString &path)
{
    if (RefusedWithoutFlat())
        return;
    if (const QString failure = SaveBytesFile(path, CalibrationCsv(m_shown->Calibration())); !failure.isEmpty())
        ShowWarning(failure);
}

void FrameTools::ChooseCalibrationToLoad()
{
    const QString path = ChooseFileToOpen(m_chart->window(), "Load calibration", "CSV files (*.csv);;All files (*)");
    if (!path.isEmpty())
        LoadCalibrationFrom(path);
}

void FrameTools::LoadCalibrationFrom(const QString &path)
{
    QString why;
    const std::optional<QByteArray> bytes = ReadSavedFile(path, "a saved calibration", why);
    std::optional<CalibrationFacts> calibration;
    // Parsed only if the file was read, so why keeps the reason of the step that failed.
    if (bytes)
        calibration = ReadCalibrationCsv(*bytes, why);
    if (!calibration) {
        ShowWarning(QString("Could not load \"%1\" as a calibration: %2").arg(QFileInfo(path).absoluteFilePath(), why));
        return;
    }
    // Replaces the dark as well as the flat, cancels any taking under way and turns the flat field
    // on, even if the calibration's exposure settings differ from the camera's.
    m_shown->UseCalibration(*calibration);
}
