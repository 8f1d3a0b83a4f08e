// linescope-record: every line of a line camera into a file, with no
// display (over SSH, or started at boot).
#include "record/options.h"
#include "record/session.h"
#include "record/signalwatch.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before any thread starts, Qt's own included: they all inherit it.
    PrepareSignals();
    QCoreApplication application(argc, argv);
    application.setApplicationName("linescope-record");
    application.setApplicationVersion(LINESCOPE_VERSION);

    const ParsedOptions parsed = ParseOptions(application.arguments());
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "linescope-record: %s\n", parsed.error.toLocal8Bit().constData());
        return ExitUsage;
    }
    if (parsed.options.list)
        return ListCameras();

    SignalWatch watch;
    RecordSession session(parsed.options);
    QObject::connect(&watch, &SignalWatch::Received, &session, &RecordSession::EndBySignal);
    QObject::connect(&session, &RecordSession::Finished, &application, &QCoreApplication::exit, Qt::QueuedConnection);
    if (const std::optional<int> failed = session.Start())
        return *failed;
    return application.exec();
}
