/*
 * Keeps the running workers in one process-wide list guarded by a mutex. A thread whose task has
 * returned stays listed until the next start reaps it or stopAll takes the list.
 */
#include "platform/BackgroundTasks.h"

#include <QCoreApplication>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::platform {

namespace {

// The flag is shared by the list and the thread, so reaping joins only threads that are about to
// end.
struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

std::mutex workersMutex;
std::list<Worker> workers;

// Joins the threads whose task has returned; called with the mutex held.
void reapFinished() {
    workers.remove_if([](Worker& worker) {
        if (!worker.finished->load())
            return false;
        worker.thread.join();
        return true;
    });
}

// aboutToQuit covers a normal end of the event loop, the post routine an application destroyed
// without one.
void hookApplicationTeardown() {
    static QCoreApplication* hooked = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app == hooked)
        return;
    hooked = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &BackgroundTasks::stopAll);
    qAddPostRoutine(&BackgroundTasks::stopAll);
}

} // namespace

std::stop_source BackgroundTasks::start(Task task) {
    hookApplicationTeardown();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard lock(workersMutex);
    reapFinished();
    std::jthread thread([task = std::move(task), finished](std::stop_token stop) {
        try {
            task(stop);
        } catch (...) {
            // A task reports its own failures; nothing may escape a worker thread.
        }
        finished->store(true);
    });
    std::stop_source source = thread.get_stop_source();
    workers.push_back({std::move(thread), std::move(finished)});
    return source;
}

void BackgroundTasks::stopAll() {
    std::list<Worker> stopping;
    {
        const std::lock_guard lock(workersMutex);
        // The joins happen outside the mutex, so a task that calls start while it is being stopped
        // cannot deadlock.
        stopping.swap(workers);
    }
    // Everyone is asked before anyone is joined, so the workers wind down side by side.
    for (Worker& worker : stopping)
        worker.thread.request_stop();
    // jthread's destructor joins each one.
    stopping.clear();
}

} // namespace quorvel::platform
