// The program's windows in a test, made and ended as main() does.
#ifndef LINESCOPE_TEST_WINDOWS_H
#define LINESCOPE_TEST_WINDOWS_H

#include "window/createform.h"
#include "window/devicedetails.h"
#include "chart/framechart.h"
#include "window/unitmain.h"

#include <QList>
#include <QPointF>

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

// The reader first, then the windows, which take the dialog with them.
inline void CloseWindows()
{
    if (!Form1)
        return;
    Form1->StopReader();
    delete Form1;
    Form1 = nullptr;
    fminfo = nullptr;
}

#endif
