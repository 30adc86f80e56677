#include "comm/ExchangeThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <memory>

namespace qel {

namespace {

std::atomic<bool> running{false};

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

void RunOffWindowThread(const std::function<void()> &job)
{
    running = true;
    // Set on the window's thread by a call queued after everything the job queued, so the
    // job's progress and messages have all been handled when this returns.
    bool done = false;
    QObject context;
    std::unique_ptr<QThread> worker(QThread::create([&job, &context, &done] {
        job();
        QMetaObject::invokeMethod(&context, [&done] { done = true; }, Qt::QueuedConnection);
    }));
    worker->start();
    // Every event, input included: the window is disabled for the exchange, so clicks on it
    // are dropped now rather than delivered once it ends.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker->wait();
    running = false;
}

bool ExchangeThreadRunning() { return running; }

void OnWindowThread(const std::function<void()> &f)
{
    if (onWindowThread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::BlockingQueuedConnection);
}

void PostToWindowThread(std::function<void()> f)
{
    if (onWindowThread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

} // namespace qel
