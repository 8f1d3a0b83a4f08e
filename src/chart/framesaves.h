// The chart's file work: the file dialogs, saving a frame or a picture of
// the chart, and reading a saved frame back as a reference. Each returns
// an empty string or the failure's text, as SaveWholeFile does; the tools
// show it.
#ifndef LINESCOPE_FRAMESAVES_H
#define LINESCOPE_FRAMESAVES_H

#include "chart/framestats.h"

#include <QByteArray>
#include <QDateTime>
#include <QPicture>
#include <QPixmap>
#include <QString>

#include <optional>

class QCustomPlot;
class QWidget;

// A save dialog that starts in the folder last used for the chart's files,
// with the name suggested; kinds as QFileDialog's filters, the first the
// default. A name typed without a suffix takes the chosen kind's. Returns
// the file chosen, empty when cancelled, and remembers its folder.
QString ChooseFileToSave(QWidget *parent, const QString &title, const QString &kinds, const QString &suggestedName);
QString ChooseFileToOpen(QWidget *parent, const QString &title, const QString &kinds);

// The folder the chart's file dialogs start in: the one last used, or the
// working folder before any. The other tools' dialogs start there too, and
// remember where they wrote.
QString LastChartFolder();
void RememberFolderOf(const QString &path);
// name in that folder: where a save dialog starts.
QString InLastFolder(const QString &name);

// The path with ".suffix" added when its name has no suffix of its own.
QString WithSuffix(const QString &path, const QString &suffix);

// "linescope-LC7406-10217-20260314-120304.csv"; "unknown" for a camera
// without a serial. Characters a file name should not hold become "_".
QString SuggestedFrameName(const QString &serial, const QDateTime &taken);

// The chart as drawn at one moment, in pixels and in vectors, so that it
// can be saved after a dialog while the chart has moved on.
struct ChartPicture
{
    QPixmap pixels;
    QPicture vectors;
    QDateTime taken;
    QString title;
    QString settings; // the frame's facts, "name: value; name: value"
};
ChartPicture TakeChartPicture(QCustomPlot &chart);

// Why a picture cannot be saved under this name; empty when it can. The
// suffix names the format: PNG, PDF or JPEG.
QString PictureNameRefusal(const QString &path);
// As its suffix names it, with the time and the settings in it: PNG and
// JPEG text keys, the PDF's document information and XMP.
QString SavePictureFile(const QString &path, const ChartPicture &picture);

// A frame or a calibration as the chart saves them, a few KB: read from a
// regular file only, refused past the size such a file can have.
std::optional<QByteArray> ReadSavedFile(const QString &path, const QString &kind, QString &why);

// The values of a frame saved by "Save frame…"; nullopt with why otherwise.
// darkSubtracted tells what the file says of it, when it says.
struct SavedFrame
{
    LineValues values{};
    std::optional<bool> darkSubtracted;
};
std::optional<SavedFrame> LoadFrameFile(const QString &path, QString &why);

#endif
