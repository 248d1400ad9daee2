/*
 * Shows five values of an MPEG stream as text in fixed labels. The constructor places captions and
 * value labels and files the value labels under their ids; each setter then compares its argument
 * with the value last shown, remembers it and writes the text through that map. The setters index
 * the map without a check, so the constructor has to create a label for each id they use.
 */
#include "view/info_bar.h"

#include <QCoreApplication>

#include "view/bar_layout.h"

namespace zview {

CInfoBar::CInfoBar(QWidget* parent) : QWidget(parent) {
    // Pairs a text that has to fit with the width of its control below, so a changed width belongs
    // in both places. A text 60 pixels wide in 47 units needs (64 * 4 + 46) / 47 = 6 for baseX,
    // which gives a control 70 pixels wide.
    const DialogUnits units(*this, {{QStringLiteral("MPEG"), 22},
                                    {QStringLiteral("Layer"), 18},
                                    {QStringLiteral("dual channel"), 47},
                                    {QStringLiteral("kBit/s"), 20},
                                    {QStringLiteral("48000"), 25},
                                    {QStringLiteral("320"), 18},
                                    {QStringLiteral("Hz"), 10}});
    AddStatic(this, units, QCoreApplication::translate("InfoBar", "MPEG"), {1, 3, 22, 8});
    // Only value labels enter the map; captions cannot be reached through Control.
    controls[kVersionId] = AddStatic(this, units, {}, {24, 2, 14, 11});
    AddStatic(this, units, QCoreApplication::translate("InfoBar", "Layer"), {41, 3, 18, 8});
    controls[kLayerId] = AddStatic(this, units, {}, {61, 2, 14, 11});
    controls[kModeId] = AddStatic(this, units, {}, {78, 2, 47, 11});
    controls[kBitRateId] = AddStatic(this, units, {}, {128, 2, 18, 11});
    AddStatic(this, units, QCoreApplication::translate("InfoBar", "kBit/s"), {147, 3, 20, 8});
    controls[kSampleRateId] = AddStatic(this, units, {}, {171, 2, 25, 11});
    AddStatic(this, units, QCoreApplication::translate("InfoBar", "Hz"), {197, 3, 10, 8});
    fixedSize = units.Size(210, 14);
    setFixedSize(fixedSize);
}

QLabel* CInfoBar::Control(int id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

void CInfoBar::SetMode(int mode) {
    if (mode == shownMode) {
        return;
    }
    shownMode = mode;
    // The macro only marks the texts for the translation tools. The look-up happens at each change
    // and needs the same context, "InfoBar".
    static const char* const kModes[] = {
        QT_TRANSLATE_NOOP("InfoBar", "stereo"), QT_TRANSLATE_NOOP("InfoBar", "joint stereo"),
        QT_TRANSLATE_NOOP("InfoBar", "dual channel"), QT_TRANSLATE_NOOP("InfoBar", "mono")};
    controls[kModeId]->setText(mode >= 0 && mode <= 3 ? QCoreApplication::translate("InfoBar", kModes[mode])
                                                      : QString());
}

void CInfoBar::SetSampleRate(int rate) {
    if (rate == shownSampleRate) {
        return;
    }
    shownSampleRate = rate;
    controls[kSampleRateId]->setText(rate == -1 ? QString() : QString::number(rate));
}

void CInfoBar::SetBitRate(std::int16_t rate) {
    if (rate == shownBitRate) {
        return;
    }
    shownBitRate = rate;
    controls[kBitRateId]->setText(rate == -1 ? QString() : QString::number(rate));
}

void CInfoBar::SetVersion(std::int16_t version) {
    if (version == shownVersion) {
        return;
    }
    shownVersion = version;
    // Version codes: 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5.
    static const char* const kVersions[] = {"2", "1", "2.5"};
    // The range check comes before the index, so -1 and unknown codes empty the field.
    controls[kVersionId]->setText(version >= 0 && version <= 2 ? QString::fromLatin1(kVersions[version])
                                                               : QString());
}

void CInfoBar::SetLayer(std::int16_t layer) {
    if (layer == shownLayer) {
        return;
    }
    shownLayer = layer;
    // Layer codes as in the header: 1 Layer III, 2 Layer II, 3 Layer I.
    static const char* const kLayers[] = {"3", "2", "1"};
    // Codes start at 1 and the array at 0: code 1 reads entry 0, "3".
    controls[kLayerId]->setText(layer >= 1 && layer <= 3 ? QString::fromLatin1(kLayers[layer - 1])
                                                         : QString());
}

}  // namespace zview
