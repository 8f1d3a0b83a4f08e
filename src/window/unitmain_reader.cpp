// The reader thread and the display of what it reads.
#include "window/unitmain.h"

#include "chart/framechart.h"
#include "camera/camera.h"
#include "core/frametap.h"
#include "core/texts.h"

#include <QLabel>

#include <algorithm>
#include <atomic>

#include <sys/time.h>

namespace {

constexpr uint32_t ReaderStackSize = 4 * 1024 * 1024;
constexpr uint32_t PipeWaitMs = 100;
constexpr uint64_t DisplayIntervalMicros = std::chrono::microseconds(HandoverPeriod).count();

// Set by tests while no reader runs, read on the reader thread.
std::atomic<TThCamReader::TickSource> tickSource{nullptr};
// Set by tests, read by StartReader: both on the GUI thread.
uint32_t stackSizeOfNewReaders = ReaderStackSize;

} // namespace

void TForm1::StartReader()
{
    if (Reader)
        return;
    auto *reader = new TThCamReader;
    reader->setStackSize(stackSizeOfNewReaders);
    Reader = reader;
    Reader->start();
    // Qt tells of a thread it could not create only with a warning: then
    // there is no reader.
    if (!reader->HasStarted()) {
        Reader = nullptr;
        delete reader;
        return;
    }
    ReaderTaps.ReaderStarted();
}

void TForm1::StopReader(ReaderEnd why)
{
    if (!Reader)
        return;
    Reader->requestInterruption();
    Reader->WaitServingHandovers();
    TThCamReader *ended = Reader;
    Reader = nullptr;
    delete ended;
    ReaderTaps.ReaderEnded(why);
}

uint64_t TThCamReader::GetTickMicros()
{
    if (const TThCamReader::TickSource source = tickSource.load())
        return source();
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

void TThCamReader::SetTickSource(TickSource source)
{
    tickSource = source;
}

void TThCamReader::SetStackSizeOfNewReaders(uint32_t bytes)
{
    stackSizeOfNewReaders = bytes != 0 ? bytes : ReaderStackSize;
}

bool TThCamReader::HasStarted() const
{
    return isRunning() || isFinished();
}

// A thread that never started will never say it has finished.
void TThCamReader::WaitServingHandovers()
{
    if (HasStarted())
        m_handover.ServeUntilFinished();
    wait();
}

void TThCamReader::run()
{
    Execute();
    m_handover.Finish();
}

void TThCamReader::Execute()
{
    const std::function<void()> updateDisplay = [this] { UpdateDisplay(); };
    uint64_t LastUpdate = GetTickMicros();
    while (!isInterruptionRequested()) {
        PipeBacklog = ls_waitforpipecount(FrameLength, PipeWaitMs);
        if (PipeBacklog < FrameLength)
            continue;
        // The library must not copy more than asked; a larger count must not
        // make anything index past the frame.
        BytesRead = std::min<uint32_t>(ls_getpipe(FrameBuffer, FrameLength), FrameLength);
        FrameRate = ls_getfps() / FrameLength;
        if (BytesRead == 0)
            continue;
        PipeBacklog -= BytesRead;
        if (BytesRead == FrameLength)
            ReaderTaps.FrameTaken(FrameBuffer);
        if (GetTickMicros() - LastUpdate < DisplayIntervalMicros)
            continue;
        LastUpdate = GetTickMicros();
        m_handover.Run(updateDisplay);
    }
}

void TThCamReader::UpdateDisplay()
{
    FrameSeries *series = Form1->Chart1LineSeries1;
    series->BeginUpdate();
    for (int i = 0; i < static_cast<int>(BytesRead); ++i)
        series->SetYValue(i, FrameBuffer[i]);
    series->EndUpdate();
    Form1->StatusBar1->Panel(1)->setText("FPS: " + QString::number(FrameRate));
    Form1->StatusBar1->Panel(2)->setText("MEM: " + Form1->FormatByteSize(static_cast<int32_t>(PipeBacklog)));
    if (Form1->cb_mode->ItemIndex() == 0)
        Form1->btn_start->setText("Start");
    ReaderTaps.AtHandover(
        {FrameBuffer, BytesRead, FrameRate, PipeBacklog, LibBufferSize, static_cast<uint32_t>(std::max(PacketLength, 0))});
}

void TForm1::InitChart()
{
    Chart1LineSeries1->Clear();
    Chart1->SetExtent(101, 255);
    Chart1LineSeries1->BeginUpdate();
    for (int i = 0; i < FrameLength; ++i)
        Chart1LineSeries1->AddXY(i, 0);
    Chart1LineSeries1->EndUpdate();
}

QString TForm1::FormatByteSize(int32_t Bytes) const
{
    return ByteSizeText(Bytes);
}
