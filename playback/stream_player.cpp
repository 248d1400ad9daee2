#include "playback/stream_player.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "bitstream/frame_header.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "platform/ui_services.h"

namespace zplayback {

using zplatform::WaveHeader;
using zplatform::WaveResult;

namespace {

// The front of a PCM block: the device's header, the serial of the play that wrote it and its
// write number in that play.
struct PcmBlockHead {
    WaveHeader header;
    std::uint32_t serial = 0;
    // Counts modulo 2^32, which the ring of written frames divides.
    std::uint32_t sequence = 0;
};
static_assert(sizeof(PcmBlockHead) <= kPcmHeaderBytes);

PcmBlockHead* HeadOf(WaveHeader* header) {
    return reinterpret_cast<PcmBlockHead*>(header->user);
}

void FreeBlock(WaveHeader* header) {
    PcmBlockHead* head = HeadOf(header);
    head->~PcmBlockHead();
    std::free(head);
}

std::uint32_t FormatFlagFor(std::uint32_t rate) {
    if (rate == 11025) {
        return zplatform::WAVE_FORMAT_1S16;
    }
    if (rate == 22050) {
        return zplatform::WAVE_FORMAT_2S16;
    }
    return zplatform::WAVE_FORMAT_4S16;
}

}  // namespace

CStreamPlayer::CStreamPlayer() {
    waveThread_.Start(this);
    AllocateBuffer();
}

CStreamPlayer::~CStreamPlayer() {
    ShutdownPlayer();
}

void CStreamPlayer::ShutdownPlayer() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    Stop(StopKind::User);
    // The reset has posted every queued buffer as done; the thread frees them before it quits.
    waveThread_.End();
    if (device_.load() != nullptr) {
        WaveOutReset(device_.load());
        CloseDevice();
    }
    if (current_ != nullptr) {
        FreeBlock(current_);
        current_ = nullptr;
        bufferCount_.fetch_sub(1);
    }
    decoder_.reset();
}

// ---- callbacks: the base plays at the stored levels, one piece only ----

std::uint16_t CStreamPlayer::FrameLevels(std::uint32_t, std::uint16_t*) {
    return kLeaveGains;
}

void CStreamPlayer::OnFramePlayed(const NowPlaying&) {}

bool CStreamPlayer::NextPiece(CAudioSource*&, std::uint64_t&, std::uint64_t&, std::uint32_t&,
                              std::uint64_t&) {
    return false;
}

void CStreamPlayer::OnPlayEnded() {}

zplatform::DecoderStatus CStreamPlayer::CreatePlayerDecoder(zplatform::Decoder** out) {
    return zplatform::CreateDecoder(zplatform::DecoderOptions{}, out);
}

std::size_t CStreamPlayer::FeedDecoder(const std::uint8_t* data, std::size_t length) {
    return decoder_->Feed(data, length);
}

