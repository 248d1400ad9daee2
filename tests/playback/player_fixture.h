#pragma once
// Players and documents over scanned fixtures, on the virtual wave device: a player whose pieces a
// test lists, a recording view and UI, and waits on the playback thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "platform/virtual_wave.h"
#include "playback/stream_player.h"
#include "streamfile/audio_source.h"
#include "streamfile/scanned_source.h"

namespace zplayback::testing {

// The level records a scan of a fixture makes, with the fixture's file open; released on
// destruction. Null source when the file cannot be scanned.
class ScannedSource {
  public:
    explicit ScannedSource(std::string_view fixture);
    CAudioSource* get() const { return scanned_.get(); }
    CAudioSource* operator->() const { return scanned_.get(); }
    std::uint64_t Pos(std::uint32_t index) const { return scanned_->GetPosition(index); }

  private:
    zstreamfile::ScannedSource scanned_;
};

struct Piece {
    CAudioSource* source = nullptr;
    std::uint64_t startBits = 0;
    std::uint64_t endBits = 0;
    std::uint32_t nextIndex = kKeepCounting;
    std::uint64_t seekBits = kChooseSeek;
};

// Plays the pieces it is given, in order, and records what the player asks and reports.
class TestPlayer final : public CStreamPlayer {
  public:
    ~TestPlayer() override { ShutdownPlayer(); }

    std::vector<Piece> pieces;  // handed out by NextPiece, after the one given to Play
    std::function<std::uint16_t(std::uint32_t)> level;  // FrameLevels' answer; none: kLeaveGains
    bool failDecoder = false;
    std::function<void()> onPlayed;  // run on the playback thread at every played frame

    std::mutex mutex;
    std::vector<std::uint32_t> levelCalls;  // the indices FrameLevels was asked for
    std::vector<std::uint8_t> fed;          // every byte handed to the decoder
    std::vector<std::uint32_t> heard;       // at every played frame the index sounding next, or
                                            // kKeepCounting when nothing is queued
    std::atomic<int> played{0};
    std::atomic<int> ended{0};

    std::vector<std::uint32_t> LevelCalls() {
        std::lock_guard lock(mutex);
        return levelCalls;
    }
    std::vector<std::uint8_t> Fed() {
        std::lock_guard lock(mutex);
        return fed;
    }
    std::vector<std::uint32_t> Heard() {
        std::lock_guard lock(mutex);
        return heard;
    }

  protected:
    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t*) override {
        std::lock_guard lock(mutex);
        levelCalls.push_back(index);
        return level ? level(index) : kLeaveGains;
    }
    void OnFramePlayed(const NowPlaying& now) override {
        {
            std::lock_guard lock(mutex);
            heard.push_back(now.queued ? now.index : kKeepCounting);
        }
        ++played;
        if (onPlayed) {
            onPlayed();
        }
    }
    bool NextPiece(CAudioSource*& source, std::uint64_t& startBits, std::uint64_t& endBits,
                   std::uint32_t& nextIndex, std::uint64_t& seekBits) override {
        if (next_ >= pieces.size()) {
            return false;
        }
        const Piece& piece = pieces[next_++];
        source = piece.source;
        startBits = piece.startBits;
        endBits = piece.endBits;
        nextIndex = piece.nextIndex;
        seekBits = piece.seekBits;
        return true;
    }
    void OnPlayEnded() override { ++ended; }
    zplatform::DecoderStatus CreatePlayerDecoder(zplatform::Decoder** out) override {
        if (failDecoder) {
            *out = nullptr;
            return zplatform::kDecoderNoMemory;
        }
        return CStreamPlayer::CreatePlayerDecoder(out);
    }
    std::size_t FeedDecoder(const std::uint8_t* data, std::size_t length) override {
        {
            std::lock_guard lock(mutex);
            fed.insert(fed.end(), data, data + length);
        }
        return CStreamPlayer::FeedDecoder(data, length);
    }

  private:
    std::size_t next_ = 0;
};

class RecordingUi final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                         zplatform::MessageButtons) override {
        std::lock_guard lock(mutex);
        messages.push_back(caption + ": " + text);
        return zplatform::MessageAnswer::Ok;
    }

    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex);
        return messages;
    }

  private:
    std::mutex mutex;
    std::vector<std::string> messages;
};

// Records the play-cursor calls in order: "+" for one frame on, "@N" for a jump, "end".
class RecordingView final : public zdocument::DocumentView {
  public:
    std::atomic<bool> loop{false};

    void UpdateView() override {}
    bool IsLoopMode() override { return loop.load(); }
    void AdvancePlayCursor() override { Add("+"); }
    void MovePlayCursor(std::uint32_t position) override { Add("@" + std::to_string(position)); }
    void ScrollToPlayCursor() override {}
    void OnPlaybackEnded() override { Add("end"); }

    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // The calls without the "+" runs.
    std::vector<std::string> Jumps();

  private:
    void Add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Every test plays on its own virtual device with fresh settings and a recording UI.
class VirtualDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zplatform::InstallWaveBackend(&device);
        zplatform::InstallSettings(&settings);
        zplatform::InstallUiServices(&ui);
    }
    void TearDown() override {
        zplatform::InstallUiServices(nullptr);
        zplatform::InstallSettings(nullptr);
        zplatform::InstallWaveBackend(nullptr);
    }

    // Plays `frames` sample frames and waits until the playback thread has handled the returns.
    void Advance(CStreamPlayer& player, std::uint64_t frames);
    // Plays until nothing is queued any more (at most `limit` steps of one buffer).
    void PlayOut(CStreamPlayer& player, int limit = 2000);
    int Count(std::string_view logLine) const;

    zplatform::VirtualWaveBackend device;
    zplatform::MemorySettings settings;
    RecordingUi ui;
};

// Signed 16-bit samples of a byte record.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes);
// Root mean square of interleaved samples.
double Rms(const std::vector<std::int16_t>& samples);

}  // namespace zplayback::testing
