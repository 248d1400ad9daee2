#pragma once
// Wave output: numbered devices with capabilities, and an open device that plays queued PCM buffers
// and hands each one back, once, as a done message to the callback thread when it has been played.
//
// Messages posted to the callback thread (param1 is always the device handle):
//   MM_WOM_OPEN when WaveOutOpen succeeded, MM_WOM_CLOSE when WaveOutClose succeeded, and
//   MM_WOM_DONE for each finished buffer, with its WaveHeader* as param2, in the order written.
// A buffer is done when its last sample has been played (not when it was copied), or at once by
// WaveOutReset; its kWaveHeaderDone flag is set before the message is posted. When the device or the
// audio server goes away, every queued buffer comes back at once with kWaveHeaderLost set as well,
// and later writes fail with DeviceLost: a caller never mistakes a lost device for a play's end.
//
// The functions may be called from any thread; the backend behind them is the installed one, else the
// virtual device when the environment variable ZORVEL_AUDIO is "virtual", else the one the setting
// "Settings"/"audio backend" names ("virtual" or "server"), else the audio server.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/setting_keys.h"

namespace zplatform {

class MessageThread;

inline constexpr std::uint32_t MM_WOM_OPEN = 955;
inline constexpr std::uint32_t MM_WOM_CLOSE = 956;
inline constexpr std::uint32_t MM_WOM_DONE = 957;

// Capability flags: rate class (1: 11025, 2: 22050, 4: 44100 Hz), mono or stereo, 8 or 16 bits.
inline constexpr std::uint32_t WAVE_FORMAT_1M08 = 0x001;
inline constexpr std::uint32_t WAVE_FORMAT_1S08 = 0x002;
inline constexpr std::uint32_t WAVE_FORMAT_1M16 = 0x004;
inline constexpr std::uint32_t WAVE_FORMAT_1S16 = 0x008;
inline constexpr std::uint32_t WAVE_FORMAT_2M08 = 0x010;
inline constexpr std::uint32_t WAVE_FORMAT_2S08 = 0x020;
inline constexpr std::uint32_t WAVE_FORMAT_2M16 = 0x040;
inline constexpr std::uint32_t WAVE_FORMAT_2S16 = 0x080;
inline constexpr std::uint32_t WAVE_FORMAT_4M08 = 0x100;
inline constexpr std::uint32_t WAVE_FORMAT_4S08 = 0x200;
inline constexpr std::uint32_t WAVE_FORMAT_4M16 = 0x400;
inline constexpr std::uint32_t WAVE_FORMAT_4S16 = 0x800;
inline constexpr std::uint32_t kWaveFormatAll = 0xFFF;

enum class WaveResult : std::uint32_t {
    Ok = 0,
    Error,
    BadDeviceId,
    Allocated,
    InvalidHandle,
    NoDriver,
    NoMemory,
    InvalidParam,
    BadFormat,
    StillPlaying,
    Unprepared,
    DeviceLost,
};

inline constexpr std::uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 2;
    std::uint32_t samplesPerSec = 44100;
    std::uint32_t avgBytesPerSec = 4 * 44100;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
};

// The device format the player opens: 16-bit stereo PCM at `sampleRate`.
WaveFormat StereoPcm16(std::uint32_t sampleRate);

struct WaveOutCaps {
    std::string productName;
    std::uint32_t formats = 0;
    // 2 for a device that plays stereo (also one with more channels), 1 for a mono device.
    std::uint16_t channels = 0;
    bool isDefault = false;
    // What names this device for as long as it exists, whatever is plugged in or removed before it
    // (the server's sink name); the number of a device is only its place in today's list.
    std::string deviceName;
};

inline constexpr std::uint32_t kWaveHeaderDone = 0x01;
inline constexpr std::uint32_t kWaveHeaderPrepared = 0x02;
inline constexpr std::uint32_t kWaveHeaderInQueue = 0x10;
// Handed back unplayed because the device went away.
inline constexpr std::uint32_t kWaveHeaderLost = 0x20;

