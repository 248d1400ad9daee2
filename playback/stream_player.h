#pragma once
// The player: turns pieces of source files into sound. The frame pipeline (frame_pipeline.h) gives
// the frames of the pieces exactly as a save writes them (relinked across piece joins, whole
// bytes, at the level the document asks for); the player decodes each and queues its PCM on the
// wave-output device, one buffer per frame and at most kMaxQueuedBuffers ahead of the sound. The
// device hands every finished buffer to this player's playback thread (CWaveThread), which frees
// it, reports the played frame and decodes the next one.
//
// Threads: Play, Stop, Pause and Restart run on the user-interface thread; OnWaveDone and every
// callback it causes run on the playback thread. The player lock serialises the two: the playback
// thread holds it for each whole completion, Play for all of its work (its first refill included),
// a user stop around freeing the reader and resetting the device.
//
// A class that derives from the player must call ShutdownPlayer in its own destructor, before its
// members go: the playback thread calls the virtual callbacks until then.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/decoder.h"
#include "platform/message_thread.h"
#include "platform/setting_keys.h"
#include "platform/wave_out.h"
#include "playback/wave_thread.h"
#include "streamfile/audio_source.h"
#include "streamfile/frame_pipeline.h"

namespace zplayback {

using zstreamfile::CAudioSource;

// One PCM buffer: the device's header in the first 32 bytes, then the data area. The decoder writes
// at most one frame's 4608 bytes; a mono frame doubled in place fills the whole area.
inline constexpr std::size_t kPcmBlockBytes = 9248;
inline constexpr std::size_t kPcmHeaderBytes = 32;
inline constexpr std::size_t kPcmDataBytes = kPcmBlockBytes - kPcmHeaderBytes;
inline constexpr std::size_t kDecodeCapacity = zplatform::kDecoderOutputBytes;
// Buffers written to the device; one more, empty, waits to be filled.
inline constexpr int kMaxQueuedBuffers = 14;
// Without a chosen seek position the pipeline's automatic pre-roll applies.
inline constexpr std::uint64_t kChooseSeek = zstreamfile::kAutoPreRoll;
inline constexpr std::uint32_t kKeepCounting = zstreamfile::kKeepCounting;
inline constexpr std::uint16_t kLeaveGains = 0xFFFF;
inline constexpr int kUserStopWaitMs = 200;
inline constexpr char kNoDeviceFormat[] = "No audio output device can play %u Hz 16-bit stereo.";
inline constexpr const char* kProgramCaption = zplatform::kProgramName;

// The frame the device plays once a buffer has finished: the oldest buffer of the play still
// queued. `restarts` counts the pieces since Play whose NextPiece gave a `nextIndex` (a new count)
// up to that frame's piece, so a caller tells apart two parts that start at the same index.
struct NowPlaying {
    bool queued = false;      // false: no buffer of this play is queued any more
    std::uint32_t index = 0;  // the frame's document index
    std::uint32_t restarts = 0;
};

class CStreamPlayer {
  public:
    // Starts the playback thread and allocates the one empty buffer.
    CStreamPlayer();
    virtual ~CStreamPlayer();
    CStreamPlayer(const CStreamPlayer&) = delete;
    CStreamPlayer& operator=(const CStreamPlayer&) = delete;

    // Plays from the frame at `startBits` of `source` to the frame at `endBits` (both bit offsets in
    // its file), then asks NextPiece for more. `firstIndex` is the document index of the first
    // frame; reading starts at `seekBits` (kChooseSeek: the automatic pre-roll). Frames are
    // read through the source's open file. 1 when playback started; 0 when it did not (the reader
    // or the decoder cannot be made, the source's file is not open) or when it already ended
    // because nothing could be played, in which case OnPlayEnded has been called.
    int Play(CAudioSource* source, std::uint64_t startBits, std::uint64_t endBits, std::uint32_t firstIndex,
             std::uint64_t seekBits);
    // User (1): the user stops; the queued buffers come back without notifications. PlayOut (0):
    // the source is exhausted or writing failed; what is queued plays out.
    enum class StopKind { PlayOut = 0, User = 1 };
    void Stop(StopKind userStop);
    void Pause();
    void Restart();
    // Playback thread: one finished buffer.
    void OnWaveDone(zplatform::WaveHeader* header);
    // Stops playback, lets the returned buffers come home, ends the playback thread and frees the
    // device, the buffer and the decoder. Idempotent; no player code runs afterwards.
    void ShutdownPlayer();

    // For tests and benchmarks.
    int BufferCount() const { return bufferCount_.load(); }
    // True from Play until the playback thread let go of the play's reader: until then the
    // callbacks may still read what the pieces come from.
    bool HasReader() const { return reading_.load(); }
    bool HasDecoder() const { return decoder_ != nullptr; }
    CWaveThread& WaveThread() { return waveThread_; }
    // Buffers written to the device since the last Play.
    std::uint64_t BuffersWritten() const { return buffersWritten_.load(); }
    // Frames the play has taken from its pieces since Play (some may not be decoded yet); read it
    // in the callbacks, on their thread.
    std::uint64_t FramesTaken() const { return pipeline_.Counts().framesTaken; }

