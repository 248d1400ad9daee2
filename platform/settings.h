#pragma once
// The program's persistent settings, grouped in sections ("Settings", "FadeOpts", "Recent File List").
// The engine reads a value at every use, so a change made elsewhere takes effect at once.
// The application installs its QSettings-backed store, the command line the same store under an
// overlay that keeps its writes; tests use the in-memory one.

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace zplatform {

class Settings {
  public:
    virtual ~Settings() = default;
    virtual int GetInt(const std::string& section, const std::string& key, int fallback) const = 0;
    virtual void SetInt(const std::string& section, const std::string& key, int value) = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) const = 0;
    virtual void SetString(const std::string& section, const std::string& key, const std::string& value) = 0;
};

// Thread-safe: the playback thread may read while the user-interface thread writes.
class MemorySettings final : public Settings {
  public:
    int GetInt(const std::string& section, const std::string& key, int fallback) const override;
    void SetInt(const std::string& section, const std::string& key, int value) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override;
    void SetString(const std::string& section, const std::string& key, const std::string& value) override;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

// Reads `base` where it has not been given a value of its own, and keeps every write to itself:
// the command line reads the editor's settings and never changes them. Thread-safe as
// MemorySettings, given a thread-safe base.
class OverlaySettings final : public Settings {
  public:
    explicit OverlaySettings(const Settings& base) : base_(base) {}
    int GetInt(const std::string& section, const std::string& key, int fallback) const override;
    void SetInt(const std::string& section, const std::string& key, int value) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override;
    void SetString(const std::string& section, const std::string& key, const std::string& value) override;

  private:
    const Settings& base_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> own_;
};

// The process-wide store. Until one is installed this is a MemorySettings of its own.
Settings& CurrentSettings();
// Installs `settings` (not owned; it must outlive every use) or, with nullptr, the built-in store again.
void InstallSettings(Settings* settings);

}  // namespace zplatform