// Owned by the caller; must stay put and untouched from WaveOutWrite until its done message.
// Small enough to sit in the 32 bytes in front of a PCM buffer's data area.
struct WaveHeader {
    char* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t flags = 0;
    std::uintptr_t user = 0;
};
static_assert(sizeof(WaveHeader) <= 32);

class WaveOut;

unsigned WaveOutGetNumDevs();
// Fails (BadDeviceId) for a device number out of range, NoDriver when the backend is unreachable.
WaveResult WaveOutGetDevCaps(unsigned device, WaveOutCaps* caps);
// Opens `device` with `format`; `callback` (may be null) receives the messages. On failure *out is null.
WaveResult WaveOutOpen(WaveOut** out, unsigned device, const WaveFormat& format, MessageThread* callback,
                       std::uintptr_t instance);
// The instance data given to WaveOutOpen, 0 for an invalid handle.
std::uintptr_t WaveOutInstance(WaveOut* handle);
WaveResult WaveOutPrepareHeader(WaveOut* handle, WaveHeader* header);
// StillPlaying while the buffer is queued; Ok for a header that was never prepared.
WaveResult WaveOutUnprepareHeader(WaveOut* handle, WaveHeader* header);
// Unprepared for a header not prepared, InvalidParam for an empty buffer or one that is already queued.
WaveResult WaveOutWrite(WaveOut* handle, WaveHeader* header);
WaveResult WaveOutPause(WaveOut* handle);
WaveResult WaveOutRestart(WaveOut* handle);
// Stops playing and returns every queued buffer as done before it returns; a paused device stays paused.
WaveResult WaveOutReset(WaveOut* handle);
// StillPlaying while buffers are queued (reset first); else the handle is gone and MM_WOM_CLOSE posted,
// after every done message of the device.
WaveResult WaveOutClose(WaveOut* handle);
std::string WaveOutGetErrorText(WaveResult result);
// The number the device called `deviceName` has now, else `number` (for settings that name no
// device, or one that is gone).
int WaveOutResolveDevice(const std::string& deviceName, int number);

// --- Backends ---------------------------------------------------------------------------------------

// Called by a stream, on any thread, once per finished buffer, in the order written.
class WaveStreamListener {
  public:
    // `lost`: handed back unplayed because the device went away.
    virtual void OnBufferDone(WaveHeader* header, bool lost) = 0;

  protected:
    ~WaveStreamListener() = default;
};

// One open device. Thread-safe. After its destructor returns no listener call is made or running.
class WaveStream {
  public:
    virtual ~WaveStream() = default;
    virtual WaveResult Write(WaveHeader* header) = 0;
    virtual WaveResult Pause() = 0;
    virtual WaveResult Restart() = 0;
    // Hands every queued buffer to the listener before it returns.
    virtual WaveResult Reset() = 0;
};

class WaveBackend {
  public:
    virtual ~WaveBackend() = default;
    virtual unsigned DeviceCount() = 0;
    virtual WaveResult GetCaps(unsigned device, WaveOutCaps* caps) = 0;
    // `format` has been checked: PCM, 16 bits, 1 or 2 channels, a rate from 8000 to 48000 Hz.
    virtual WaveResult Open(unsigned device, const WaveFormat& format, WaveStreamListener* listener,
                            std::unique_ptr<WaveStream>* stream) = 0;
};

// The audio server backend (PulseAudio protocol, also served by PipeWire), one per process.
WaveBackend& AudioServerBackend();
// A backend with a connection of its own (tests: a server given by the environment at first use).
std::unique_ptr<WaveBackend> NewAudioServerBackend();
WaveBackend& CurrentWaveBackend();
// Installs `backend` (not owned) or, with nullptr, the choice by environment and settings again.
void InstallWaveBackend(WaveBackend* backend);

}  // namespace zplatform
