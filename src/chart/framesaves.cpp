#include "chart/framesaves.h"

#include "chart/framefile.h"
#include "core/regularfile.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSettings>

#include <qcustomplot.h>

namespace {

// A saved frame is about 2 KB; anything far larger is no saved frame.
constexpr qint64 MaxReferenceBytes = 256 * 1024;
constexpr char FolderKey[] = "files/lastFolder";

// The chart's own settings file, apart from any window's.
std::unique_ptr<QSettings> ChartSettings()
{
    // A fresh object for each call: as a temporary it is destroyed at the end of the caller's
    // statement, which writes out a changed value.
    return std::make_unique<QSettings>(QCoreApplication::applicationName(), "chart");
}

QString SuffixOfKind(const QString &kind)
{
    // The first pattern of a filter decides: "JPEG pictures (*.jpg *.jpeg)" gives "jpg". "All
    // files (*)" has no match and gives an empty string.
    return QRegularExpression("\\*\\.(\\w+)").match(kind).captured(1);
}

enum class PictureFormat { Png, Pdf, Jpeg };

std::optional<PictureFormat> PictureFormatOf(const QString &path)
{
    // Only what follows the last dot counts, in any case: "run.2.PNG" is a PNG.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "png")
        return PictureFormat::Png;
    if (suffix == "pdf")
        return PictureFormat::Pdf;
    if (suffix == "jpg" || suffix == "jpeg")
        return PictureFormat::Jpeg;
    return std::nullopt;
}

// The facts a reader of the PDF finds under title, description (its
// subject), the program that made it and when.
QByteArray PdfXmp(const ChartPicture &picture)
{
    // The texts are escaped because a "<" or "&" in a title would break the XML. They go in
    // through one arg() call, so a "%2" inside a title stays as it is and is not filled in by the
    // next text.
    const QString xmp = QString("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                                "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                                "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                                "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
                                " xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
                                "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>"
                                "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%2</rdf:li></rdf:Alt></dc:description>"
                                "<xmp:CreatorTool>%3</xmp:CreatorTool>"
                                "<xmp:CreateDate>%4</xmp:CreateDate>"
                                "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
                            .arg(picture.title.toHtmlEscaped(), picture.settings.toHtmlEscaped(),
                                 QCoreApplication::applicationName().toHtmlEscaped(), TimeText(picture.taken));
    return xmp.toUtf8();
}

bool WritePdf(QIODevice &device, const ChartPicture &picture)
{
    QPdfWriter writer(&device);
    writer.setTitle(picture.title);
    writer.setCreator(QCoreApplication::applicationName());
    writer.setDocumentXmpMetadata(PdfXmp(picture));
    writer.setResolution(72); // a pixel of the chart is a point of the page
    writer.setPageMargins(QMarginsF());
    // The size is in device-independent pixels, the units the vectors were drawn in: a pixmap 1600
    // pixels wide at a ratio of 2 makes a page 800 points wide. ExactMatch keeps that size from
    // being swapped for a standard paper size close to it.
    writer.setPageSize(QPageSize(picture.pixels.deviceIndependentSize(), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.drawPicture(0, 0, picture.vectors);
    return painter.end();
}

bool WriteImage(QIODevice &device, const ChartPicture &picture, const char *format)
{
    QImage image = picture.pixels.toImage();
    image.setText("Title", picture.title);
    image.setText("Taken", TimeText(picture.taken));
    image.setText("Software", QCoreApplication::applicationName());
    image.setText("Description", picture.settings);
    // The format must be given, as a bare device has no file name to take it from.
    return QImageWriter(&device, format).write(image);
}

} // namespace

QString LastChartFolder()
{
    const QString folder = ChartSettings()->value(FolderKey).toString();
    // A remembered folder may have been deleted or unmounted since, so it is checked on each use.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::currentPath();
}

void RememberFolderOf(const QString &path)
{
    ChartSettings()->setValue(FolderKey, QFileInfo(path).absolutePath());
}

QString InLastFolder(const QString &name)
{
    return QDir(LastChartFolder()).filePath(name);
}

QString ChooseFileToSave(QWidget *parent, const QString &title, const QString &kinds, const QString &suggestedName)
{
    QFileDialog dialog(parent, title, InLastFolder(suggestedName), kinds);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto takeSuffix = [&dialog](const QString &kind) { dialog.setDefaultSuffix(SuffixOfKind(kind)); };
    takeSuffix(kinds.section(";;", 0, 0));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, takeSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().first();
    RememberFolderOf(path);
    return path;
}

QString ChooseFileToOpen(QWidget *parent, const QString &title, const QString &kinds)
{
    const QString path =
        QFileDialog::getOpenFileName(parent, title, LastChartFolder(), kinds, nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        RememberFolderOf(path);
    return path;
}

QString WithSuffix(const QString &path, const QString &suffix)
{
    // Any suffix counts, known or not: "dark" becomes "dark.csv", but "dark.1" stays.
    return QFileInfo(path).suffix().isEmpty() ? path + '.' + suffix : path;
}

QString SuggestedFrameName(const QString &serial, const QDateTime &taken)
{
    QString camera = serial.isEmpty() ? QString("unknown") : serial;
    // A serial "A/7 b" becomes "A_7_b", so a slash cannot turn part of the name into a folder.
    camera.replace(QRegularExpression("[^A-Za-z0-9._-]"), "_");
    return QString("linescope-%1-%2.csv").arg(camera, taken.toString("yyyyMMdd-HHmmss"));
}

// The plot's pixels as the screen shows them, and its vectors for a PDF,
// the tools' layers with them.
ChartPicture TakeChartPicture(QCustomPlot &chart)
{
    // Only pixels and vectors are filled here; time, title and settings are left to the caller.
    ChartPicture picture;
    picture.pixels = chart.toPixmap(chart.width(), chart.height());
    QCPPainter painter;
    painter.begin(&picture.vectors);
    painter.setMode(QCPPainter::pmVectorized);
    // Adds to the mode set before, not replacing it. Without it, axis labels could be drawn from
    // cached pixmaps and land in the PDF as pixels.
    painter.setMode(QCPPainter::pmNoCaching);
    chart.toPainter(&painter, chart.width(), chart.height());
    // Ends the recording, which must be complete before the picture is handed on and played back.
    painter.end();
    return picture;
}

QString PictureNameRefusal(const QString &path)
{
    if (PictureFormatOf(path))
        return QString();
    return QString("Could not save \"%1\": a picture is saved as PNG (.png), PDF (.pdf) or JPEG (.jpg, .jpeg), and "
                   "\".%2\" names none of them.")
        .arg(QFileInfo(path).absoluteFilePath(), QFileInfo(path).suffix());
}

// Every format goes through the checked save, since the plot's own savePng
// and savePdf report success on a full disk and leave a broken file.
QString SavePictureFile(const QString &path, const ChartPicture &picture)
{
    const std::optional<PictureFormat> format = PictureFormatOf(path);
    // Checked before SaveWholeFile is called, so a refused name never reaches the disk.
    if (!format)
        return PictureNameRefusal(path);
    return SaveWholeFile(path, [&picture, format](QIODevice &device) {
        switch (*format) {
        case PictureFormat::Pdf:
            return WritePdf(device, picture);
        case PictureFormat::Jpeg:
            return WriteImage(device, picture, "JPEG");
        case PictureFormat::Png:
            break;
        }
        return WriteImage(device, picture, "PNG");
    });
}

std::optional<QByteArray> ReadSavedFile(const QString &path, const QString &kind, QString &why)
{
    // One byte past the cap tells a larger file from one just at it.
    std::optional<QByteArray> bytes = ReadRegularFile(path, MaxReferenceBytes + 1, why);
    // The cap is 262144 bytes: a file of just that size passes, and 262145 bytes read mean
    // refusal.
    if (bytes && bytes->size() > MaxReferenceBytes) {
        why = "it is far larger than " + kind;
        return std::nullopt;
    }
    return bytes;
}

std::optional<SavedFrame> LoadFrameFile(const QString &path, QString &why)
{
    QString reason;
    // Reading and parsing share one reason, filled by whichever fails. The caller's why is set
    // only on failure.
    const std::optional<QByteArray> bytes = ReadSavedFile(path, "a saved frame", reason);
    std::optional<LineValues> values;
    if (bytes)
        values = ReadFrameCsv(*bytes, reason);
    if (!values) {
        why = QString("Could not load \"%1\" as a reference: %2").arg(QFileInfo(path).absoluteFilePath(), reason);
        return std::nullopt;
    }
    // Values exist only if bytes did, so both can be dereferenced here.
    return SavedFrame{*values, DarkSubtractedIn(*bytes)};
}
