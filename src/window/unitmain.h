// The main window, its handlers, the program state they share, and the
// reader thread that brings the frames to the window.
#ifndef LINESCOPE_UNITMAIN_H
#define LINESCOPE_UNITMAIN_H

#include "ui_unitmain.h"

#include "core/frametap.h"
#include "core/linefacts.h"
#include "window/synccall.h"

#include <QMainWindow>
#include <QThread>

#include <array>
#include <cstdint>

class FrameSeries;
class TThCamReader;

// Bytes in one frame: one count per pixel of the line.
constexpr int FrameLength = LinePixels;

// Program state, touched on the GUI thread only.
extern uint8_t FramesPerPacket; // frames in one packet, at least 1
extern uint32_t LibBufferSize;  // size of the library's frame pipe
extern int32_t PacketLength;    // packet length the library is told
extern TThCamReader *Reader;    // the running reader, or none

// CFG1 holds the frame count less one in its low four bits.
uint8_t FrameCountToCfg1(int count);
int Cfg1ToFrameCount(uint8_t cfg1);
// Holds a count typed into the spinner's edit to what CFG1 can carry.
void HoldFrameCount(UpDown *spinner);

class TForm1 : public QMainWindow, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    void FormCreate();
    void ShowStatus(const QString &Text);

    void OpenDevice(int32_t Index);
    void CloseDevice();
    void ReadSettings();
    void StartReader();
    void StopReader(ReaderEnd why = ReaderEnd::CameraClosed);
    void InitChart();
    QString FormatByteSize(int32_t Bytes) const;

    FrameSeries *Chart1LineSeries1;

public slots:
    void btn_enumClick();
    void cb_devicesChange();
    void btn_infoClick();
    void btn_startClick();
    void cb_modeChange();
    void btn_exptimeClick();
    void tb_gainChange();
    void tb_offsetChange();
    void btn_savesettingsClick();
    void btn_setcfgClick();
    void ud_numframesChangingEx(bool &AllowChange, short NewValue, int Direction);
};

extern TForm1 *Form1;

// The reader: drains the camera library's frame pipe and, at most every
// 100 ms, hands the frame it has just read to the GUI thread.
class TThCamReader : public QThread
{
public:
    using TickSource = uint64_t (*)();

    static uint64_t GetTickMicros();
    // For tests: a clock to use instead of the time of day (null: the time of day).
    static void SetTickSource(TickSource source);
    // For tests: the stack new readers ask for (0: the reader's own 4 MiB);
    // one the platform refuses makes a reader whose thread cannot start.
    static void SetStackSizeOfNewReaders(uint32_t bytes);

    void UpdateDisplay();

    // Runs hand-overs that are waiting while it waits for the thread's end.
    void WaitServingHandovers();
    // False when the thread could not be created.
    bool HasStarted() const;

    uint32_t BytesRead = 0;
    uint32_t FrameRate = 0;
    uint32_t PipeBacklog = 0;
    uint8_t FrameBuffer[FrameLength] = {};

protected:
    void run() override;

private:
    void Execute();

    SyncCall m_handover;
};

#endif
