#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QPromise>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace quorvel::platform {

// Worker threads for long runs (a generation pipeline, an auth request, a listing) and for
// the parts of a task that run side by side (its fan-out: `run(task)` and `waitForAll`). Every
// task gets a stop token; `stopAll` asks every running task to stop and waits for it. The
// application calls it as it quits (it is hooked to aboutToQuit and to the application's
// teardown), so no worker outlives the program's event loop.
//
// The one way results come back: `run` (or `deliver`) hands the task's result to a receiver,
// on the receiver's thread, from its event loop, and not at all when the receiver has been
// destroyed in the meantime, so no caller needs a guard of its own. The result travels
// through a QFutureWatcher that is the receiver's child: it goes with the receiver, and it
// always reports from the event loop, never inside the call that attaches it, even to a
// future that has already finished. (`QFuture::then(receiver, ...)` would do neither: it runs
// at once on a finished future, and Qt 6.4 asserts when its receiver has died.)
class BackgroundTasks {
public:
    using Task = std::function<void(std::stop_token)>;

    // A task started by `run`: its result, and the source that asks it to stop. A task that
    // fans out waits for its tasks with `wait`, `result` or `waitForAll` rather than on the
    // bare future: besides the future's own synchronisation (inside Qt, which
    // ThreadSanitizer cannot see in the uninstrumented library) they acquire the task's end
    // through an atomic of ours, so the sanitizer sees that everything the task did, such as
    // reading the caller's data, happened before the caller goes on.
    template <typename T> struct Started {
        QFuture<T> future;
        std::stop_source stop;
        std::shared_ptr<const std::atomic<bool>> ended;

        // Waits until the task has ended, however it ended.
        void wait() const noexcept {
            try {
                QFuture<T>(future).waitForFinished();
            } catch (...) {
                // Rethrown by whoever asks for the result.
            }
            ended->load(std::memory_order_acquire);
        }
        // The task's result, or the exception it threw.
        T result() const {
            wait();
            if constexpr (std::is_void_v<T>)
                QFuture<T>(future).waitForFinished();
            else
                return QFuture<T>(future).result();
        }
    };

    // Runs `task(stop_token)` on a thread of its own. The future holds its result, or the
    // exception it threw; it ends cancelled when the task never ran to its end. For callers
    // that wait for the task themselves; a receiver takes results with the `run` below.
    template <typename F> static auto run(F task) {
        using T = std::invoke_result_t<F&, std::stop_token>;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::stop_source stop = startPromised(promise, std::move(task), ended);
        return Started<T>{std::move(future), std::move(stop), std::move(ended)};
    }

    // Waits until each of `tasks` has ended, however it ended (a failure stays in its future
    // for whoever asks for its result). A task that fans out waits for its tasks on every way
    // out, so none outlives the data it works on.
    template <typename T> static void waitForAll(const QList<Started<T>>& tasks) noexcept {
        for (const Started<T>& task : tasks)
            task.wait();
    }

    // Runs `task(stop_token)` on a thread of its own and then `receive(result)` on `receiver`'s
    // thread; `receive` is not called when the task threw or never ran to its end. Returns the
    // source that asks the task to stop.
    template <typename F, typename R>
    static std::stop_source run(QObject* receiver, F task, R receive) {
        using T = std::invoke_result_t<F&, std::stop_token>;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        deliver(receiver, promise->future(), std::move(receive));
        return startPromised(promise, std::move(task));
    }

    // Calls `receive(result)` on `receiver` from its event loop once `future` has finished,
    // unless the receiver is gone by then, the future was cancelled or it holds an exception.
    // Called on the receiver's thread.
    template <typename T, typename R>
    static void deliver(QObject* receiver, const QFuture<T>& future, R receive) {
        Q_ASSERT(receiver->thread() == QThread::currentThread());
        auto* watcher = new QFutureWatcher<T>(receiver);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, receive = std::move(receive)]() mutable {
                             watcher->deleteLater();
                             const QFuture<T> done = watcher->future();
                             if (done.isCanceled())
                                 return;
                             // A task that threw has no result to hand on; its future
                             // still holds the exception for anyone who waits on it.
                             if constexpr (std::is_void_v<T>) {
                                 try {
                                     done.waitForFinished();
                                 } catch (...) {
                                     return;
                                 }
                                 receive();
                             } else {
                                 std::optional<T> result;
                                 try {
                                     result.emplace(done.result());
                                 } catch (...) {
                                     return;
                                 }
                                 receive(std::move(*result));
                             }
                         });
        watcher->setFuture(future);
    }

    // Runs `task` on a thread of its own, for work whose end nobody waits for; the returned
    // source asks that task to stop.
    static std::stop_source start(Task task);
    static void stopAll();

private:
    template <typename T, typename F>
    static std::stop_source startPromised(std::shared_ptr<QPromise<T>> promise, F task,
                                          std::shared_ptr<std::atomic<bool>> ended = {}) {
        return start([promise, task = std::move(task),
                      ended = std::move(ended)](std::stop_token token) mutable {
            try {
                if constexpr (std::is_void_v<T>)
                    task(token);
                else
                    promise->addResult(task(token));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            if (ended)
                ended->store(true, std::memory_order_release);
            promise->finish();
        });
    }
};

} // namespace quorvel::platform
