/*
 * Keeps settings as text in maps under a section and key, and gives out the process-wide store
 * through one atomic pointer. Integers are stored as decimal text and parsed when read, so the
 * integer and string calls share one entry per key.
 */
#include "platform/settings.h"

#include <atomic>
#include <charconv>

namespace zplatform {

namespace {

int IntOf(const std::string& text, int fallback) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits: "12" gives 12, while "12x", " 12" and an empty
    // text give the fallback.
    return (error == std::errc() && end == text.data() + text.size() && !text.empty()) ? value : fallback;
}

}  // namespace

int MemorySettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
    // A missing value arrives as empty text, which IntOf turns into the fallback.
    return IntOf(GetString(section, key, ""), fallback);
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

int OverlaySettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
    {
        // The lock ends with this block, so it is not held while the base does its own locking.
        std::lock_guard lock(mutex_);
        const auto it = own_.find({section, key});
        if (it != own_.end()) {
            // An own value that is no number gives the fallback; the base is not asked.
            return IntOf(it->second, fallback);
        }
    }
    return base_.GetInt(section, key, fallback);
}

void OverlaySettings::SetInt(const std::string& section, const std::string& key, int value) {
    SetString(section, key, std::to_string(value));
}

std::string OverlaySettings::GetString(const std::string& section, const std::string& key,
                                       const std::string& fallback) const {
    {
        std::lock_guard lock(mutex_);
        const auto it = own_.find({section, key});
        if (it != own_.end()) {
            return it->second;
        }
    }
    return base_.GetString(section, key, fallback);
}

void OverlaySettings::SetString(const std::string& section, const std::string& key,
                                const std::string& value) {
    std::lock_guard lock(mutex_);
    own_[{section, key}] = value;
}

namespace {

MemorySettings& BuiltInSettings() {
    // Built on first use, so it is ready however early the first caller comes.
    static MemorySettings settings;
    return settings;
}

std::atomic<Settings*> installed{nullptr};

}  // namespace

Settings& CurrentSettings() {
    // Pairs with the release store in InstallSettings: a thread that sees the pointer also sees
    // the store as it was set up before installing.
    Settings* settings = installed.load(std::memory_order_acquire);
    return settings != nullptr ? *settings : BuiltInSettings();
}

void InstallSettings(Settings* settings) {
    installed.store(settings, std::memory_order_release);
}

}  // namespace zplatform
