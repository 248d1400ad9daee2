/*
 * Keeps one process-wide FrameBars, created with null pointers on first use.
 */
#include "view/frame_bars.h"

namespace zview {

FrameBars& CurrentFrameBars() {
    static FrameBars bars;
    return bars;
}

}  // namespace zview