  protected:
    // Playback thread (and the user-interface thread during Play's first refill): the level the
    // frame at document index `index` is to sound at, kLeaveGains to keep its gains. `scanned`, when
    // given, receives the level the scan found; the player passes null.
    virtual std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t* scanned);
    // Playback thread: one buffer (one frame) has finished playing; `now` is what sounds next. After
    // the queue ran dry at a natural end it is called twice more with nothing queued. The reader
    // is gone by then (HasReader false).
    virtual void OnFramePlayed(const NowPlaying& now);
    // Same threads as FrameLevels: the next piece, or false when the range is done. `nextIndex` is
    // the document index of the piece's first frame, kKeepCounting to go on counting; `seekBits`
    // is where reading starts (kChooseSeek: the automatic pre-roll).
    virtual bool NextPiece(CAudioSource*& source, std::uint64_t& startBits, std::uint64_t& endBits,
                           std::uint32_t& nextIndex, std::uint64_t& seekBits);
    // Playback thread, or the calling thread when Play ends at once: playback ended by itself.
    virtual void OnPlayEnded();
    // The decoder every Play creates; a status with the error class makes Play fail.
    virtual zplatform::DecoderStatus CreatePlayerDecoder(zplatform::Decoder** out);
    // Same threads as FrameLevels: hands a frame's bytes, as rewritten for playing, to the decoder;
    // gives how many it took.
    virtual std::size_t FeedDecoder(const std::uint8_t* data, std::size_t length);

  private:
    // The pipeline's view of NextPiece and FrameLevels.
    class Feed final : public zstreamfile::SegmentFeed {
      public:
        explicit Feed(CStreamPlayer& owner) : owner_(owner) {}
        bool NextSegment(zstreamfile::PipelineSegment& segment) override;
        std::uint16_t FrameLevel(std::uint32_t index) override;

      private:
        CStreamPlayer& owner_;
    };
    struct CountedFrame {
        std::uint32_t index = 0;
        std::uint32_t restarts = 0;
    };

    void Refill();
    // Buffers of this play written after the one with write number `sequence`.
    std::uint32_t WrittenAfter(std::uint32_t sequence) const;
    NowPlaying BufferAfter(std::uint32_t sequence) const;
    bool WriteFrame(const std::uint8_t* data, std::size_t length, CountedFrame counted);
    bool AllocateBuffer();
    bool OpenDevice(std::uint32_t rate);
    void CloseDevice();
    void FreeReader();
    void TakeSource(CAudioSource* source);
    void DropSource();
    void EndPlay();
    void DropPlay();
    void ShowNotice();
    void LoseDevice();
    void ReportLostDevice();
    // The rest of a completion of this play's buffer `sequence`, under the lock.
    void CompleteBuffer(std::uint32_t sequence);
    // The player lock as the user-interface thread holds it for one scope; a stop or play from a
    // callback on the playback thread already holds it and takes nothing. `limited`: wait at most
    // kUserStopWaitMs before the lock is taken regardless of a completion still running.
    class UserLock {
      public:
        UserLock(CStreamPlayer& player, bool limited);
        ~UserLock();
        UserLock(const UserLock&) = delete;
        UserLock& operator=(const UserLock&) = delete;

      private:
        zplatform::TimedSemaphore* lock_;
    };

    CWaveThread waveThread_;
    zplatform::TimedSemaphore lock_;
    Feed feed_{*this};
    // Under the lock.
    zstreamfile::FramePipeline pipeline_{feed_};
    std::atomic<bool> reading_{false};
    zstreamfile::SourceHandle source_;  // while the pipeline reads it
    std::atomic<int> running_{0};

    zplatform::DecoderPtr decoder_;
    std::atomic<zplatform::WaveOut*> device_{nullptr};
    std::uint32_t deviceRate_ = 0;
    std::atomic<bool> paused_{false};
    bool reportFailure_ = true;
    // The device failure message waiting for the lock to be released.
    std::mutex noticeMutex_;
    bool noticePending_ = false;
    std::string noticeText_;
    std::string noticeCaption_;

    zplatform::WaveHeader* current_ = nullptr;
    std::atomic<int> bufferCount_{0};
    // Under the lock. Buffers of this play on the device, and buffers of stopped plays that a reset
    // handed back but whose done messages the playback thread has not handled yet. Only the first
    // fill this play's queue, hold back a new sample rate or end the play.
    int queued_ = 0;
    int late_ = 0;
    // Each play and each user stop starts a new serial; a buffer carries the serial it was written
    // under, so buffers of a stopped play that come back late notify nobody.
    std::uint32_t playSerial_ = 0;
    bool endReported_ = false;
    // Under the lock: a play that lost its device says so once, whichever way it learnt it.
    bool lostReported_ = false;
    zplatform::WaveResult lastWrite_ = zplatform::WaveResult::Ok;
    std::atomic<std::uint64_t> buffersWritten_{0};
    // The frame of each buffer written in this play, by its write number; the ring spans more than
    // can be queued at once.
    static constexpr std::size_t kWrittenRing = 32;
    static_assert(kWrittenRing > kMaxQueuedBuffers + 1 && (kWrittenRing & (kWrittenRing - 1)) == 0);
    CountedFrame written_[kWrittenRing] = {};
    bool shutDown_ = false;
};

}  // namespace zplayback
