/*
 * Drives the wave-output calls against a virtual device, mostly with a clock that the test steps
 * by hand. A buffer is prepared, written, then handed back when it has played or on reset, and
 * closing is refused while one is queued. Open, done and close notices arrive on a separate
 * message thread, so the tests wait for them before comparing what was recorded. The last test
 * covers which backend is current when none, or one, is installed.
 */
#include "platform/virtual_wave.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/settings.h"
#include "tests/platform/wave_messages.h"

namespace zplatform {
namespace {

class VirtualWave : public ::testing::Test {
  protected:
    void SetUp() override { InstallWaveBackend(&backend); }
    // The backend is a member of the fixture, so it is uninstalled here, before it is destroyed.
    void TearDown() override { InstallWaveBackend(nullptr); }

    // Opens a stereo device that reports to the message thread; 1234 is the instance value that
    // WaveOutInstance gives back. EXPECT is used because ASSERT cannot return from a function with
    // a result, so callers may get a null handle.
    WaveOut* Open(unsigned device = 0, std::uint32_t rate = 44100) {
        WaveOut* handle = nullptr;
        EXPECT_EQ(WaveOutOpen(&handle, device, StereoPcm16(rate), messages.Thread(), 1234), WaveResult::Ok);
        return handle;
    }

    VirtualWaveBackend backend;
    WaveMessages messages;
};

std::vector<std::int16_t> Ramp(std::size_t samples) {
    std::vector<std::int16_t> pcm(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // Wraps at 16 bits: sample 2520 is 32761 and sample 2521 is -32762. As 13 is odd, values
        // repeat only after 65536 samples, so swapped or shifted buffers do not compare equal.
        pcm[i] = static_cast<std::int16_t>(i * 13 + 1);
    }
    return pcm;
}

TEST_F(VirtualWave, SteppedClockReturnsEachBufferOnceInOrderWhenItsLastSamplePlayed) {
    WaveOut* handle = Open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(WaveOutInstance(handle), 1234u);
    PcmBuffers buffers(Ramp(3 * 2 * 1152), 2 * 1152);  // three buffers of 1152 stereo frames
    for (WaveHeader& header : buffers.headers) {
        ASSERT_EQ(WaveOutPrepareHeader(handle, &header), WaveResult::Ok);
        ASSERT_EQ(WaveOutWrite(handle, &header), WaveResult::Ok);
    }
    EXPECT_EQ(WaveOutUnprepareHeader(handle, &buffers.headers[0]), WaveResult::StillPlaying);
    EXPECT_EQ(WaveOutClose(handle), WaveResult::StillPlaying) << "queued buffers are never dropped";

    backend.Advance(1151);
    EXPECT_EQ(backend.QueuedBuffers(), 3u) << "one frame short of the first buffer's end";
    backend.Advance(1);
    ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, 1));
    EXPECT_NE(buffers.headers[0].flags & kWaveHeaderDone, 0u);
    EXPECT_EQ(buffers.headers[1].flags & kWaveHeaderDone, 0u);

    WaveOutPause(handle);
    // Without the pause, 5000 frames would run past the 2304 still queued.
    backend.Advance(5000);
    EXPECT_EQ(backend.QueuedBuffers(), 2u) << "nothing plays while paused";
    WaveOutRestart(handle);
    // Finishes the second buffer and stops 10 frames into the third, so the reset has a partly
    // played buffer to return.
    backend.Advance(1152 + 10);
    ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, 2));
    EXPECT_EQ(WaveOutReset(handle), WaveResult::Ok);
    EXPECT_NE(buffers.headers[2].flags & kWaveHeaderDone, 0u) << "reset returns the rest before it returns";
    EXPECT_EQ(WaveOutUnprepareHeader(handle, &buffers.headers[2]), WaveResult::Ok);
    EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);
    EXPECT_EQ(WaveOutPause(handle), WaveResult::InvalidHandle);
    // Close is the last message expected, so once it is recorded the list below is complete.
    ASSERT_TRUE(messages.WaitFor(MM_WOM_CLOSE, 1));

    std::vector<std::uint32_t> ids;
    for (const auto& e : messages.Entries()) {
        ids.push_back(e.message.id);
        EXPECT_EQ(e.message.param1, reinterpret_cast<std::uintptr_t>(handle));
    }
    EXPECT_EQ(ids,
              (std::vector<std::uint32_t>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_CLOSE}));
    EXPECT_EQ(messages.DoneHeaders(),
              (std::vector<WaveHeader*>{&buffers.headers[0], &buffers.headers[1], &buffers.headers[2]}));
    // Played: the first two buffers and 10 frames of the third.
    const auto played = backend.Played();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffers.data.data());
    // A stereo 16-bit frame is 4 bytes, so 2314 frames give 9256 bytes. The rest of the third
    // buffer counts as written, 13824 bytes in all, but not as played.
    ASSERT_EQ(played.size(), (2 * 1152 + 10) * 4u);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), bytes));
    EXPECT_EQ(backend.Written().size(), buffers.data.size() * 2);
    // The buffer returned by the reset gets a done message but no "done" line, hence two here
    // against three messages above.
    EXPECT_EQ(backend.Log(),
              (std::vector<std::string>{"open 0 44100 2", "write 4608", "write 4608", "write 4608",
                                        "done 4608", "pause", "restart", "done 4608", "reset", "close"}));
}

