// The settings module: the editor's settings store (QSettings, hence QtCore) for the verb module,
// which loads it apart so that QtCore costs a verb nothing at its start (shared_settings.h).

#include <exception>
#include <type_traits>

#include "cli/shared_settings.h"
#include "platform/qt-core/qt_settings.h"

extern "C" [[gnu::visibility("default")]] zplatform::Settings* zmp3_make_shared_settings() {
    static_assert(std::is_same_v<decltype(&zmp3_make_shared_settings), zmp3::MakeSharedSettingsFn>);
    try {
        return new zqt::QtSettings();
    } catch (const std::exception&) {
        return nullptr;
    }
}
