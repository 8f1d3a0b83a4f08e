/*
 * Turns SIGINT and SIGTERM into Received signals on the event loop: blocked, they stay pending
 * until the notifier has Read fetch them from the descriptor. BlockEndingSignals must run first,
 * since an unblocked signal still takes its default action.
 */
#include "record/signalwatch.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t EndingSignals()
{
    sigset_t endingSignals;
    sigemptyset(&endingSignals);
    sigaddset(&endingSignals, SIGINT);
    sigaddset(&endingSignals, SIGTERM);
    return endingSignals;
}

} // namespace

void BlockEndingSignals()
{
    const sigset_t endingSignals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &endingSignals, nullptr);
}

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    const sigset_t endingSignals = EndingSignals();
    m_fd = signalfd(-1, &endingSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) {
        // Then Ctrl+C at least ends the program, as it would without us.
        pthread_sigmask(SIG_UNBLOCK, &endingSignals, nullptr);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatch::Read);
}

SignalWatch::~SignalWatch()
{
    // The notifier goes first, so that it never watches a closed descriptor.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void SignalWatch::Read()
{
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so with nothing left pending the read fails and ends the
    // loop.
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
        emit Received(int(info.ssi_signo));
}
