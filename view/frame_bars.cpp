#include "view/frame_bars.h"

FrameBars& CurrentFrameBars() {
    static FrameBars bars;
    return bars;
}
