/*
 * Formats milliseconds as clock text, with an hour field from 3600 whole seconds on, so that
 * 3661005 becomes 01:01:01.005.
 */
#include "view/time_text.h"

#include <cstdio>

namespace zview {

QString TimeText(int ms) {
    if (ms == -1) {
        return {};
    }
    const int s = ms / 1000;
    const int f = ms % 1000;
    // The largest int gives 596:31:23.647, 13 characters and the terminator.
    char text[16];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%02d:%02d.%03d", s / 60, s % 60, f);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", s / 3600, (s % 3600) / 60, (s % 3600) % 60,
                      f);
    }
    return QString::fromLatin1(text);
}

}  // namespace zview
