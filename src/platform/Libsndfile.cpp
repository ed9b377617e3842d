/*
 * Opens the shared library at run time and fills a table of function pointers from the list macro
 * in the header. The table is built once, on first use, and checked on each request for it.
 */
#include "platform/Libsndfile.h"

#include "platform/Failure.h"

#include <dlfcn.h>
#include <type_traits>

namespace quorvel::platform::libsndfile {

namespace {

Functions load() {
    // Never closed: the functions are used until the process ends.
    void* library = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return {};
    Functions functions;
    // Starts true and turns false at the first symbol not found, so one missing function makes the
    // whole table unusable.
    functions.complete = true;
    const auto resolve = [library, &functions](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        functions.complete = functions.complete && function != nullptr;
    };
#define QUORVEL_LIBSNDFILE_RESOLVE(name, member) resolve(functions.member, #name);
    QUORVEL_LIBSNDFILE_FUNCTIONS(QUORVEL_LIBSNDFILE_RESOLVE)
#undef QUORVEL_LIBSNDFILE_RESOLVE
    return functions;
}

} // namespace

const Functions& api() {
    // A failed load is remembered too: load() returns normally, so later calls throw without
    // trying again.
    static const Functions loaded = load();
    if (!loaded.complete)
        throw FileError(
            QStringLiteral("The audio file library (libsndfile.so.1) could not be loaded"));
    return loaded;
}

} // namespace quorvel::platform::libsndfile