TEST_F(VirtualWave, DeviceListCapabilitiesAndRefusals) {
    VirtualWaveBackend::Device mono;
    mono.productName = "Mono";
    mono.channels = 1;
    VirtualWaveBackend::Device broken;
    broken.capsFail = true;
    VirtualWaveBackend::Device busy;
    busy.openResult = WaveResult::Allocated;
    // The position in the list is the device id: 0 is mono, 1 fails its capabilities query yet is
    // still counted, 2 is busy.
    backend.SetDevices({mono, broken, busy});

    EXPECT_EQ(WaveOutGetNumDevs(), 3u);
    WaveOutCaps caps;
    ASSERT_EQ(WaveOutGetDevCaps(0, &caps), WaveResult::Ok);
    EXPECT_EQ(caps.productName, "Mono");
    EXPECT_EQ(caps.channels, 1);
    EXPECT_EQ(WaveOutGetDevCaps(1, &caps), WaveResult::BadDeviceId);
    EXPECT_EQ(WaveOutGetDevCaps(3, &caps), WaveResult::BadDeviceId);

    struct Row {
        const char* name;
        unsigned device;
        WaveFormat format;
        WaveResult expected;
    };
    WaveFormat eightBit = StereoPcm16(44100);
    eightBit.bitsPerSample = 8;
    WaveFormat wrongAlign = StereoPcm16(44100);
    wrongAlign.blockAlign = 2;
    // The bad formats are aimed at the busy device: BadFormat instead of Allocated shows that the
    // format is checked before the device's own open result counts.
    const Row rows[] = {
        {"stereo on a mono device", 0, StereoPcm16(44100), WaveResult::BadFormat},
        {"busy device", 2, StereoPcm16(44100), WaveResult::Allocated},
        {"no such device", 7, StereoPcm16(44100), WaveResult::BadDeviceId},
        {"8-bit samples", 2, eightBit, WaveResult::BadFormat},
        {"block alignment not 4", 2, wrongAlign, WaveResult::BadFormat},
        {"rate above 48 kHz", 2, StereoPcm16(96000), WaveResult::BadFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as a non-null pointer, so the null check proves that a refused open clears the
        // handle.
        WaveOut* handle = reinterpret_cast<WaveOut*>(&caps);
        EXPECT_EQ(WaveOutOpen(&handle, row.device, row.format, messages.Thread(), 0), row.expected);
        EXPECT_EQ(handle, nullptr);
        EXPECT_FALSE(WaveOutGetErrorText(row.expected).empty());
    }
    EXPECT_NE(WaveOutGetErrorText(WaveResult::BadFormat), WaveOutGetErrorText(WaveResult::Allocated));
    EXPECT_EQ(messages.Count(MM_WOM_OPEN), 0u) << "a refused open posts nothing";
}

TEST_F(VirtualWave, WriteRefusesUnpreparedEmptyAndAlreadyQueuedBuffers) {
    WaveOut* handle = Open();
    std::vector<std::int16_t> pcm(8, 1);
    WaveHeader header;
    header.data = reinterpret_cast<char*>(pcm.data());
    header.bufferLength = 16;
    EXPECT_EQ(WaveOutWrite(handle, &header), WaveResult::Unprepared);
    WaveOutPrepareHeader(handle, &header);
    EXPECT_EQ(WaveOutWrite(handle, &header), WaveResult::Ok);
    EXPECT_EQ(WaveOutWrite(handle, &header), WaveResult::InvalidParam) << "the same header twice";
    WaveHeader empty;
    // Prepared first, so that the refusal is due to the missing data and not to Unprepared.
    WaveOutPrepareHeader(handle, &empty);
    EXPECT_EQ(WaveOutWrite(handle, &empty), WaveResult::InvalidParam);
    EXPECT_EQ(backend.QueuedBuffers(), 1u);
    // The clock was not advanced, so the one accepted buffer is still queued and would make the
    // close fail.
    WaveOutReset(handle);
    EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);
}

TEST_F(VirtualWave, RealTimeClockAtSpeedPlaysEverything) {
    // No Advance call is needed here: at 50 times normal speed the 11520 frames take about 29 ms.
    backend.SetClock(VirtualWaveBackend::Clock::RealTime, 50.0);
    WaveOut* handle = Open(0, 8000);
    PcmBuffers buffers(Ramp(20 * 2 * 576), 2 * 576);  // 20 MPEG-2.5 frames, 1.44 s of sound
    for (WaveHeader& header : buffers.headers) {
        WaveOutPrepareHeader(handle, &header);
        WaveOutWrite(handle, &header);
    }
    ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, 20));
    EXPECT_EQ(backend.Played().size(), buffers.data.size() * 2);
    EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);
}

// Each step leaves the earlier choices in place, so a changed result shows which source wins: an
// installed backend, then the environment variable, then the setting, then the audio server.
TEST(WaveBackendChoice, EnvironmentThenSettingThenTheAudioServer) {
    MemorySettings settings;
    InstallSettings(&settings);
    ::unsetenv("ZORVEL_AUDIO");
    EXPECT_EQ(&CurrentWaveBackend(), &AudioServerBackend());
    settings.SetString("Settings", "audio backend", "virtual");
    EXPECT_EQ(&CurrentWaveBackend(), &ProcessVirtualBackend());
    ::setenv("ZORVEL_AUDIO", "server", 1);
    EXPECT_EQ(&CurrentWaveBackend(), &AudioServerBackend());
    ::setenv("ZORVEL_AUDIO", "virtual", 1);
    // Now disagrees with the environment, which must still decide.
    settings.SetString("Settings", "audio backend", "server");
    EXPECT_EQ(&CurrentWaveBackend(), &ProcessVirtualBackend());
    VirtualWaveBackend mine;
    InstallWaveBackend(&mine);
    EXPECT_EQ(&CurrentWaveBackend(), &mine);
    // Both installed objects are locals, so they are uninstalled before they go out of scope;
    // clearing the variable keeps it from reaching later tests in this process.
    InstallWaveBackend(nullptr);
    ::unsetenv("ZORVEL_AUDIO");
    InstallSettings(nullptr);
}

}  // namespace
}  // namespace zplatform
