#include "record/signalwatch.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : EndingSignals)
        sigaddset(&set, signal);
    return set;
}

} // namespace

void PrepareSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = EndingSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QString SignalWhy(int signal)
{
    const char *name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : nullptr;
    return name ? QString("the signal %1").arg(name) : QString("the signal %1").arg(signal);
}

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    const sigset_t set = EndingSignalSet();
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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
