#pragma once
// The info bar: MPEG version and layer of the active document, and channel mode, bit rate and sample
// rate of the frame under its play cursor. Passive: the active view pushes values; −1 empties a field.
// A value equal to the one last shown leaves its control alone, so repeated pushes cost nothing.

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <map>

namespace zview {

class CInfoBar : public QWidget {
  public:
    enum ControlId {
        kBitRateId = 1004,
        kSampleRateId = 1005,
        kLayerId = 1006,
        kModeId = 1007,
        kVersionId = 1009
    };

    explicit CInfoBar(QWidget* parent = nullptr);

    void SetMode(int mode);
    void SetSampleRate(int rate);
    void SetBitRate(std::int16_t rate);
    void SetVersion(std::int16_t version);
    void SetLayer(std::int16_t layer);

    // The value control with the template's id, or nullptr.
    QLabel* Control(int id) const;
    QSize sizeHint() const override { return fixedSize; }

  private:
    int shownMode = -1;
    int shownSampleRate = -1;
    std::int16_t shownBitRate = -1;
    std::int16_t shownVersion = -1;
    std::int16_t shownLayer = -1;

    std::map<int, QLabel*> controls;
    QSize fixedSize;
};

}  // namespace zview
