#pragma once

#include <QString>

namespace zview {

// "mm:ss.fff" below an hour, "hh:mm:ss.fff" from an hour on; −1 (no value) gives the empty text.
QString TimeText(int ms);

}  // namespace zview
