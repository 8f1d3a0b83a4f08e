// The program's windows in a test, made and ended as main() does, with what
// the tests of either camera library read off them.
#ifndef LINESCOPE_TEST_WINDOWS_H
#define LINESCOPE_TEST_WINDOWS_H

#include "window/createform.h"
#include "window/devicedetails.h"
#include "chart/framechart.h"
#include "core/frametap.h"
#include "window/unitmain.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>

// Made as the program makes them, the main window shown. Under
// ThreadSanitizer it stays unpainted: Qt paints large areas on its global
// thread pool, whose hand-over of work ThreadSanitizer cannot see. None of
// the program's code runs there, so the reader and the GUI thread are
// checked alone.
inline void OpenWindows()
{
    CreateForm(Form1);
    CreateForm(fminfo, Form1);
#if !defined(__SANITIZE_THREAD__)
    Form1->show();
#endif
}

// The points the chart draws, as its plot holds them.
inline QList<QPointF> ShownPoints()
{
    QList<QPointF> out;
    for (const QCPGraphData &point : *Form1->Chart1->Graph()->data())
        out.append(QPointF(point.key, point.value));
    return out;
}

inline QString Status(int panel = 0)
{
    return Form1->StatusBar1->Panel(panel)->text();
}

// The library's text for a result code, taken past the program. Each kind
// of test has it from the library it links, without a call the program
// would see, and defines it beside that library's fixture.
QString ErrorOf(int32_t code);

// What the status line ends with after a call that worked.
inline QString Ok()
{
    return ErrorOf(0);
}

// What a test may put in the reader's way, its own again once no reader
// runs: the clock, the stack new readers ask for, the taps.
inline void RestoreReaderDefaults()
{
    TThCamReader::SetTickSource(nullptr);
    TThCamReader::SetStackSizeOfNewReaders(0);
    for (int slot = 0; slot < FrameTaps::SlotCount; ++slot)
        ReaderTaps.Detach(FrameTaps::Slot(slot));
}

// The reader first, then the windows, which take the dialog with them; then
// the reader's defaults for the next test, so that none has to remember.
inline void CloseWindows()
{
    if (Form1) {
        Form1->StopReader();
        delete Form1;
        Form1 = nullptr;
        fminfo = nullptr;
    }
    RestoreReaderDefaults();
}

#endif
