#pragma once
// Documents built from hand-made sources: no file, the same entries a scan would make.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "streamfile/audio_source.h"

namespace zdocument::testing {

using zstreamfile::CAudioSource;

class RecordingUi final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string&,
                                         zplatform::MessageButtons) override {
        messages.push_back(text);
        return answer;
    }
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }
    void SetProgressRange(int, int high) override { progressHigh = high; }
    void SetProgressPos(int pos) override { progress.push_back(pos); }
    void ShowProgress() override {}
    void HideProgress() override { ++hides; }

    std::vector<std::string> messages;
    // What every question is answered with.
    zplatform::MessageAnswer answer = zplatform::MessageAnswer::Ok;
    std::vector<int> progress;
    int waitDepth = 0;
    int progressHigh = 0;
    int hides = 0;
};

class RecordingView final : public DocumentView {
  public:
    void UpdateView() override { ++updates; }
    bool IsLoopMode() override { return false; }
    void AdvancePlayCursor() override {}
    void MovePlayCursor(std::uint32_t position) override { moves.push_back(position); }
    void ScrollToPlayCursor() override { ++scrolls; }
    void OnPlaybackEnded() override {}

    int updates = 0;
    std::vector<std::uint32_t> moves;
    int scrolls = 0;
};

struct SourceSpec {
    std::uint32_t frames = 10;
    std::uint16_t layer = 1;
    std::uint16_t version = 1;
    // Frame i has level levelBase + i % 50 unless levels are given.
    std::vector<std::uint16_t> levels;
    std::uint16_t levelBase = 100;
    // 418 bytes per frame, 26 ms (MPEG-1 Layer III, 128 kbit/s, 44.1 kHz).
    std::uint64_t frameBits = 418 * 8;
    std::string name = "source.mp3";
};

// Running totals as the scan keeps them: 1152 / 44.1 ms per frame, truncated.
inline std::uint32_t TimeAfter(std::uint32_t frames) {
    return static_cast<std::uint32_t>(frames * (1152.0 / 44.1));
}

// A source of `spec.frames` records whose references are still owned by the caller (as after a
// scan's AddLevel calls), unless scanned into a document.
inline CAudioSource* MakeSource(const SourceSpec& spec) {
    CAudioSource* source = CAudioSource::Create();
    source->SetLayerCode(spec.layer);
    source->SetVersionCode(spec.version);
    source->SetFileName(spec.name);
    for (std::uint32_t i = 0; i < spec.frames; ++i) {
        const std::uint16_t level =
            spec.levels.empty() ? static_cast<std::uint16_t>(spec.levelBase + i % 50) : spec.levels[i];
        source->AddLevel(i * spec.frameBits, level, 44100, 1, 128, 26, TimeAfter(i + 1));
    }
    return source;
}

// Hands every record of a new source to `doc` as the scan does.
inline CAudioSource* ScanInto(CZorvelMP3Doc& doc, const SourceSpec& spec) {
    CAudioSource* source = CAudioSource::Create();
    source->SetLayerCode(spec.layer);
    source->SetVersionCode(spec.version);
    for (std::uint32_t i = 0; i < spec.frames; ++i) {
        const std::uint16_t level =
            spec.levels.empty() ? static_cast<std::uint16_t>(spec.levelBase + i % 50) : spec.levels[i];
        source->AddLevel(i * spec.frameBits, level, 44100, 1, 128, 26, TimeAfter(i + 1));
        doc.OnFrameScanned(source, i + 1, level, i * spec.frameBits, 44100, 1, 128, 26, TimeAfter(i + 1));
    }
    doc.SetDocPath(spec.name);
    doc.OnScanDone();
    return source;
}

// The source index of every entry, in list order.
inline std::vector<std::uint32_t> Indices(const CZorvelMP3Doc& doc) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
        out.push_back(doc.GetEntry(i)->sourceIndex);
    }
    return out;
}

inline std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = first; i <= last; ++i) {
        out.push_back(i);
    }
    return out;
}

inline std::vector<std::uint32_t> Concat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Installs a recording UI and fresh settings for one test.
class DocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zplatform::InstallUiServices(&ui);
        zplatform::InstallSettings(&settings);
    }
    void TearDown() override {
        zplatform::InstallUiServices(nullptr);
        zplatform::InstallSettings(nullptr);
    }

    RecordingUi ui;
    zplatform::MemorySettings settings;
};

}  // namespace zdocument::testing
