/*
 * Turns waiting on a future into a nested event loop, then reads the outcome from the future
 * itself.
 */
#include "platform/AwaitFuture.h"

#include "platform/Failure.h"

#include <QEventLoop>
#include <QFutureWatcher>

namespace quorvel::platform {

std::optional<QString> awaitFuture(QFuture<void> future) {
    if (!future.isFinished()) {
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!watcher.isFinished())
            loop.exec();
    }
    try {
        future.waitForFinished();
    } catch (const Failure& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    // A future that holds an exception also counts as cancelled, so this test has to follow the
    // catch blocks.
    if (future.isCanceled())
        return Cancelled().description();
    return std::nullopt;
}

} // namespace quorvel::platform
