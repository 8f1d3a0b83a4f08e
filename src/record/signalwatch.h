// Ctrl+C and SIGTERM taken as events of the main loop: a handler may do
// almost nothing, while ending a recording takes the writer, the reader and
// the camera library.
#ifndef LINESCOPE_RECORD_SIGNALWATCH_H
#define LINESCOPE_RECORD_SIGNALWATCH_H

#include <QObject>

class QSocketNotifier;

// Blocks SIGINT and SIGTERM. Called first in main, before any thread
// starts, so that every thread inherits the mask and none of them is
// interrupted by a signal meant for the watch.
void BlockEndingSignals();

// Reads the blocked signals through a signalfd.
class SignalWatch : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

    // Made before any thread starts: when the system gives no signalfd it
    // unblocks the signals again, and they end the program as they would
    // without it.

signals:
    void Received(int signal);

private:
    void Read();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif
