#include "window/synccall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>

// Qt passes a posted event to the receiver's thread under a lock of its own
// that ThreadSanitizer does not see; these tell it of that hand-over, so that
// it checks the rest of the hand-over and not Qt's queue.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define EVENT_POSTED(receiver) __tsan_release(receiver)
#define EVENT_TAKEN(receiver) __tsan_acquire(receiver)
#else
#define EVENT_POSTED(receiver) ((void)(receiver))
#define EVENT_TAKEN(receiver) ((void)(receiver))
#endif

namespace {

// Lives on the GUI thread and runs the waiting call when its event arrives.
class Receiver : public QObject
{
public:
    explicit Receiver(std::function<void()> serve) : m_serve(std::move(serve)) {}

    bool event(QEvent *event) override
    {
        EVENT_TAKEN(this);
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_serve();
        return true;
    }

private:
    std::function<void()> m_serve;
};

} // namespace

SyncCall::SyncCall() : m_receiver(std::make_unique<Receiver>([this] { ServeFromEventLoop(); })) {}

// Events still posted go with the receiver.
SyncCall::~SyncCall()
{
    EVENT_TAKEN(m_receiver.get());
}

void SyncCall::Run(const std::function<void()> &call)
{
    std::unique_lock lock(m_mutex);
    m_pending = &call;
    m_done = false;
    auto *event = new QEvent(QEvent::User);
    EVENT_POSTED(m_receiver.get());
    QCoreApplication::postEvent(m_receiver.get(), event);
    // Also wake a GUI thread that is already waiting in ServeUntilFinished:
    // it does not run its event loop, so the posted event alone would not.
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_done; });
}

void SyncCall::Finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void SyncCall::ServeUntilFinished()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending != nullptr || m_finished; });
        if (m_pending)
            RunPending(lock);
        else
            return;
    }
}

// The call may already have been run from inside ServeUntilFinished; then
// there is nothing left to do.
void SyncCall::ServeFromEventLoop()
{
    std::unique_lock lock(m_mutex);
    if (m_pending)
        RunPending(lock);
}

// Taking the call before running it keeps a nested event loop inside the
// call from running it a second time.
void SyncCall::RunPending(std::unique_lock<std::mutex> &lock)
{
    const std::function<void()> *call = std::exchange(m_pending, nullptr);
    lock.unlock();
    (*call)();
    lock.lock();
    m_done = true;
    m_changed.notify_all();
}
