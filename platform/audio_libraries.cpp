/*
 * Fills two tables of function pointers from shared libraries opened at run time, one for libpulse
 * and one for libmpg123. The first call of an accessor runs Load, which opens the library and lets
 * a lambda look up each listed name; later calls return the same static table. A failed load is
 * kept as well, so it is not tried again in this process.
 */
#include "platform/audio_libraries.h"

#include <dlfcn.h>

namespace zplatform::detail {

namespace {

// Resolves every function of `Functions` from the library named `soname`; all or nothing. The
// handle is kept for the life of the process.
template <class Functions, class Fill>
Functions Load(const char* soname, Fill fill) {
    Functions functions;
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return functions;
    }
    if (!fill(library, functions)) {
        ::dlclose(library);
        // Pointers already resolved would dangle after dlclose, so a fresh table replaces the
        // partly filled one.
        return Functions{};
    }
    return functions;
}

template <class Pointer>
bool Resolve(void* library, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(::dlsym(library, name));
    return pointer != nullptr;
}

}  // namespace

const PulseFunctions& Pulse() {
    static const PulseFunctions functions =
        Load<PulseFunctions>("libpulse.so.0", [](void* library, PulseFunctions& f) {
            bool ok = true;
// Resolve stands before `&& ok`, so one miss keeps ok false to the end.
#define Z_RESOLVE(name) ok = Resolve(library, #name, f.name) && ok;
            Z_PULSE_FUNCTIONS(Z_RESOLVE)
#undef Z_RESOLVE
            return ok;
        });
    return functions;
}

const Mpg123Functions& Mpg123() {
    static const Mpg123Functions functions =
        Load<Mpg123Functions>("libmpg123.so.0", [](void* library, Mpg123Functions& f) {
            bool ok = true;
#define Z_RESOLVE(name) ok = Resolve(library, #name, f.name) && ok;
            Z_MPG123_FUNCTIONS(Z_RESOLVE)
#undef Z_RESOLVE
            return ok;
        });
    return functions;
}

bool PulseLoaded() {
    // Load fills all pointers or none, so testing one answers for the whole table.
    return Pulse().pa_context_connect != nullptr;
}

bool Mpg123Loaded() {
    return Mpg123().mpg123_new != nullptr;
}

}  // namespace zplatform::detail
