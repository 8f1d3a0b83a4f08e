// The program's windows, made as the program makes them, against the
// recording fake of the camera library.
#ifndef LINESCOPE_APPTEST_H
#define LINESCOPE_APPTEST_H

#include "fakecamera.h"
#include "windows.h"

#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <cstdint>
#include <functional>

// One fresh program per test function: build in init(), drop in cleanup().
// A script given sets the library's answers before the windows are made,
// for a library that misbehaves from its first call.
class App
{
public:
    explicit App(const std::function<void()> &script = {})
    {
        fake::reset();
        if (script)
            script();
        OpenWindows();
    }
    ~App() { CloseWindows(); }
    App(const App &) = delete;
    App &operator=(const App &) = delete;
};

inline QString ErrorOf(int32_t code)
{
    return QString::fromStdString(fake::errorText(code));
}

// The calls the GUI thread makes: the error texts it asks for and the
// reader's pipe calls, which interleave freely, are left out.
inline bool MadeByGui(const fake::Call &call)
{
    static const QStringList others{"ls_geterrorstring", "ls_waitforpipecount", "ls_getpipe", "ls_getfps"};
    return !others.contains(QString::fromStdString(call.name));
}

// The logged calls of the GUI thread, "ls_x(1,2)" each.
inline QStringList Calls()
{
    QStringList out;
    for (const fake::Call &call : fake::calls())
        if (MadeByGui(call))
            out << QString::fromStdString(call.str());
    return out;
}

inline QStringList CallNames()
{
    QStringList out;
    for (const fake::Call &call : fake::calls())
        if (MadeByGui(call))
            out << QString::fromStdString(call.name);
    return out;
}

// What ReadSettings asks, in its order.
inline const QStringList ReadSettingsCalls{"ls_getgain(0,0,0,1000)", "ls_getoffset(0,0,0,1000)", "ls_getinttime(0,1000)",
                                           "ls_getstate(0,1000)", "ls_getmode(0,1000)", "ls_getcfg1(0,1000)"};

// A clock for the reader on which every reading is a full display interval
// after the one before, so that each frame it reads is handed over.
inline uint64_t AlwaysDue()
{
    static std::atomic<uint64_t> now{0};
    return now.fetch_add(100000) + 100000;
}

// A label shows its text as written, markup and all, when it looks just as
// a plain-text label of the same text, font, frame and size.
inline bool ShowsAsWritten(QLabel *label)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label->text());
    plain.setFont(label->font());
    plain.setFrameStyle(label->frameStyle());
    plain.setAlignment(label->alignment());
    plain.setFixedSize(label->size());
    const auto look = [](QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    return look(&plain) == look(label);
}

// A handler named in the stored layout but not declared as a slot is
// silently never called; make that fail loudly.
inline void FailOnBrokenConnections()
{
    QTest::failOnWarning(QRegularExpression("^QObject::connect"));
}

#endif
