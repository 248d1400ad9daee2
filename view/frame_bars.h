#pragma once
// The main frame's info bar and position bar, for the level view to push its values into. The main
// frame sets them when it creates the bars and clears them when it goes away.

namespace zview {

class CInfoBar;
class CPositionBar;

struct FrameBars {
    CInfoBar* infoBar = nullptr;
    CPositionBar* positionBar = nullptr;
};

FrameBars& CurrentFrameBars();

}  // namespace zview
