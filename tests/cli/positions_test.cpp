// Positions on the command line: which texts are frame numbers, which are times and what they
// resolve to, parsed by the code zmp3 uses.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/positions.h"

namespace {

using zmp3::ParseFrameRange;
using zmp3::ParsePosition;

// Digits alone are a frame number up to 4294967295, the largest 32-bit value; one more is refused,
// not wrapped. A dot, a colon or a final s makes a time in milliseconds: 1:02:03.45 is 3723 s and
// 450 ms, so 3723450. Fields after a colon need two digits below 60, while the leading one may be
// larger, as in 75:00.
TEST(Zmp3Positions, BareIntegersAreFramesAndEverythingElseIsATimeOrNothing) {
    struct Row {
        const char* text;
        bool valid;
        bool isTime;
        std::uint64_t value;  // frame or ms
    };
    const Row rows[] = {
        {"0", true, false, 0},
        {"120", true, false, 120},
        {"4294967295", true, false, 4294967295u},
        {"4294967296", false, false, 0},
        {"10s", true, true, 10000},
        {"10.5", true, true, 10500},
        {"10.5s", true, true, 10500},
        {"0.25", true, true, 250},
        {"0.007", true, true, 7},
        {"90.1", true, true, 90100},
        {"01:30", true, true, 90000},
        {"1:30", true, true, 90000},
        {"00:01.5", true, true, 1500},
        {"00:01.000", true, true, 1000},
        {"1:02:03", true, true, 3723000},
        {"1:02:03.45", true, true, 3723450},
        {"00:00:01.000", true, true, 1000},
        {"75:00", true, true, 4500000},
        {"", false, false, 0},
        {"s", false, false, 0},
        {"x", false, false, 0},
        {"-1", false, false, 0},
        {"1.", false, false, 0},
        {".5", false, false, 0},
        {"1.2345", false, false, 0},
        {"1:60", false, false, 0},
        {"1:5", false, false, 0},
        {"1:02:60", false, false, 0},
        {"1:60:00", false, false, 0},
        {"1:02:03:04", false, false, 0},
        {"1:30s", false, false, 0},
        {"10ms", false, false, 0},
        {"1e3", false, false, 0},
        {" 1", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto position = ParsePosition(row.text);
        // Stops the test on a mismatch, so that an empty position is never dereferenced below.
        ASSERT_EQ(position.has_value(), row.valid);
        if (row.valid) {
            EXPECT_EQ(position->isTime, row.isTime);
            EXPECT_EQ(position->value, row.value);
        }
    }
}

// A time names the frame playing then; ranges include both ends and lie within the frames.
TEST(Zmp3Positions, RangesResolveAgainstTheFramesStartTimes) {
    // Ten frames of 26 ms each.
    const zmp3::Timeline timeline{10, 260, [](std::uint32_t i) -> std::uint64_t { return 26u * i; }};
    struct Row {
        const char* text;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    };
    // Frame 1 covers 26 to 51 ms, so 0.026-0.051 is that frame alone. The last millisecond is 259;
    // 0.26 s is already past the end. In 0.1-1 the time 100 ms lies in frame 3 (78 to 103 ms), so
    // the range runs backwards and is refused.
    const Row rows[] = {
        {"0-9", std::pair{0u, 9u}},
        {"3-3", std::pair{3u, 3u}},
        {"0-0.259", std::pair{0u, 9u}},
        {"0.026-0.051", std::pair{1u, 1u}},
        {"0.052s-9", std::pair{2u, 9u}},
        {"00:00.1-9", std::pair{3u, 9u}},
        {"0-10", std::nullopt},
        {"0-0.26", std::nullopt},
        {"5-4", std::nullopt},
        {"0.1-1", std::nullopt},
        {"0", std::nullopt},
        {"0-", std::nullopt},
        {"-3", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto range = ParseFrameRange(row.text, timeline);
        // Once both sides agree, checking the parsed range is enough to read the expected one too.
        ASSERT_EQ(range.has_value(), row.range.has_value());
        if (range) {
            EXPECT_EQ(range->first, row.range->first);
            EXPECT_EQ(range->last, row.range->second);
        }
    }
    // Without frames there is nothing that position 0 could name, whether it is written as a frame
    // or as a time.
    const zmp3::Timeline empty{0, 0, [](std::uint32_t) -> std::uint64_t { return 0; }};
    EXPECT_FALSE(ParseFrameRange("0-0", empty).has_value());
    EXPECT_FALSE(ParseFrameRange("0.0-0", empty).has_value());
}

}  // namespace
