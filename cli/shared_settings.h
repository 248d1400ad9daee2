#pragma once
// The editor's settings as the module's verbs read them. QSettings needs QtCore, whose loading and
// symbol binding cost a verb several milliseconds before it could begin, so the settings store
// lives in a module of its own (the only one that links QtCore). It is loaded on a thread while
// the verb does its first work; the first read of a setting waits for that load and builds the
// store on the reading thread.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/settings.h"

namespace zmp3 {

// The settings module's one entry point: a new store over the editor's settings file (owned by
// the caller), or null when it cannot be made.
using MakeSharedSettingsFn = zplatform::Settings* (*)();
inline constexpr char kMakeSharedSettingsSymbol[] = "zmp3_make_shared_settings";

// Thread-safe, as the store it stands for. A module that is missing or cannot be loaded gives one
// line on stderr at the first read and the built-in defaults (an empty in-memory store) from then
// on, so a verb still does its work as it would with no settings file at all.
class SharedSettings final : public zplatform::Settings {
  public:
    // Nothing is loaded yet: `moduleName` is looked for as the program's modules are.
    SharedSettings(const char* moduleName, const char* fromProgram);
    // Waits for a load still running.
    ~SharedSettings() override;
    SharedSettings(const SharedSettings&) = delete;
    SharedSettings& operator=(const SharedSettings&) = delete;

    // Starts loading the module on a thread of its own; without it the first read loads it.
    void Prefetch();

    int GetInt(const std::string& section, const std::string& key, int fallback) const override;
    void SetInt(const std::string& section, const std::string& key, int value) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override;
    void SetString(const std::string& section, const std::string& key, const std::string& value) override;

  private:
    void Load() const;
    zplatform::Settings& Store() const;

    const char* moduleName_;
    const char* fromProgram_;
    mutable std::thread loader_;
    // Written by Load (on the loader thread, or the first reader's), read after it.
    mutable MakeSharedSettingsFn make_ = nullptr;
    mutable std::string failure_;
    mutable std::once_flag made_;
    mutable std::unique_ptr<zplatform::Settings> store_;
};

}  // namespace zmp3
