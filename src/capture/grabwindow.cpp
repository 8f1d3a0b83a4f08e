#include "capture/grabwindow.h"

#include "capture/imageaxesview.h"
#include "capture/tiffwriter.h"
#include "chart/framesaves.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds PollInterval{100};

// A grabbed image goes into the recording formats that hold images: as
// TIFF, the format in pages, or as PNG, the one in parts, here one part.
const RecordFormat *ImageFormatOf(const QString &path)
{
    const RecordFormat *format = FormatOfPath(path);
    return format && (format->inPages || format->inParts) ? format : nullptr;
}

// The image is taken by value so that the texts are set on a copy and the one shown stays as it
// was.
QString SavePng(const QString &path, QImage image, const RecordingMetadata &facts)
{
    for (const auto &[key, value] : facts)
        image.setText(key, value);
    return SaveWholeFile(path, [&image](QIODevice &file) { return QImageWriter(&file, "png").write(image); });
}

} // namespace

GrabWindow::GrabWindow(LineBuffer &buffer, QWidget *parent)
    : QWidget(parent, Qt::Window), m_buffer(buffer), m_lines(new QSpinBox), m_status(new QLabel),
      m_view(new ImageAxesView), m_save(new QPushButton("Save…"))
{
    setWindowTitle("Grab image");
    // Closing destroys the window along with its grab and timer, so a pointer kept elsewhere must
    // notice that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_lines->setRange(MinPageLines, MaxPageLines);
    m_lines->setValue(DefaultPageLines);
    m_lines->setSuffix(" lines");
    auto *again = new QPushButton("Grab again");
    auto *close = new QPushButton("Close");
    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel("The next"));
    controls->addWidget(m_lines);
    controls->addWidget(again);
    controls->addStretch();
    controls->addWidget(m_save);
    controls->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_status);
    layout->addWidget(m_view, 1);
    resize(420, 640);

    connect(again, &QPushButton::clicked, this, &GrabWindow::GrabAsked);
    connect(m_save, &QPushButton::clicked, this, &GrabWindow::SaveAs);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    m_poll.setInterval(PollInterval);
    connect(&m_poll, &QTimer::timeout, this, &GrabWindow::TakeLines);
    ShowStatus();
}

GrabWindow::~GrabWindow() = default;

void GrabWindow::Grab(const RecordingMetadata &facts)
{
    m_facts = facts;
    // Without this, the assignment below would build the new grab while the old one still existed,
    // and the buffer has a single slot for grabs.
    m_grab.reset();
    m_grab = std::make_unique<LineGrab>(m_buffer, m_lines->value());
    m_view->SetImage({});
    m_poll.start();
    ShowStatus();
}

int GrabWindow::Lines() const
{
    return m_lines->value();
}

QImage GrabWindow::Image() const
{
    return m_grab ? m_grab->Image() : QImage();
}

void GrabWindow::TakeLines()
{
    // The timer is started only by Grab, once m_grab is set, so it needs no null check here.
    if (!m_grab->Take()) {
        ShowStatus();
        return;
    }
    // Stopped before the signal, so that a slot that calls Grab again keeps its newly started
    // timer.
    m_poll.stop();
    m_view->SetImage(m_grab->Image());
    ShowStatus();
    emit Grabbed();
}

QString GrabWindow::StatusText() const
{
    return m_status->text();
}

void GrabWindow::ShowStatus()
{
    m_save->setEnabled(m_grab && m_grab->Full());
    if (!m_grab)
        m_status->setText("No image");
    else if (m_grab->Full())
        m_status->setText(GroupedCount(m_grab->Lines()) + " lines");
    else
        m_status->setText("Waiting for lines: " + GroupedCount(m_grab->Taken()) + " of " + GroupedCount(m_grab->Lines())
                          + " have come");
}

QString GrabWindow::SaveImage(const QString &path) const
{
    const QImage image = Image();
    const RecordFormat *format = ImageFormatOf(path);
    return format && format->inParts ? SavePng(path, image, m_facts) : SaveTiffImage(path, image, m_facts);
}

void GrabWindow::SaveAs()
{
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, "Save image", InLastFolder("image.tiff"),
                                                      "TIFF image (*.tiff);;PNG image (*.png)", &filter);
    if (path.isEmpty())
        return;
    RememberFolderOf(path);
    const QString chosen = ImageFormatOf(path) ? path : path + (filter.contains("png") ? ".png" : ".tiff");
    if (const QString failed = SaveImage(chosen); !failed.isEmpty())
        QMessageBox::warning(this, "Save image", failed);
}
