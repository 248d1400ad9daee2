/*
 * Stores single values by section and key, which KeyOf joins into one QSettings path. Reads hold
 * mutex_ just as writes do, because all callers share one QSettings object. A read that finds
 * nothing usable returns the caller's fallback.
 */
#include "platform/qt-core/qt_settings.h"

namespace zqt {

namespace {

// The slash makes the section a QSettings group: "audio" and "device" give "audio/device".
QString KeyOf(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}

}  // namespace

QtSettings::QtSettings() : settings_(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)) {}

int QtSettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
    std::lock_guard lock(mutex_);
    const QVariant value = settings_.value(KeyOf(section, key));
    if (!value.isValid()) {
        return fallback;
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    // Stored text such as "abc" fails the conversion and gives the fallback, not 0.
    return ok ? number : fallback;
}

void QtSettings::SetInt(const std::string& section, const std::string& key, int value) {
    std::lock_guard lock(mutex_);
    settings_.setValue(KeyOf(section, key), value);
    settings_.sync();
}

std::string QtSettings::GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) const {
    std::lock_guard lock(mutex_);
    const QVariant value = settings_.value(KeyOf(section, key));
    // A stored empty string is still valid, so it is returned instead of the fallback.
    return value.isValid() ? value.toString().toStdString() : fallback;
}

void QtSettings::SetString(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    settings_.setValue(KeyOf(section, key), QString::fromStdString(value));
    settings_.sync();
}

void QtSettings::Remove(const std::string& section, const std::string& key) {
    std::lock_guard lock(mutex_);
    settings_.remove(KeyOf(section, key));
    settings_.sync();
}

}  // namespace zqt
