/*
 * Plays known PCM through the WaveOut calls to a sound server and compares it with a recording of
 * the sink's monitor, with the done messages and with the header flags. The AudioServer fixture
 * finds the test sink and opens it for the tests, and WriteAll feeds buffers at the pace the done
 * messages allow. Tests that record start the capture before opening the device, since the
 * comparison needs the very first frame. The last two tests do without the fixture: they point
 * PULSE_SERVER at a server of their own or at none, create a fresh backend and put the variable
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/wave_out.h"
#include "tests/platform/wave_messages.h"
#include "tests/support/audio_server.h"

namespace zplatform {
namespace {

using namespace std::chrono_literals;

// In 16-bit stereo this is 4608 bytes, or about 26.1 ms at 44100 Hz. PcmBuffers is given twice
// this number because its sizes count samples of both channels.
constexpr std::size_t kFramesPerBuffer = 1152;
// Fourteen buffers hold about 366 ms at 44100 Hz, so sleeps of 30 to 60 ms after filling the queue
// still find most of it unplayed.
constexpr std::size_t kQueueDepth = 14;

// Never zero, never repeating within a few seconds: silence in the capture is never the signal.
std::vector<std::int16_t> Signal(std::size_t frames) {
    // Interleaved stereo, two samples to a frame. The fixed seed gives the same samples on each
    // call, and a shorter signal is the beginning of a longer one.
    std::vector<std::int16_t> pcm(frames * 2);
    std::uint32_t state = 12345;
    for (std::int16_t& sample : pcm) {
        state = state * 1103515245u + 12345u;
        // The remainder is 0 to 19999, so adding 1 gives 1 to 20000: within 16 bits, and still not
        // zero after the sign flip below.
        sample = static_cast<std::int16_t>(((state >> 16) % 20000) + 1);
        if ((state >> 8) & 1) {
            sample = static_cast<std::int16_t>(-sample);
        }
    }
    return pcm;
}

// Where `signal` starts in `capture` (stereo frame index), or npos.
std::size_t FindStart(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& signal) {
    for (std::size_t i = 0; i + 1 < capture.size(); i += 2) {
        // The first frame that is not silent decides the result. If it differs from the signal's
        // first frame the search ends with npos, so a lost beginning or foreign sound is not
        // skipped over. A match at sample index 8 returns frame 4.
        if (capture[i] != 0 || capture[i + 1] != 0) {
            return capture[i] == signal[0] && capture[i + 1] == signal[1] ? i / 2 : std::string::npos;
        }
    }
    return std::string::npos;
}

// A skip in SetUp keeps the test body from running, but gtest still calls TearDown, which
// therefore has to work when no backend was installed.
class AudioServer : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = ztest::EnsureAudioServer();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        lock = std::make_unique<ztest::SinkLock>();
        // The backend has to be in place before devices are counted, because the WaveOut calls
        // answer from whichever one is installed.
        InstallWaveBackend(&AudioServerBackend());
        const unsigned count = WaveOutGetNumDevs();
        // The sink is looked up by its description because its index depends on what other sinks
        // the server has.
        for (unsigned i = 0; i < count; ++i) {
            WaveOutCaps caps;
            if (WaveOutGetDevCaps(i, &caps) == WaveResult::Ok && caps.productName == "CI-Null-Sink") {
                device = static_cast<int>(i);
            }
        }
        if (device < 0) {
            GTEST_SKIP() << "the audio server has no sink described \"CI-Null-Sink\"";
        }
    }
    void TearDown() override { InstallWaveBackend(nullptr); }

    WaveOut* Open() {
        WaveOut* handle = nullptr;
        const WaveResult result =
            WaveOutOpen(&handle, static_cast<unsigned>(device), StereoPcm16(44100), messages.Thread(), 0);
        // A failed open is reported but does not end the test here; callers that must not go on
        // check the handle themselves.
        EXPECT_EQ(result, WaveResult::Ok) << WaveOutGetErrorText(result);
        return handle;
    }

    // Writes every buffer, at most kQueueDepth ahead of the done messages, as the player does.
    void WriteAll(WaveOut* handle, PcmBuffers& buffers) {
        for (std::size_t k = 0; k < buffers.headers.size(); ++k) {
            // Buffer 14 waits for 1 done message in total and buffer 19 for 6, which leaves at
            // most 13 unfinished before each write and 14 after it. A failed ASSERT here leaves
            // only this helper, not the test that called it.
            if (k >= kQueueDepth) {
                ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, k + 1 - kQueueDepth));
            }
            ASSERT_EQ(WaveOutPrepareHeader(handle, &buffers.headers[k]), WaveResult::Ok);
            ASSERT_EQ(WaveOutWrite(handle, &buffers.headers[k]), WaveResult::Ok);
        }
    }

    // Taken before the backend is installed and released only after TearDown has removed it. As
    // the first member it is also destroyed last, after the message recorder.
    std::unique_ptr<ztest::SinkLock> lock;
    // Stays -1 until the sink is found. SetUp skips the test in that case, so the casts to
    // unsigned in the tests see a real index.
    int device = -1;
    WaveMessages messages;
};

TEST_F(AudioServer, DeviceListShowsTheNullSinkAsAStereoDeviceForEveryRate) {
    WaveOutCaps caps;
    ASSERT_EQ(WaveOutGetDevCaps(static_cast<unsigned>(device), &caps), WaveResult::Ok);
    EXPECT_EQ(caps.channels, 2);
    // These flags stand for 16-bit stereo at 11.025, 22.05 and 44.1 kHz.
    for (std::uint32_t flag : {WAVE_FORMAT_1S16, WAVE_FORMAT_2S16, WAVE_FORMAT_4S16}) {
        EXPECT_NE(caps.formats & flag, 0u);
    }
    // Indexes run from 0 to count - 1, so the count itself is the first one out of range.
    EXPECT_EQ(WaveOutGetDevCaps(WaveOutGetNumDevs(), &caps), WaveResult::BadDeviceId);
}

TEST_F(AudioServer, TwoSecondsArriveBitExactWithEachBufferDoneOnceInOrderAsItPlays) {
    ztest::MonitorCapture capture;
    ASSERT_TRUE(capture.WaitUntilRunning()) << "parec does not capture ci_sink.monitor";
    // 88200 frames do not divide evenly: 76 full buffers take 87552 and 648 are left over, so the
    // tests below use each header's own length.
    PcmBuffers buffers(Signal(2 * 44100), 2 * kFramesPerBuffer);
    WaveOut* handle = Open();
    ASSERT_NE(handle, nullptr);
    WriteAll(handle, buffers);
    ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, buffers.headers.size()));
    std::this_thread::sleep_for(100ms);  // the capture's own latency
    capture.Stop();
    EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);

    std::vector<WaveHeader*> expectedOrder;
    for (WaveHeader& header : buffers.headers) {
        expectedOrder.push_back(&header);
    }
    // Comparing the whole list catches a missing, repeated or misplaced done message in one check.
    EXPECT_EQ(messages.DoneHeaders(), expectedOrder);

    const auto captured = capture.Samples();
    const std::size_t start = FindStart(captured, buffers.data);
    ASSERT_NE(start, std::string::npos) << "the signal's first frame is not the first sound captured";
    // std::equal below is given no end for the capture, so this has to stop the test when the
    // capture is too short to read that far.
    ASSERT_GE(captured.size(), start * 2 + buffers.data.size()) << "the capture ends early";
    EXPECT_TRUE(std::equal(buffers.data.begin(), buffers.data.end(), captured.begin() + start * 2))
        << "the capture differs from what was written";

    // A buffer is done no earlier than its last frame reached the monitor, allowing for the capture's
    // delivery in 10 ms pieces, and not long after.
    std::size_t endFrame = start;
    std::size_t k = 0;
    for (const auto& entry : messages.Entries()) {
        if (entry.message.id != MM_WOM_DONE) {
            continue;
        }
        // Bytes divided by 4 give stereo 16-bit frames. If the signal starts at frame 1000, the
        // first buffer's 4608 bytes bring endFrame to 2152.
        endFrame += buffers.headers[k].bufferLength / 4;
        // The argument is the byte offset of the last byte of the buffer's last frame: for
        // endFrame 2152 that is 8607.
        const auto arrived = capture.ArrivalOf(endFrame * 4 - 1);
        EXPECT_GT(entry.time, arrived - 30ms) << "buffer " << k << " done before it played";
        EXPECT_LT(entry.time, arrived + 150ms) << "buffer " << k << " done long after it played";
        ++k;
    }
}

TEST_F(AudioServer, PauseLeavesAGapAndLosesNothing) {
    ztest::MonitorCapture capture;
    ASSERT_TRUE(capture.WaitUntilRunning());
    PcmBuffers buffers(Signal(20 * kFramesPerBuffer), 2 * kFramesPerBuffer);
    WaveOut* handle = Open();
    WriteAll(handle, buffers);  // 20 buffers: 6 wait for the first done messages
    // The 20 buffers last about 522 ms. WriteAll returns after the sixth is done, near 157 ms, so
    // the pause falls at roughly 307 ms with about eight buffers still to play.
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(WaveOutPause(handle), WaveResult::Ok);
    std::this_thread::sleep_for(50ms);  // done checks in flight settle
    const std::size_t doneAtPause = messages.Count(MM_WOM_DONE);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(messages.Count(MM_WOM_DONE), doneAtPause) << "buffers finished while paused";
    // Without this check the count would also stand still if everything had already played, and
    // the pause would prove nothing.
    EXPECT_LT(doneAtPause, buffers.headers.size());
    ASSERT_EQ(WaveOutRestart(handle), WaveResult::Ok);
    ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, buffers.headers.size()));
    std::this_thread::sleep_for(100ms);
    capture.Stop();
    EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);

    const auto captured = capture.Samples();
    const std::size_t start = FindStart(captured, buffers.data);
    ASSERT_NE(start, std::string::npos);
    // The sound, with the silence of the pause taken out, is the signal entire.
    std::vector<std::int16_t> sound;
    std::size_t longestGap = 0;
    std::size_t gap = 0;
    // Stopping once the whole signal is collected keeps the silence after the last frame from
    // counting as a gap.
    for (std::size_t i = start * 2; i + 1 < captured.size() && sound.size() < buffers.data.size(); i += 2) {
        // Signal contains no zero sample, so a zero frame can only be silence that was put in, and
        // leaving it out loses no sound.
        if (captured[i] == 0 && captured[i + 1] == 0) {
            longestGap = std::max(longestGap, ++gap);
            continue;
        }
        gap = 0;
        sound.push_back(captured[i]);
        sound.push_back(captured[i + 1]);
    }
    EXPECT_EQ(sound, buffers.data);
    // 44100 / 5 is 8820 frames, or 200 ms, well under the 350 ms slept between pause and restart.
    EXPECT_GT(longestGap, 44100u / 5) << "no pause of 200 ms or more in the capture";
}

TEST_F(AudioServer, ResetReturnsEveryQueuedBufferAtOnce) {
    PcmBuffers buffers(Signal(kQueueDepth * kFramesPerBuffer), 2 * kFramesPerBuffer);
    WaveOut* handle = Open();
    WriteAll(handle, buffers);
    std::this_thread::sleep_for(60ms);
    // Closing with buffers queued is refused and must leave the handle usable, as the reset that
    // follows depends on it.
    EXPECT_EQ(WaveOutClose(handle), WaveResult::StillPlaying);
    ASSERT_EQ(WaveOutReset(handle), WaveResult::Ok);
    // The flags are read without waiting for messages, so the reset must have given back every
    // buffer by the time it returns.
    for (const WaveHeader& header : buffers.headers) {
        EXPECT_NE(header.flags & kWaveHeaderDone, 0u);
        EXPECT_EQ(header.flags & kWaveHeaderInQueue, 0u);
    }
    ASSERT_EQ(WaveOutClose(handle), WaveResult::Ok);
    // Waiting for the close message first means the list is complete when it is counted. The 14
    // done entries include buffers that played before the reset as well as those it returned.
    ASSERT_TRUE(messages.WaitFor(MM_WOM_CLOSE, 1));
    EXPECT_EQ(messages.DoneHeaders().size(), kQueueDepth);
    EXPECT_EQ(messages.Entries().back().message.id, MM_WOM_CLOSE) << "close comes after every done";
}

TEST_F(AudioServer, ResetThenWriteAgainStillPlaysEveryBuffer) {
    PcmBuffers first(Signal(4 * kFramesPerBuffer), 2 * kFramesPerBuffer);
    PcmBuffers second(Signal(4 * kFramesPerBuffer), 2 * kFramesPerBuffer);
    WaveOut* handle = Open();
    WriteAll(handle, first);
    std::this_thread::sleep_for(30ms);
    WaveOutReset(handle);
    for (WaveHeader& header : second.headers) {
        WaveOutPrepareHeader(handle, &header);
        WaveOutWrite(handle, &header);
    }
    // Four messages come from the first set, whether played or returned by the reset, and four
    // from the second. A reset that left the stream stopped would stall at four.
    EXPECT_TRUE(messages.WaitFor(MM_WOM_DONE, 8)) << "buffers written after a reset never finished";
    WaveOutClose(handle);
}

// A sink made with the server's defaults mixes up to 2 s ahead while nobody plays and cannot take that
// silence back for a stream that asks for less: unmended, each stream here ends about 2 s late. Each
// new sample rate is a new stream, so a play with rate changes pays it at every change.
TEST_F(AudioServer, StreamsOnADefaultSinkEndWhenTheirSoundDoes) {
    int defaultSink = -1;
    for (unsigned i = 0; i < WaveOutGetNumDevs(); ++i) {
        WaveOutCaps caps;
        if (WaveOutGetDevCaps(i, &caps) == WaveResult::Ok && caps.productName == "Default-Null-Sink") {
            defaultSink = static_cast<int>(i);
        }
    }
    if (defaultSink < 0) {
        GTEST_SKIP() << "the audio server has no sink described \"Default-Null-Sink\"";
    }
    // Returning to 44100 at the end also covers a rate that was already used, after others in
    // between.
    for (const std::uint32_t rate : {44100u, 48000u, 32000u, 44100u}) {
        SCOPED_TRACE(rate);
        // A recorder for each stream starts its count at zero. WriteAll cannot be used here
        // because it waits on the fixture's recorder.
        WaveMessages done;
        PcmBuffers buffers(Signal(20 * kFramesPerBuffer), 2 * kFramesPerBuffer);
        const auto start = WaveMessages::Clock::now();
        WaveOut* handle = nullptr;
        ASSERT_EQ(
            WaveOutOpen(&handle, static_cast<unsigned>(defaultSink), StereoPcm16(rate), done.Thread(), 0),
            WaveResult::Ok);
        for (std::size_t k = 0; k < buffers.headers.size(); ++k) {
            if (k >= kQueueDepth) {
                ASSERT_TRUE(done.WaitFor(MM_WOM_DONE, k + 1 - kQueueDepth));
            }
            ASSERT_EQ(WaveOutPrepareHeader(handle, &buffers.headers[k]), WaveResult::Ok);
            ASSERT_EQ(WaveOutWrite(handle, &buffers.headers[k]), WaveResult::Ok);
        }
        ASSERT_TRUE(done.WaitFor(MM_WOM_DONE, buffers.headers.size()));
        // The clock started before the open, so time spent setting up the stream counts, while
        // closing it does not.
        const auto took = WaveMessages::Clock::now() - start;
        EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);
        // 23040 frames last 522449 us at 44100 Hz, 480000 at 48000 and 720000 at 32000. The
        // product before the division is about 23 billion, which needs a 64-bit type.
        const auto sound = std::chrono::microseconds(20 * kFramesPerBuffer * 1000000 / rate);
        // Generous: the fault costs seconds, a busy machine tens of milliseconds.
        EXPECT_LT(took, sound + 700ms) << "the sound lasts " << sound.count() << " us";
        EXPECT_GT(took, sound - 50ms) << "buffers came back before they could have played";
    }
}

// The server going away mid-play: every queued buffer comes back at once marked lost, and a write
// after that fails as lost, so that no caller takes it for a play that ended.
TEST(AudioServerGone, QueuedBuffersComeBackLostAndWritesFail) {
    // A separate server can be killed without disturbing the one the other tests share.
    ztest::OwnAudioServer server;
    if (!server.Failure().empty()) {
        GTEST_SKIP() << server.Failure();
    }
    const char* old = std::getenv("PULSE_SERVER");
    // Copied before setenv, which may invalidate the pointer from getenv. Later the pointer is
    // only compared with null, to tell an unset variable from an empty one.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    auto backend = NewAudioServerBackend();
    InstallWaveBackend(backend.get());
    WaveMessages messages;
    // One buffer more than the queue takes: the fifteenth is kept for the write after the server
    // has gone.
    PcmBuffers buffers(Signal(15 * kFramesPerBuffer), 2 * kFramesPerBuffer);
    WaveOut* handle = nullptr;
    ASSERT_EQ(WaveOutGetNumDevs(), 1u);
    ASSERT_EQ(WaveOutOpen(&handle, 0, StereoPcm16(44100), messages.Thread(), 0), WaveResult::Ok);
    for (std::size_t k = 0; k < kQueueDepth; ++k) {
        ASSERT_EQ(WaveOutPrepareHeader(handle, &buffers.headers[k]), WaveResult::Ok);
        ASSERT_EQ(WaveOutWrite(handle, &buffers.headers[k]), WaveResult::Ok);
    }
    std::this_thread::sleep_for(60ms);
    server.Kill();
    ASSERT_TRUE(messages.WaitFor(MM_WOM_DONE, kQueueDepth));
    std::size_t lost = 0;
    for (std::size_t k = 0; k < kQueueDepth; ++k) {
        lost += (buffers.headers[k].flags & kWaveHeaderLost) != 0 ? 1 : 0;
    }
    // About two buffers of 26 ms fit into the 60 ms before the kill. Allowing three to have played
    // requires at least 11 of the 14 to be marked lost.
    EXPECT_GE(lost, kQueueDepth - 3) << "only the first buffers can have played before the server went";
    WaveHeader& last = buffers.headers[kQueueDepth];
    ASSERT_EQ(WaveOutPrepareHeader(handle, &last), WaveResult::Ok);
    EXPECT_EQ(WaveOutWrite(handle, &last), WaveResult::DeviceLost);
    // Closing has to succeed even with the server gone, so that a caller can still release the
    // handle.
    EXPECT_EQ(WaveOutClose(handle), WaveResult::Ok);
    // The backend is uninstalled before it is destroyed, so the WaveOut calls are not left
    // pointing at a dead object.
    InstallWaveBackend(nullptr);
    backend.reset();
    if (old != nullptr) {
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
}

TEST(AudioServerMissing, NoDevicesAndOpenFailsWithAText) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/zorvel/native", 1);
    auto backend = NewAudioServerBackend();
    InstallWaveBackend(backend.get());
    EXPECT_EQ(WaveOutGetNumDevs(), 0u);
    WaveOutCaps caps;
    // With no devices even index 0 is out of range, so the query has to fail rather than describe
    // a default.
    EXPECT_NE(WaveOutGetDevCaps(0, &caps), WaveResult::Ok);
    WaveOut* handle = nullptr;
    const WaveResult result = WaveOutOpen(&handle, 0, StereoPcm16(44100), nullptr, 0);
    EXPECT_EQ(result, WaveResult::NoDriver);
    // A failed open must leave no handle that a caller could take for an open device.
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(WaveOutGetErrorText(result).find("audio server"), std::string::npos);
    InstallWaveBackend(nullptr);
    if (old != nullptr) {
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace zplatform
