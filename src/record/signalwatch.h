// The signals that end a recording (Ctrl+C's SIGINT, SIGTERM, and SIGHUP
// when its terminal or session goes) taken as events of the main loop: a
// handler may do almost nothing, while ending a recording takes the
// writer, the reader and the camera library.
#ifndef LINESCOPE_RECORD_SIGNALWATCH_H
#define LINESCOPE_RECORD_SIGNALWATCH_H

#include <QObject>
#include <QString>

class QSocketNotifier;

// Blocks the ending signals in the calling thread, and ignores SIGPIPE in
// the whole process, so that a write into a pipe or socket nobody reads
// any more fails with its error (EPIPE), which is reported, instead of
// ending the program unannounced. Called first in main, before any thread
// starts: every thread inherits the mask, so that none of them is
// interrupted by a signal meant for the watch.
void PrepareSignals();

// The signal's name as a recording's end states it: "the signal SIGTERM".
QString SignalWhy(int signal);

// Reads the blocked signals through a signalfd. Should the system give
// none, it unblocks them again in the calling thread, so that they end the
// program at once as they would without the watch (the files then keep
// what reached them, without their end facts).
class SignalWatch : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

signals:
    void Received(int signal);

private:
    void Read();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif
