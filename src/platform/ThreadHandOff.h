#pragma once

// Marks, for ThreadSanitizer, an object handed from one thread to another through Qt's event
// queue. The system's Qt is not built with the sanitizer and its queue synchronises through
// futexes the sanitizer cannot see, so an event built on a worker and read on the main thread
// would be reported as a race. In other builds both calls do nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quorvel::platform {

// On the sending thread, once the object is complete and before it is posted.
inline void markHandedOff([[maybe_unused]] void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(object);
#endif
}

// On the receiving thread, before anything of the object is read.
inline void markTakenOver([[maybe_unused]] void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(object);
#endif
}

} // namespace quorvel::platform
