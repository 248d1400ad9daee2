/*
 * Resolves a symbol from a shared library by trying two paths built from the running executable's
 * own folder; the first that yields the symbol wins.
 */
#include "platform/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace zplatform {

void* LoadProgramModule(const char* fileName, const char* fromProgram, const char* symbol, int flags,
                        std::string& failure) {
    failure.clear();
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (const std::filesystem::path& path : {folder / fileName, folder / fromProgram / fileName}) {
        // A missing candidate leaves `failure` untouched, so an earlier candidate's reason
        // survives.
        if (!std::filesystem::exists(path, error)) {
            continue;
        }
        if (void* module = ::dlopen(path.c_str(), flags)) {
            if (void* address = ::dlsym(module, symbol)) {
                return address;
            }
        }
        // Reached when either dlopen or dlsym failed; a second failing candidate overwrites the
        // first one's reason.
        const char* why = ::dlerror();
        failure = path.string() + ": " + (why != nullptr ? why : "cannot be loaded");
    }
    return nullptr;
}

}  // namespace zplatform
