// Fades change entries' gains and displayed levels in place; the renderer and the player turn the
// levels into global_gain values. Each command is one undo step of the gains it changed; none
// changes the list's structure, so they may run while the document plays.

#include <algorithm>
#include <cmath>

#include "document/zorvel_mp3_doc.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "streamfile/audio_source.h"

namespace zdocument {

namespace {

// Read at every use, as unsigned 32-bit values, never clamped.
std::uint32_t FadeSetting(const char* key, int fallback) {
    return static_cast<std::uint32_t>(
        zplatform::CurrentSettings().GetInt(zplatform::kFadeSection, key, fallback));
}

}  // namespace

// Maps t from 0 to 1 onto 0 to 1, rising throughout. The ease-out curves do most of it early and
// the ease-in one late: at t = 0.5 they give 0.96875 (quintic), 0.875 (cubic) and 0.03125.
float CZorvelMP3Doc::FadeCurveValue(FadeCurve curve, float t) {
    const double x = t;
    switch (curve) {
        case FadeCurve::EaseOutQuintic:
            return static_cast<float>(1.0 - std::pow(1.0 - x, 5.0));
        case FadeCurve::EaseOutCubic:
            return static_cast<float>(1.0 - std::pow(1.0 - x, 3.0));
        case FadeCurve::EaseInQuintic:
            return static_cast<float>(std::pow(x, 5.0));
        case FadeCurve::Linear:
            break;
    }
    return t;
}

float CZorvelMP3Doc::FadeDepth() const {
    // The setting counts hundredths of full gain, so the default 2 is 0.02.
    return static_cast<float>(FadeSetting("FadeDepth", 2)) * 0.01f;
}

void CZorvelMP3Doc::SetEntryGain(FrameEntry& entry, float gain) {
    entry.gain = gain;
    // The level is taken from the source each time, not from the entry, so repeated changes do not
    // pile up rounding. Level 201 with gain 0.5 and shift -10 gives 100.5, cut to 100, then 90.
    const float level = static_cast<float>(entry.source->GetLevel(entry.sourceIndex)) * gain;
    entry.SetLevel(static_cast<std::uint16_t>(std::clamp(static_cast<int>(level) + entry.shift, 0, 255)));
}

void CZorvelMP3Doc::PushGainUndo(std::uint32_t first, std::uint32_t last) {
    // Without memory for the step the fade is still made, as it always was.
    if (!PushUndo(UndoKind::Gains, first, last - first + 1)) {
        LoseCleanState();
    }
}

void CZorvelMP3Doc::ApplyFade(std::uint32_t first, std::uint32_t last, bool fadeIn, bool recordUndo) {
    // A single frame has no slope: span would be 0 and t would be 0 / 0.
    if (first == last || !ValidRange(first, last)) {
        return;
    }
    zplatform::WaitCursor wait;
    if (recordUndo) {
        PushGainUndo(first, last);
    }
    const float depth = FadeDepth();
    const float span = static_cast<float>(last - first);
    for (std::uint32_t i = first; i <= last; ++i) {
        const float t = static_cast<float>(i - first) / span;
        const float c = FadeCurveValue(fadeCurve, t);
        // The amount is taken off the gain the entry has, so fading twice goes deeper. With depth
        // 0.02, a linear fade-out over five frames takes off 0, 0.005, 0.01, 0.015 and 0.02; a
        // fade-in takes them in reverse.
        const float x = fadeIn ? depth * (1.0f - c) : depth * c;
        FrameEntry& entry = *Entry(i);
        SetEntryGain(entry, x >= entry.gain ? 0.0f : entry.gain - x);
    }
    SetModifiedFlag(true);
    UpdateAllViews();
}

void CZorvelMP3Doc::FadeIn(std::uint32_t first, std::uint32_t last) {
    ApplyFade(first, last, true, true);
}

void CZorvelMP3Doc::FadeOut(std::uint32_t first, std::uint32_t last) {
    ApplyFade(first, last, false, true);
}

void CZorvelMP3Doc::AutoFade(std::uint32_t first, std::uint32_t last) {
    if (!ValidRange(first, last)) {
        return;
    }
    // 64 bits keep first + leadIn from wrapping when a setting of -1 reads as 4294967295.
    const std::uint64_t leadIn = FadeSetting("LeadIn", 20);
    const std::uint64_t leadOut = FadeSetting("LeadOut", 20);
    // Both fades are one step.
    if (first != last) {
        PushGainUndo(first, last);
    }
    // Over frames 0 to 99 with both settings at 20, the fades cover 0 to 20 and 79 to 99. On a
    // short range they overlap and both lower the shared frames.
    ApplyFade(first, static_cast<std::uint32_t>(std::min<std::uint64_t>(first + leadIn, last)), true, false);
    ApplyFade(last - first < leadOut ? first : static_cast<std::uint32_t>(last - leadOut), last, false,
              false);
}

template <class NewGain>
void CZorvelMP3Doc::ChangeGains(std::uint32_t first, std::uint32_t last, NewGain newGain) {
    if (!ValidRange(first, last)) {
        return;
    }
    zplatform::WaitCursor wait;
    PushGainUndo(first, last);
    for (std::uint32_t i = first; i <= last; ++i) {
        FrameEntry& entry = *Entry(i);
        // newGain runs before SetEntryGain works out the level, which is how ShiftLevels gets its
        // new shift counted.
        SetEntryGain(entry, newGain(entry));
    }
    SetModifiedFlag(true);
    UpdateAllViews();
}

void CZorvelMP3Doc::DeleteFade(std::uint32_t first, std::uint32_t last) {
    ChangeGains(first, last, [](const FrameEntry&) { return 1.0f; });
}

void CZorvelMP3Doc::FadeLevelDown(std::uint32_t first, std::uint32_t last) {
    const float depth = FadeDepth();
    ChangeGains(first, last, [depth](const FrameEntry& entry) { return std::max(entry.gain - depth, 0.0f); });
}

void CZorvelMP3Doc::FadeLevelUp(std::uint32_t first, std::uint32_t last) {
    const float depth = FadeDepth();
    ChangeGains(first, last, [depth](const FrameEntry& entry) { return std::min(entry.gain + depth, 1.0f); });
}

void CZorvelMP3Doc::ShiftLevels(std::uint32_t first, std::uint32_t last, int steps) {
    if (steps == 0) {
        return;
    }
    ChangeGains(first, last, [steps](FrameEntry& entry) {
        // The shift is kept apart from the clamped level, so nothing is lost at the ends: at full
        // gain, 250 raised by 10 shows 255 and lowered by 10 shows 250 again.
        entry.shift = static_cast<std::int16_t>(std::clamp(entry.shift + steps, -255, 255));
        return entry.gain;
    });
}

void CZorvelMP3Doc::SetFadeCurve(FadeCurve k) {
    // Other values leave the current curve in place.
    if (k >= FadeCurve::Linear && k <= FadeCurve::EaseInQuintic) {
        fadeCurve = k;
    }
}

}  // namespace zdocument