namespace {

// The player lock for one scope, on the playback thread.
class HeldLock {
  public:
    explicit HeldLock(zplatform::TimedSemaphore& lock) : lock_(lock) { lock_.Acquire(); }
    ~HeldLock() { lock_.Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    zplatform::TimedSemaphore& lock_;
};

}  // namespace

// ---- user-interface thread ----

CStreamPlayer::UserLock::UserLock(CStreamPlayer& player, bool limited)
    // A callback on the playback thread that stops or plays already holds the lock.
    : lock_(player.waveThread_.Queue()->IsCurrentThread() ? nullptr : &player.lock_) {
    // Past the limit the stop waits on: freeing the reader or resetting the device under a
    // completion that is still using them would be worse than a late stop.
    if (lock_ != nullptr && (!limited || !lock_->TryAcquireFor(std::chrono::milliseconds(kUserStopWaitMs)))) {
        lock_->Acquire();
    }
}

CStreamPlayer::UserLock::~UserLock() {
    if (lock_ != nullptr) {
        lock_->Release();
    }
}

int CStreamPlayer::Play(CAudioSource* source, std::uint64_t startBits, std::uint64_t endBits,
                        std::uint32_t firstIndex, std::uint64_t seekBits) {
    if (source == nullptr || shutDown_) {
        return 0;
    }
    bool ended = false;
    {
        // Held for the whole start, so that completions of a play that was just stopped, still waiting
        // on the playback thread, never run alongside the first refill.
        const UserLock lock(*this, false);
        if (reading_.load() || queued_ > 0) {
            // Playing already, or still playing out: the old play is dropped as by a user stop.
            DropPlay();
        }
        zstreamfile::PipelineSegment first;
        first.source = source;
        first.startBits = startBits;
        first.endBits = endBits;
        first.seekBits = seekBits;
        first.firstIndex = firstIndex;
        if (!pipeline_.Start(&first)) {
            return 0;
        }
        zplatform::Decoder* decoder = nullptr;
        if (zplatform::StatusClassOf(CreatePlayerDecoder(&decoder)) == zplatform::StatusClass::Error ||
            decoder == nullptr) {
            pipeline_.Stop();
            return 0;
        }
        decoder_.reset(decoder);
        reportFailure_ = true;
        reading_.store(true);
        TakeSource(source);

        running_.store(1);
        ++playSerial_;
        endReported_ = false;
        lostReported_ = false;
        lastWrite_ = WaveResult::Ok;
        buffersWritten_.store(0);
        if (current_ == nullptr) {
            AllocateBuffer();
        }
        Refill();

        // Nothing of this play queued: no done message will ever come back to end it (those of a
        // stopped play do not).
        ended = endReported_ || queued_ == 0;
        if (!endReported_ && queued_ == 0) {
            FreeReader();
            DropSource();
            EndPlay();
        }
    }
    ShowNotice();
    return ended ? 0 : 1;
}

void CStreamPlayer::Stop(StopKind userStop) {
    running_.store(userStop == StopKind::User ? 0 : 1);
    if (userStop == StopKind::PlayOut) {
        FreeReader();
        DropSource();
        return;
    }
    const UserLock lock(*this, true);
    DropPlay();
}

// Under the lock: the play's buffers come back through the reset as late ones.
void CStreamPlayer::DropPlay() {
    running_.store(0);
    FreeReader();
    DropSource();
    ++playSerial_;
    late_ += queued_;
    queued_ = 0;
    if (zplatform::WaveOut* device = device_.load()) {
        WaveOutReset(device);
        // A device reset while paused would stay silent for the next play that finds it open.
        if (paused_.exchange(false)) {
            WaveOutRestart(device);
        }
    }
    // No late buffer will come back to close it.
    if (late_ == 0) {
        CloseDevice();
    }
}

void CStreamPlayer::Pause() {
    if (zplatform::WaveOut* device = device_.load()) {
        if (WaveOutPause(device) == WaveResult::Ok) {
            paused_.store(true);
        }
    }
}

void CStreamPlayer::Restart() {
    if (zplatform::WaveOut* device = device_.load()) {
        WaveOutRestart(device);
    }
    paused_.store(false);
}

// ---- playback thread ----

void CStreamPlayer::OnWaveDone(WaveHeader* header) {
    if (header == nullptr || header->user == 0) {
        return;
    }
    {
        // Freed under the lock too: Play's first refill allocates buffers and counts them.
        const HeldLock lock(lock_);
        if (HeadOf(header)->serial != playSerial_) {
            // A stopped play's buffer, handed back by the reset: the device it was written to may be
            // closed, and the device open now belongs to the current play, if any.
            FreeBlock(header);
            bufferCount_.fetch_sub(1);
            --late_;
            if (late_ == 0 && queued_ == 0 && (running_.load() == 0 || endReported_)) {
                CloseDevice();
            }
            return;
        }
        const std::uint32_t sequence = HeadOf(header)->sequence;
        const bool lost = (header->flags & zplatform::kWaveHeaderLost) != 0;
        if (zplatform::WaveOut* device = device_.load()) {
            WaveOutUnprepareHeader(device, header);
        }
        FreeBlock(header);
        bufferCount_.fetch_sub(1);
        --queued_;
        if (lost) {
            // Nothing of this play will sound any more: it ends here, not as if it had played out.
            LoseDevice();
        } else {
            CompleteBuffer(sequence);
        }
    }
    ShowNotice();
}

void CStreamPlayer::CompleteBuffer(std::uint32_t sequence) {
    // A callback may stop this play or start another; from then on the buffer is not its business.
    // A stop waiting for the lock has only cleared running_: the completion finishes first.
    const bool running = running_.load() != 0;
    const std::uint32_t serial = playSerial_;
    const auto stillThisPlay = [&] { return running && playSerial_ == serial; };
    // The buffer after this one sounds now. When the queue had run dry (a new sample rate waits
    // for it), the one the refill writes is next, so it is reported after the refill.
    const bool nextQueued = WrittenAfter(sequence) > 0;
    if (stillThisPlay() && nextQueued) {
        OnFramePlayed(BufferAfter(sequence));
    }
    if (stillThisPlay()) {
        Refill();
    }
    if (stillThisPlay() && !nextQueued && !endReported_) {
        OnFramePlayed(BufferAfter(sequence));
    }
    if (stillThisPlay() && queued_ == 0) {
        if (!endReported_) {
            OnFramePlayed(NowPlaying{});
            OnFramePlayed(NowPlaying{});
        }
        CloseDevice();
        // Also when the buffers ran out with a piece still open (no buffer could be allocated).
        FreeReader();
        DropSource();
        EndPlay();
    }
}

// ---- the refill and its steps (under the lock, on either thread) ----

void CStreamPlayer::Refill() {
    while (reading_.load() && current_ != nullptr && queued_ < kMaxQueuedBuffers) {
        const zstreamfile::OutputFrame* frame = pipeline_.Next();
        if (frame == nullptr) {
            // The range is done (or a piece could not be read): what is queued plays out.
            Stop(StopKind::PlayOut);
            return;
        }
        // A new sample rate: the device may be reopened only once every buffer queued at the old
        // rate has come back, so the frame waits for the last completion.
        const std::uint32_t rate = zbitstream::SampleRateHz(frame->held->header);
        if (device_.load() != nullptr && deviceRate_ != rate && queued_ > 0) {
            return;
        }
        const bool written =
            WriteFrame(frame->data, frame->bytes, CountedFrame{frame->index, frame->restarts});
        pipeline_.Release();
        if (!written) {
            if (lastWrite_ == WaveResult::DeviceLost) {
                ReportLostDevice();
            }
            Stop(StopKind::PlayOut);
            EndPlay();
            return;
        }
    }
}

std::uint32_t CStreamPlayer::WrittenAfter(std::uint32_t sequence) const {
    return static_cast<std::uint32_t>(buffersWritten_.load()) - sequence - 1;
}

NowPlaying CStreamPlayer::BufferAfter(std::uint32_t sequence) const {
    if (WrittenAfter(sequence) == 0) {
        return NowPlaying{};
    }
    const CountedFrame& next = written_[(sequence + 1) % kWrittenRing];
    return NowPlaying{true, next.index, next.restarts};
}

bool CStreamPlayer::WriteFrame(const std::uint8_t* data, std::size_t length, CountedFrame counted) {
    while (current_ != nullptr && length > 0) {
        const std::size_t took = FeedDecoder(data, length);
        if (took == 0) {
            return false;
        }
        data += took;
        length -= took;

        char* out = current_->data;
        std::size_t written = 0;
        const zplatform::DecoderStatus status = decoder_->Decode(out, kDecodeCapacity, &written);
        if (!zplatform::StatusProducedAudio(status)) {
            continue;
        }
        int channels = 0;
        long sampleRate = 0;
        decoder_->Format(&channels, &sampleRate);
        if (!OpenDevice(static_cast<std::uint32_t>(sampleRate))) {
            return false;
        }
        if (channels == 1) {
            // Last sample first, so that no sample is overwritten before it was copied.
            auto* samples = reinterpret_cast<std::int16_t*>(out);
            for (std::size_t i = written / 2; i-- > 0;) {
                samples[2 * i] = samples[i];
                samples[2 * i + 1] = samples[i];
            }
            written *= 2;
        }
        current_->bufferLength = static_cast<std::uint32_t>(written);
        current_->flags = 0;
        HeadOf(current_)->serial = playSerial_;
        const auto sequence = static_cast<std::uint32_t>(buffersWritten_.load());
        HeadOf(current_)->sequence = sequence;
        written_[sequence % kWrittenRing] = counted;
        zplatform::WaveOut* device = device_.load();
        if (WaveOutPrepareHeader(device, current_) != WaveResult::Ok) {
            return false;
        }
        lastWrite_ = WaveOutWrite(device, current_);
        if (lastWrite_ != WaveResult::Ok) {
            WaveOutUnprepareHeader(device, current_);
            return false;
        }
        buffersWritten_.fetch_add(1);
        ++queued_;
        current_ = nullptr;
        AllocateBuffer();
    }
    return true;
}

bool CStreamPlayer::AllocateBuffer() {
    void* block = std::calloc(1, kPcmBlockBytes);
    if (block == nullptr) {
        current_ = nullptr;
        return false;
    }
    auto* head = new (block) PcmBlockHead{};
    head->header.data = static_cast<char*>(block) + kPcmHeaderBytes;
    head->header.user = reinterpret_cast<std::uintptr_t>(block);
    current_ = &head->header;
    bufferCount_.fetch_add(1);
    return true;
}

bool CStreamPlayer::OpenDevice(std::uint32_t rate) {
    if (device_.load() != nullptr && deviceRate_ == rate) {
        return true;
    }
    const unsigned count = zplatform::WaveOutGetNumDevs();
    zplatform::Settings& settings = zplatform::CurrentSettings();
    const int chosen = zplatform::WaveOutResolveDevice(
        settings.GetString(zplatform::kSettingsSection, zplatform::kAudioDeviceNameValue, ""),
        settings.GetInt(zplatform::kSettingsSection, zplatform::kAudioDeviceValue, static_cast<int>(count)));
    const int first =
        chosen >= 0 && static_cast<unsigned>(chosen) < count ? chosen : static_cast<int>(count) - 1;
    const std::uint32_t flag = FormatFlagFor(rate);
    std::string errorText;
    std::string lastName;
    bool tried = false;
    for (int device = first; device >= 0; --device) {
        zplatform::WaveOutCaps caps;
        if (zplatform::WaveOutGetDevCaps(static_cast<unsigned>(device), &caps) != WaveResult::Ok) {
            continue;
        }
        lastName = caps.productName;
        if ((caps.formats & flag) == 0 || caps.channels != 2) {
            continue;
        }
        CloseDevice();
        deviceRate_ = rate;
        zplatform::WaveOut* handle = nullptr;
        const WaveResult result =
            zplatform::WaveOutOpen(&handle, static_cast<unsigned>(device), zplatform::StereoPcm16(rate),
                                   waveThread_.Queue(), reinterpret_cast<std::uintptr_t>(this));
        if (result == WaveResult::Ok && handle != nullptr) {
            device_.store(handle);
            paused_.store(false);
            return true;
        }
        errorText = zplatform::WaveOutGetErrorText(result);
        tried = true;
    }
    if (reportFailure_) {
        reportFailure_ = false;
        std::lock_guard guard(noticeMutex_);
        if (tried) {
            noticeText_ = errorText;
            noticeCaption_ = lastName;
        } else {
            char text[96];
            std::snprintf(text, sizeof(text), kNoDeviceFormat, rate);
            noticeText_ = text;
            noticeCaption_ = kProgramCaption;
        }
        noticePending_ = true;
    }
    return false;
}

// Under the lock: the device of the current play went away with its buffers.
void CStreamPlayer::LoseDevice() {
    ReportLostDevice();
    DropPlay();
    EndPlay();
}

void CStreamPlayer::ReportLostDevice() {
    if (lostReported_) {
        return;
    }
    lostReported_ = true;
    std::lock_guard guard(noticeMutex_);
    noticeText_ = zplatform::WaveOutGetErrorText(WaveResult::DeviceLost);
    noticeCaption_ = kProgramCaption;
    noticePending_ = true;
}

void CStreamPlayer::ShowNotice() {
    // Shown only once the lock is free: the shell may carry the message box over to the user-interface
    // thread and wait for it there, while that thread waits for the lock in a stop.
    std::string text;
    std::string caption;
    {
        std::lock_guard guard(noticeMutex_);
        if (!noticePending_) {
            return;
        }
        noticePending_ = false;
        text = noticeText_;
        caption = noticeCaption_;
    }
    zplatform::CurrentUiServices().ShowMessage(text, caption, zplatform::MessageButtons::Ok);
}

void CStreamPlayer::CloseDevice() {
    zplatform::WaveOut* device = device_.exchange(nullptr);
    if (device == nullptr) {
        return;
    }
    if (zplatform::WaveOutClose(device) == WaveResult::StillPlaying) {
        WaveOutReset(device);
        zplatform::WaveOutClose(device);
    }
    paused_.store(false);
}

bool CStreamPlayer::Feed::NextSegment(zstreamfile::PipelineSegment& segment) {
    owner_.DropSource();
    CAudioSource* source = nullptr;
    std::uint64_t startBits = 0;
    std::uint64_t endBits = 0;
    std::uint32_t nextIndex = kKeepCounting;
    std::uint64_t seekBits = kChooseSeek;
    if (!owner_.NextPiece(source, startBits, endBits, nextIndex, seekBits) || source == nullptr ||
        !source->GetFile().IsOpen()) {
        // The frames still held play out before the player stops.
        return false;
    }
    owner_.TakeSource(source);
    segment.source = source;
    segment.startBits = startBits;
    segment.endBits = endBits;
    segment.seekBits = seekBits;
    segment.firstIndex = nextIndex;
    return true;
}

std::uint16_t CStreamPlayer::Feed::FrameLevel(std::uint32_t index) {
    return owner_.FrameLevels(index, nullptr);
}

// The last thing a play does with its pieces: the callbacks that read them (FrameLevels,
// NextPiece) are never called for this play again.
void CStreamPlayer::FreeReader() {
    pipeline_.Stop();
    reading_.store(false);
}

void CStreamPlayer::TakeSource(CAudioSource* source) {
    source_ = zstreamfile::SourceHandle(source);
}

void CStreamPlayer::DropSource() {
    source_.Reset();
}

void CStreamPlayer::EndPlay() {
    if (!endReported_) {
        endReported_ = true;
        OnPlayEnded();
    }
}

}  // namespace zplayback
