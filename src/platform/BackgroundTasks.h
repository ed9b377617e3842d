#pragma once

#include <functional>
#include <stop_token>

namespace quorvel::platform {

// Worker threads for long runs (a generation pipeline, an auth request). Every task gets a
// stop token; `stopAll` asks every running task to stop and waits for it. The application
// calls it as it quits (it is hooked to aboutToQuit and to the application's teardown), so
// no worker outlives the program's event loop.
class BackgroundTasks {
public:
    using Task = std::function<void(std::stop_token)>;

    // Runs `task` on a thread of its own; the returned source asks that task to stop.
    static std::stop_source start(Task task);
    static void stopAll();
};

// Queues `function` to run on the main thread's event loop (the "main queue"). Dropped when
// no application object exists.
void postToMain(std::function<void()> function);

} // namespace quorvel::platform
