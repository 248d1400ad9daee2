/*
 * Drives a player on the virtual wave device and turns what was recorded into values tests can
 * compare. Advance moves the device on, then waits for the playback thread; PlayOut repeats that
 * until the queue is empty. Samples turns recorded bytes into PCM, which Rms reduces to one
 * loudness figure.
 */
#include "tests/playback/player_fixture.h"

#include <cmath>
#include <cstring>

#include "tests/support/fixtures.h"

namespace zplayback::testing {

ScannedSource::ScannedSource(std::string_view fixture) : scanned_(ztest::FixturePath(fixture)) {
    if (!scanned_.Opened()) {
        // Not fatal, as ASSERT macros cannot be used in a constructor; tests check get()
        // themselves.
        ADD_FAILURE() << "cannot open " << fixture;
    }
}

std::vector<std::string> RecordingView::Jumps() {
    std::vector<std::string> out;
    for (const std::string& call : Calls()) {
        if (call != "+") {
            out.push_back(call);
        }
    }
    return out;
}

void VirtualDeviceTest::Advance(CStreamPlayer& player, std::uint64_t frames) {
    device.Advance(frames);
    // A failed ASSERT leaves only this helper, so the calling test runs on.
    ASSERT_TRUE(player.WaveThread().Flush(5000));
}

void VirtualDeviceTest::PlayOut(CStreamPlayer& player, int limit) {
    // Buffers returned by a reset may still wait in the thread's queue; their refills queue more.
    ASSERT_TRUE(player.WaveThread().Flush(5000));
    for (int step = 0; step < limit && device.QueuedBuffers() > 0; ++step) {
        Advance(player, 1152);
    }
    // A play still queueing after `limit` steps fails here instead of looping forever.
    ASSERT_EQ(device.QueuedBuffers(), 0u);
}

int VirtualDeviceTest::Count(std::string_view logLine) const {
    int n = 0;
    for (const std::string& line : device.Log()) {
        // Whole lines must match: "open" does not count "open 0 44100 2".
        n += line == logLine ? 1 : 0;
    }
    return n;
}

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty()) {  // memcpy from an empty vector's null data is undefined, even for 0 bytes
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    }
    return out;
}

double Rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (const std::int16_t s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace zplayback::testing
