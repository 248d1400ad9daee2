/*
 * Passes reads and writes of settings on to a store that a separately loaded module makes at the
 * first access. Prefetch may load the module ahead on a thread; Store joins that thread, or loads
 * the module itself if there is none, and keeps one store for the life of the object. If no store
 * can be made, an in-memory one takes its place.
 */
#include "cli/shared_settings.h"

#include <dlfcn.h>

#include <cstdio>
#include <system_error>

#include "platform/program_module.h"

namespace zmp3 {

SharedSettings::SharedSettings(const char* moduleName, const char* fromProgram)
    : moduleName_(moduleName), fromProgram_(fromProgram) {}

SharedSettings::~SharedSettings() {
    // The loader thread works on this object's members, so it has to end before they are
    // destroyed.
    if (loader_.joinable()) {
        loader_.join();
    }
}

// Belongs before the first read, since Store looks at loader_ to decide whether to wait or to
// load. A call while a loader is still unjoined does nothing.
void SharedSettings::Prefetch() {
    if (loader_.joinable()) {
        return;
    }
    try {
        loader_ = std::thread([this] {
            Load();
            // A store made and dropped here leaves what every store shares (the settings file
            // read, the time zone its dates need) made, so the reader's own store is made quickly.
            if (make_ != nullptr) {
                delete make_();
            }
        });
    } catch (const std::system_error&) {
        // No thread: the first read loads the module itself.
    }
}

void SharedSettings::Load() const {
    // RTLD_NOW resolves the symbols at once, so a missing one shows up as a failed load and not in
    // a later call.
    make_ = reinterpret_cast<MakeSharedSettingsFn>(zplatform::LoadProgramModule(
        moduleName_, fromProgram_, kMakeSharedSettingsSymbol, RTLD_NOW | RTLD_LOCAL, failure_));
}

zplatform::Settings& SharedSettings::Store() const {
    // Readers that arrive together wait here until one has built the store. The join also makes
    // the loader's writes to make_ and failure_ visible to this thread.
    std::call_once(made_, [this] {
        if (loader_.joinable()) {
            loader_.join();
        } else {
            Load();
        }
        if (make_ != nullptr) {
            store_.reset(make_());
        }
        if (store_ == nullptr) {
            std::fprintf(stderr,
                         "zmp3: the settings module %s is missing or broken%s%s; the editor's settings are "
                         "not read, their defaults apply\n",
                         moduleName_, failure_.empty() ? "" : ": ", failure_.c_str());
            store_ = std::make_unique<zplatform::MemorySettings>();
        }
    });
    return *store_;
}

int SharedSettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
    return Store().GetInt(section, key, fallback);
}

void SharedSettings::SetInt(const std::string& section, const std::string& key, int value) {
    Store().SetInt(section, key, value);
}

std::string SharedSettings::GetString(const std::string& section, const std::string& key,
                                      const std::string& fallback) const {
    return Store().GetString(section, key, fallback);
}

void SharedSettings::SetString(const std::string& section, const std::string& key, const std::string& value) {
    Store().SetString(section, key, value);
}

}  // namespace zmp3
