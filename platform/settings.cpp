#include "platform/settings.h"

#include <atomic>
#include <charconv>

namespace zplatform {

int MemorySettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
    const std::string text = GetString(section, key, "");
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return (error == std::errc() && end == text.data() + text.size() && !text.empty()) ? value : fallback;
}

void MemorySettings::SetInt(const std::string& section, const std::string& key, int value) {
    SetString(section, key, std::to_string(value));
}

std::string MemorySettings::GetString(const std::string& section, const std::string& key,
                                      const std::string& fallback) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find({section, key});
    return it == values_.end() ? fallback : it->second;
}

void MemorySettings::SetString(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[{section, key}] = value;
}

namespace {

MemorySettings& BuiltInSettings() {
    static MemorySettings settings;
    return settings;
}

std::atomic<Settings*> installed{nullptr};

}  // namespace

Settings& CurrentSettings() {
    Settings* settings = installed.load(std::memory_order_acquire);
    return settings != nullptr ? *settings : BuiltInSettings();
}

void InstallSettings(Settings* settings) {
    installed.store(settings, std::memory_order_release);
}

}  // namespace zplatform
