#include "window/unitmain.h"

#include "capture/capturetools.h"
#include "chart/framechart.h"
#include "chart/frametools.h"
#include "camera/camera.h"
#include "core/seencamera.h"
#include "core/cameratext.h"
#include "core/linefacts.h"
#include "measure/measuretools.h"
#include "widgets/anchors.h"
#include "window/devicedetails.h"

#include <algorithm>

TForm1 *Form1 = nullptr;
uint8_t FramesPerPacket = 1;
uint32_t LibBufferSize = LibraryPipeBytes;
int32_t PacketLength = FrameLength;
TThCamReader *Reader = nullptr;

namespace {

// The modes' names as the stored layout's mode list gives them.
QStringList ModeNames(const QComboBox *modes)
{
    QStringList names;
    for (int i = 0; i < modes->count(); ++i)
        names << modes->itemText(i);
    return names;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);
    Chart1LineSeries1 = Chart1->Series();
    SetModeNames(ModeNames(cb_mode));

    // What the stored layout cannot say: the window's place on the screen
    // (uic keeps only its size), the status panels, the Info button
    // anchored to the right edge, the spinner's edit.
    move(242, 134);
    StatusBar1->AddPanel(350, QFrame::Sunken, QString());
    StatusBar1->AddPanel(150, QFrame::Raised, "FPS: 0");
    StatusBar1->AddPanel(50, QFrame::Sunken, "MEM: 0", true);
    AnchorRight(btn_info, 11);
    ud_numframes->SetAssociate(ed_numframes);
    // After the spinner has taken the typed count. Tied to the spinner, not
    // to the window: the edit also finishes while the window is destroyed.
    connect(ed_numframes, &QLineEdit::editingFinished, ud_numframes, [spinner = ud_numframes] { HoldFrameCount(spinner); });
    // The chart's own tools, made only when the chart is first used; the
    // capture's and the measures' entries, made now so that their Ctrl keys
    // act from the start, join the chart's menu. The capture tells when a
    // camera that should stream sends nothing: the caption of btn_start
    // stands for the run state.
    const CameraStreams streams = [this] {
        return Reader && SeenCamera.Current.Mode == FreeRunningMode && btn_start->text() == "Stop";
    };
    OfferFrameTools(Chart1, [this, streams](QObject *parent) {
        return MakeCaptureActions(this, Chart1, streams, parent) + MakeMeasureActions(this, Chart1, parent);
    });
}

void TForm1::FormCreate()
{
    setWindowTitle("Veltrix Line Camera 7406 (RPi) - Lazarus Example");
    FramesPerPacket = 1;
    LibBufferSize = LibraryPipeBytes;
    PacketLength = FramesPerPacket * FrameLength;
    ls_initialize(LibBufferSize, PacketLength);
    Reader = nullptr;
    InitChart();
}

void TForm1::ShowStatus(const QString &Text)
{
    StatusBar1->Panel(0)->setText(Text);
}

void TForm1::btn_enumClick()
{
    cb_devices->Clear();
    StopReader(ReaderEnd::CamerasListed);
    btn_open->setText("Open");

    const int32_t count = std::min(ls_enumdevices(), MaxListedCameras);
    if (count <= 0) {
        ShowStatus("No DEVICES FOUND");
        return;
    }
    ShowStatus(QString::number(count) + " DEVICE(S) FOUND");
    SeenCamera.Relisted();
    for (int32_t i = 0; i < count; ++i) {
        const QString product = LibText(ls_getproductname(i));
        const QString serial = LibText(ls_getserialnumber(i));
        cb_devices->AddItem(product + ' ' + serial);
        SeenCamera.Listed(product, serial);
    }
    cb_devices->SetItemIndex(0);
    OpenDevice(cb_devices->ItemIndex());
}

void TForm1::cb_devicesChange()
{
    OpenDevice(cb_devices->ItemIndex());
}

void TForm1::OpenDevice(int32_t Index)
{
    if (cb_devices->count() == 0 || Index < 0)
        return;
    if (ls_currentdeviceindex() >= 0) {
        CloseDevice();
        return;
    }

    // The code the status reports: the first open's or, once a length
    // change has closed the camera, that of setting the length or of the
    // second open, whichever came last.
    int32_t code = ls_opendevicebyindex(Index);
    bool isOpen = false;
    if (code == 0) {
        ls_setstate(0, 1000);

        int32_t cameraLength = 0;
        if (ls_getpacketlength(&cameraLength, 1000) == 0 && cameraLength != PacketLength / FramesPerPacket) {
            CloseDevice();
            // Kept only once the library has taken it: a refused length kept
            // would make the next open find the two agreeing, and stream
            // with a length the library never accepted.
            const int32_t newLength = cameraLength * FramesPerPacket;
            code = ls_setpacketlength(newLength);
            if (code == 0) {
                PacketLength = newLength;
                code = ls_opendevicebyindex(Index);
            }
        }

        isOpen = ls_currentdeviceindex() >= 0;
        if (isOpen) {
            SeenCamera.Opened(Index);
            ReadSettings();
            StartReader();
            btn_open->setText("Close");
        }
    }
    // Every step succeeded, yet the library holds no camera: its text for
    // success would tell the opposite.
    const bool vanished = code == 0 && !isOpen;
    ShowStatus("OPEN DEVICE: " + (vanished ? QString("CAMERA NOT OPEN") : ErrorText(code)));
}

void TForm1::CloseDevice()
{
    StopReader();
    ls_closedevice();
    SeenCamera.Closed();
    btn_open->setText("Open");
    ShowStatus("USB DEVICE CLOSED");
}

void TForm1::btn_infoClick()
{
    fminfo->DeviceCount = cb_devices->count();
    fminfo->DeviceIndex = cb_devices->ItemIndex();
    fminfo->exec();
}
