// The settings column of the Camera page: each control sends its value to
// the open camera, and ReadSettings shows what the camera holds.
#include "window/unitmain.h"

#include "camera/camera.h"
#include "core/seencamera.h"
#include "core/cameratext.h"

#include <QMessageBox>
#include <QSignalBlocker>

namespace {

constexpr uint32_t Timeout = 1000;
constexpr uint32_t DefaultIntegrationTime = 10000;
// CFG1 has four bits for the count, so counts above this cannot be written.
constexpr int MaxFrameCount = 16;

QString StartCaption(uint8_t state)
{
    return state == 0 ? "Start" : "Stop";
}

// The integration time as typed: a signed 32-bit decimal, or the default
// when the text is not one. It is sent as the unsigned value of those bits.
uint32_t TypedIntegrationTime(const QString &text)
{
    bool isNumber = false;
    const int32_t typed = text.toInt(&isNumber, 10);
    return isNumber ? static_cast<uint32_t>(typed) : DefaultIntegrationTime;
}

} // namespace

uint8_t FrameCountToCfg1(int count)
{
    return static_cast<uint8_t>((count - 1) & 15);
}

int Cfg1ToFrameCount(uint8_t cfg1)
{
    return (cfg1 & 15) + 1;
}

void TForm1::btn_startClick()
{
    uint8_t state = 0;
    int32_t code = ls_getstate(&state, Timeout);
    if (code != 0) {
        ShowStatus("GET STATE: " + ErrorText(code));
        return;
    }
    const uint8_t inverse = (state ^ 1) & 1;
    code = ls_setstate(inverse, Timeout);
    if (code == 0)
        btn_start->setText(StartCaption(inverse));
    else
        ShowStatus("SET STATE: " + ErrorText(code));
}

void TForm1::cb_modeChange()
{
    const int32_t code = ls_setmode(static_cast<uint8_t>(cb_mode->ItemIndex()), Timeout);
    if (code == 0)
        SeenCamera.Written(Setting::Mode, cb_mode->ItemIndex());
    if (code == 0 && cb_mode->ItemIndex() == 0)
        btn_start->setText("Start");
    ShowStatus("SET MODE: " + ErrorText(code));
}

void TForm1::btn_exptimeClick()
{
    const uint32_t microseconds = TypedIntegrationTime(ed_exptime->text());
    ed_exptime->setText(QString::number(microseconds));
    const int32_t code = ls_setinttime(microseconds, Timeout);
    if (code == 0)
        SeenCamera.Written(Setting::IntegrationTime, microseconds);
    ShowStatus("SET INT TIME: " + ErrorText(code));
}

void TForm1::tb_gainChange()
{
    const uint8_t step = static_cast<uint8_t>(tb_gain->value());
    lb_gain->setText(GainLabels[step]);
    const int32_t code = ls_setgain(step, step, step, Timeout);
    if (code == 0)
        SeenCamera.Written(Setting::Gain, step);
    ShowStatus("SET GAIN: " + ErrorText(code));
}

void TForm1::tb_offsetChange()
{
    const int offset = tb_offset->value();
    lb_offset->setText(QString::number(offset));
    const uint8_t byte = OffsetToByte(offset);
    const int32_t code = ls_setoffset(byte, byte, byte, Timeout);
    if (code == 0)
        SeenCamera.Written(Setting::Offset, offset);
    ShowStatus("SET OFFSET: " + ErrorText(code));
}

void TForm1::btn_savesettingsClick()
{
    const int32_t code = ls_savesettings(Timeout);
    ShowStatus("SAVE SETTINGS: " + ErrorText(code));
}

void TForm1::btn_setcfgClick()
{
    // What the edit shows counts, even while it is still being typed.
    ud_numframes->TakeTypedPosition();
    HoldFrameCount(ud_numframes);
    const int32_t code = ls_setcfg1(FrameCountToCfg1(ud_numframes->Position()), Timeout);
    if (code == 0) {
        SeenCamera.Written(Setting::Cfg1, ud_numframes->Position());
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 "Changes takes effect after reboot - Power OFF/ON");
    }
    ShowStatus("SET CFG1: " + ErrorText(code));
}

// A count typed into the edit is taken within the spinner's own range of 1
// to 32, past what the register carries: held back as soon as it is taken,
// so that the arrows step from the count Set would send.
void HoldFrameCount(UpDown *spinner)
{
    if (spinner->Position() > MaxFrameCount)
        spinner->SetPosition(MaxFrameCount);
}

void TForm1::ud_numframesChangingEx(bool &AllowChange, short NewValue, int /*Direction*/)
{
    if (NewValue < 1 || NewValue > MaxFrameCount)
        AllowChange = false;
}

// Shows what the camera holds without sending it back: the change handlers
// of the filled controls are kept quiet meanwhile. A read that fails leaves
// its controls as they were.
void TForm1::ReadSettings()
{
    uint8_t first = 0, second = 0, third = 0;
    uint32_t microseconds = 0;

    if (ls_getgain(&first, &second, &third, Timeout) == 0) {
        const QSignalBlocker quiet(tb_gain);
        tb_gain->setValue(first);
        SeenCamera.Known(Setting::Gain, first);
        // A step past the table shows the text of the position the bar took.
        lb_gain->setText(GainLabels[tb_gain->value()]);
    }
    if (ls_getoffset(&first, &second, &third, Timeout) == 0) {
        const QSignalBlocker quiet(tb_offset);
        tb_offset->setValue(ByteToOffset(first));
        SeenCamera.Known(Setting::Offset, ByteToOffset(first));
        lb_offset->setText(QString::number(tb_offset->value()));
    }
    if (ls_getinttime(&microseconds, Timeout) == 0) {
        ed_exptime->setText(QString::number(microseconds));
        SeenCamera.Known(Setting::IntegrationTime, microseconds);
    }
    if (ls_getstate(&first, Timeout) == 0)
        btn_start->setText(StartCaption(first));
    if (ls_getmode(&first, Timeout) == 0) {
        cb_mode->SetItemIndex(first & 3); // silent: a pick list set from code sends nothing
        SeenCamera.Known(Setting::Mode, first);
    }
    if (ls_getcfg1(&first, Timeout) == 0)
        ud_numframes->SetPosition(Cfg1ToFrameCount(first));
}
