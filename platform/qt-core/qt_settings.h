#pragma once
// The program's settings over QSettings, under the organisation "Quellix Zidevavidevezo" and the
// application "Zorvel MP3": the registry on Windows, an INI file under XDG_CONFIG_HOME on Linux.
// Sections are QSettings groups; every write is flushed at once so a crash keeps what was chosen.

#include <QSettings>
#include <mutex>

#include "platform/setting_keys.h"
#include "platform/settings.h"

namespace zqt {

inline constexpr char kOrganisation[] = "Quellix Zidevavidevezo";
inline constexpr const char* kApplication = zplatform::kProgramName;

// Thread-safe: the player reads "audio device" on its playback thread.
class QtSettings final : public zplatform::Settings {
  public:
    QtSettings();
    int GetInt(const std::string& section, const std::string& key, int fallback) const override;
    void SetInt(const std::string& section, const std::string& key, int value) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override;
    void SetString(const std::string& section, const std::string& key, const std::string& value) override;
    // Removes one value, so that its default applies again.
    void Remove(const std::string& section, const std::string& key);

  private:
    mutable std::mutex mutex_;
    mutable QSettings settings_;
};

}  // namespace zqt
