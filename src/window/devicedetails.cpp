#include "window/devicedetails.h"

#include "camera/camera.h"
#include "core/cameratext.h"

#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <array>
#include <utility>

Tfminfo *fminfo = nullptr;

namespace {

constexpr uint32_t Timeout = 1000;
// The result the Close button ends the showing with.
constexpr int CloseResult = 11;

} // namespace

QString VersionText(uint32_t version)
{
    const uint32_t word = version & 0xFFFFu;
    return QString::asprintf("V%u.%2.2u", word >> 8, word & 0xFFu);
}

Tfminfo::Tfminfo(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    FitCaptions();
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    connect(btn_close, &QPushButton::clicked, this, [this] { done(CloseResult); });
}

// The stored layout leaves the bold captions room for the default font.
// Where a larger font needs more, the value column and the dialog's right
// edge move right by what the widest caption lacks, and the Close button
// stays centred; a row grows to its text's height, its top where it was.
void Tfminfo::FitCaptions()
{
    const std::array<std::pair<QLabel *, QLabel *>, 9> rows{{{Label1, lb_vendor},
                                                             {Label2, lb_product},
                                                             {Label3, lb_serialno},
                                                             {Label7, lb_sensor},
                                                             {Label8, lb_pixel},
                                                             {Label9, lb_packetlength},
                                                             {Label10, lb_custom},
                                                             {Label4, lb_fwversion},
                                                             {Label11, lb_libversion}}};
    int lacking = 0;
    for (const auto &[caption, value] : rows)
        lacking = std::max(lacking, caption->sizeHint().width() - caption->width());
    for (const auto &[caption, value] : rows) {
        const int height = std::max({caption->height(), caption->sizeHint().height(), value->sizeHint().height()});
        caption->resize(caption->width() + lacking, height);
        value->setGeometry(value->x() + lacking, value->y(), value->width(), height);
    }
    btn_close->move(btn_close->x() + lacking / 2, btn_close->y());
    setFixedSize(width() + lacking, height());
}

void Tfminfo::FormCreate()
{
    DeviceCount = 0;
    DeviceIndex = -1;
}

void Tfminfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    CentreOverMainWindow();
    FormShow();
}

// Qt places a dialog by guessing the main window's frame, and where it has
// none (X without a window manager) the guess of 10 by 40 pixels puts the
// dialog off centre. The main window's frame is measured instead and taken
// to be ours too.
void Tfminfo::CentreOverMainWindow()
{
    const QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main)
        return;
    const QPoint frame = main->geometry().topLeft() - main->frameGeometry().topLeft();
    const QPoint centre = main->geometry().topLeft() + QPoint(main->width() / 2, main->height() / 2);
    QPoint client = centre - QPoint(width() / 2, height() / 2);
    if (const QScreen *screen = main->screen()) {
        // Kept on the screen, frame and all (sides and bottom as wide as the
        // left edge); where it cannot be, its top left stays on.
        const QRect room = screen->availableGeometry();
        client.setX(qMax(room.left() + frame.x(), qMin(client.x(), room.right() + 1 - width() - frame.x())));
        client.setY(qMax(room.top() + frame.y(), qMin(client.y(), room.bottom() + 1 - height() - frame.x())));
    }
    move(client - frame);
    // As Qt's own placing does: not a position of the user's, so the next
    // showing centres again.
    setAttribute(Qt::WA_Moved, false);
}

// The dialog ends with Close or its close box only; a dialog's Esc would end
// it too, with a result of its own. Filtered here rather than in reject(),
// which the close box also goes through.
void Tfminfo::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tfminfo::FormShow()
{
    GetDeviceInfo();
}

void Tfminfo::ClearInfo()
{
    for (QLabel *value : {lb_vendor, lb_product, lb_serialno, lb_fwversion, lb_pixel, lb_sensor, lb_packetlength, lb_custom})
        value->setText("---");
}

void Tfminfo::GetDeviceInfo()
{
    int32_t packetLength = 0;
    uint32_t custom = 0;

    ClearInfo();
    if (DeviceCount <= 0)
        return;

    lb_vendor->setText(LibText(ls_getvendorname(DeviceIndex)));
    lb_product->setText(LibText(ls_getproductname(DeviceIndex)));
    lb_serialno->setText(LibText(ls_getserialnumber(DeviceIndex)));
    lb_fwversion->setText(VersionText(ls_getfwversion(DeviceIndex)));
    lb_pixel->setText(QString::number(ls_getpixelcount()));
    lb_sensor->setText(LibText(ls_getsensorname()));
    lb_packetlength->setText(ls_getpacketlength(&packetLength, Timeout) == 0 ? QString::number(packetLength) + " Bytes"
                                                                            : "???");
    lb_custom->setText(ls_customfirmware(&custom, Timeout) == 0 ? QString::number(custom) : "???");
    lb_libversion->setText(VersionText(ls_libversion()));
}
