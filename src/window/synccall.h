#ifndef LINESCOPE_SYNCCALL_H
#define LINESCOPE_SYNCCALL_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// A call that a worker thread makes run on the GUI thread, blocked until it
// has returned: the one way data crosses between the two threads.
//
// Normally the GUI thread runs the call from its event loop. When the GUI
// thread itself waits for the worker to end (ServeUntilFinished), it runs
// waiting calls from inside that wait instead, so that a worker blocked in a
// call can finish it and end: the two threads never wait for each other.
// The wait runs these calls only, no other event, and neither side spins.
//
// Create it on the GUI thread.
class SyncCall
{
public:
    SyncCall();
    ~SyncCall();
    SyncCall(const SyncCall &) = delete;
    SyncCall &operator=(const SyncCall &) = delete;

    // Worker side: runs call on the GUI thread and returns once it has run.
    void Run(const std::function<void()> &call);
    // Worker side, last: no call will come any more.
    void Finish();

    // GUI side: runs the waiting calls until the worker has finished.
    void ServeUntilFinished();

private:
    void ServeFromEventLoop();
    // Runs the waiting call with the lock released; lock held on entry and exit.
    void RunPending(std::unique_lock<std::mutex> &lock);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()> *m_pending = nullptr;
    bool m_done = false;
    bool m_finished = false;
    std::unique_ptr<QObject> m_receiver;
};

#endif
