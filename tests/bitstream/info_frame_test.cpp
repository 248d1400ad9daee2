#include "bitstream/info_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"

namespace {

using zbitstream::InfoTagKind;

constexpr std::size_t kInfoFrameBytes = 417;  // 128 kbit/s at 44.1 kHz without padding
constexpr std::size_t kTagCrcAt = 36 + 120 + 34;

std::uint16_t StoredTagCrc(const std::vector<std::uint8_t>& frame) {
    return static_cast<std::uint16_t>(frame[kTagCrcAt] << 8 | frame[kTagCrcAt + 1]);
}

// Values LAME wrote (see the fixtures' README).
TEST(InfoFrame, FindsLameTagsAndTheirEncoderDelay) {
    struct Row {
        const char* file;
        InfoTagKind kind;
        std::uint32_t bytes;
        std::uint16_t tagCrc;
    };
    const Row rows[] = {
        {"lame-info-44k-128.mp3", InfoTagKind::Info, 48900, 0x6163},
        {"lame-xing-44k-vbr.mp3", InfoTagKind::Xing, 67931, 0xC267},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const auto bytes = ztest::ReadFileBytes(ztest::FixturePath(row.file));
        ASSERT_GT(bytes.size(), 2 * kInfoFrameBytes);
        const auto tag = zbitstream::FindInfoTag(bytes.data(), bytes.size());
        EXPECT_EQ(tag.kind, row.kind);
        EXPECT_EQ(tag.frameBytes, kInfoFrameBytes);
        EXPECT_EQ(tag.frames, 116U);
        EXPECT_EQ(tag.bytes, row.bytes);
        ASSERT_TRUE(tag.hasEncoderExtension);
        EXPECT_EQ(tag.encoderDelay, 576);
        EXPECT_EQ(tag.encoderPadding, 756);
        // LAME's own CRC over everything before it is the check on ours.
        EXPECT_EQ(zbitstream::LameCrc16(bytes.data(), kTagCrcAt), row.tagCrc);
        // The audio frame after it is no info frame.
        EXPECT_EQ(
            zbitstream::FindInfoTag(bytes.data() + kInfoFrameBytes, bytes.size() - kInfoFrameBytes).kind,
            InfoTagKind::None);
    }
}

TEST(InfoFrame, SilentFrameWithoutTagAndTruncatedFrameAreNoInfoFrames) {
    ztest::FrameSpec spec;
    const ztest::Bytes silent = ztest::BuildFrame(spec);
    EXPECT_EQ(zbitstream::FindInfoTag(silent.data(), silent.size()).kind, InfoTagKind::None);
    const auto bytes = ztest::ReadFileBytes(ztest::FixturePath("lame-info-44k-128.mp3"));
    EXPECT_EQ(zbitstream::FindInfoTag(bytes.data(), 100).kind, InfoTagKind::None);
}

TEST(InfoFrame, RewriteDescribesTheNewStreamAndResealsTheTag) {
    auto bytes = ztest::ReadFileBytes(ztest::FixturePath("lame-info-44k-128.mp3"));
    std::vector<std::uint8_t> frame(bytes.begin(), bytes.begin() + kInfoFrameBytes);
    const auto tag = zbitstream::FindInfoTag(frame.data(), frame.size());
    // Ten frames of 418 bytes after the info frame.
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i < 10; ++i) {
        offsets.push_back(kInfoFrameBytes + 418 * i);
    }
    zbitstream::InfoUpdate update;
    update.frames = 10;
    update.streamBytes = kInfoFrameBytes + 4180;
    update.frameOffset = [&](std::uint32_t i) { return offsets.at(i); };
    update.variableBitRate = true;
    // The stream still starts where the encoder's did, but ends elsewhere.
    update.encoderDelay = 576;
    update.encoderPadding = 0;
    update.musicCrc = 0x1234;
    ASSERT_TRUE(zbitstream::RewriteInfoTag(frame.data(), frame.size(), tag, update));

    const auto again = zbitstream::FindInfoTag(frame.data(), frame.size());
    EXPECT_EQ(again.kind, InfoTagKind::Xing);
    EXPECT_EQ(again.frames, 10U);
    EXPECT_EQ(again.bytes, kInfoFrameBytes + 4180);
    EXPECT_EQ(again.encoderDelay, 576);
    EXPECT_EQ(again.encoderPadding, 0);
    EXPECT_EQ(StoredTagCrc(frame), zbitstream::LameCrc16(frame.data(), kTagCrcAt));
    // Seek table: entry 50 points at frame 5 of 10: 256 × (417 + 5 × 418) / 4597 = 139.
    EXPECT_EQ(frame[36 + 8 + 8 + 50], 139);
    EXPECT_EQ(frame[36 + 8 + 8 + 0], 0);
    // Only the tag changed: header and side information are as they were.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 36, bytes.begin()));
}

}  // namespace
