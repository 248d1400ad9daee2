// The two writers of an edited stream hold together: what the player hands the decoder is what a
// save writes, byte for byte, for every fixture and a table of edits; and a stream whose frames
// start inside a byte is written and played as the same stream in whole bytes would be.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bitstream/info_frame.h"
#include "document/clip_block.h"
#include "platform/file.h"
#include "streamfile/stream_renderer.h"
#include "streamfile/tag_ranges.h"
#include "tests/playback/player_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace zplayback::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zdocument::CZorvelMP3Doc;

class CapturingDoc final : public CZorvelMP3Doc {
  public:
    ~CapturingDoc() override { ShutdownPlayer(); }
    Bytes Fed() {
        std::lock_guard lock(mutex_);
        return fed_;
    }

  protected:
    std::size_t FeedDecoder(const std::uint8_t* data, std::size_t length) override {
        {
            std::lock_guard lock(mutex_);
            fed_.insert(fed_.end(), data, data + length);
        }
        return CZorvelMP3Doc::FeedDecoder(data, length);
    }

  private:
    std::mutex mutex_;
    Bytes fed_;
};

// The audio frames of a stream, without a leading info frame (which a save writes itself and a
// decoder passes over).
Bytes AudioFrames(Bytes bytes) {
    const zbitstream::InfoTag info = zbitstream::FindInfoTag(bytes.data(), bytes.size());
    if (info.kind != zbitstream::InfoTagKind::None) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(info.frameBytes));
    }
    return bytes;
}

// The saved file's stream: the bytes between its front and end tags.
Bytes SavedStream(const std::filesystem::path& path) {
    zplatform::File file;
    EXPECT_TRUE(file.OpenForReading(path));
    const zstreamfile::TagRanges tags = zstreamfile::FindTagRanges(file);
    const Bytes all = ztest::ReadFileBytes(path);
    const std::uint64_t end = tags.backBytes > 0 ? tags.backStart : all.size();
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(tags.frontBytes),
                 all.begin() + static_cast<std::ptrdiff_t>(end));
}

struct Edit {
    const char* name;
    std::function<void(CZorvelMP3Doc&, std::uint32_t frames)> apply;
};

void MoveRun(CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last, std::uint32_t to) {
    zdocument::ClipBlock block;
    doc.CopyRange(&block, first, last);
    block.layerCode = doc.GetLayerCode();
    doc.EraseRange(first, last);
    doc.PasteClip(&block, to);
}

using WritersTest = VirtualDeviceTest;

TEST_F(WritersTest, PlayerFeedsTheDecoderTheBytesASaveWrites) {
    const char* files[] = {
        "mpeg1-44k-128-joint.mp3",         "mpeg1-48k-128-joint.mp3",  "mpeg1-44k-vbr.mp3",
        "mpeg1-44k-128-stereo.mp3",        "mpeg1-44k-64-mono.mp3",    "mpeg1-44k-128-crc.mp3",
        "mpeg1-48k-320-stereo.mp3",        "mpeg1-32k-320-stereo.mp3", "mpeg2-22k-64-joint.mp3",
        "mpeg2-24k-48-joint.mp3",          "mpeg25-8k-16-joint.mp3",   "mpeg25-8k-64-stereo.mp3",
        "lame-info-44k-128.mp3",           "lame-xing-44k-vbr.mp3",    "sample.mp3",
        "id3v2-cover-apev2-id3v1.mp3",     "id3v24-footer.mp3",        "shifted-3bits.mp3",
        "leading-junk-1000.mp3",           "junk-between-frames.mp3",  "last-frame-after-junk-id3v1.mp3",
        "last-frame-after-junk-apev2.mp3", "one-frame-id3v1.mp3",      "riff-mpeg-form.rif",
    };
    const Edit edits[] = {
        {"unedited", [](CZorvelMP3Doc&, std::uint32_t) {}},
        {"erase inside", [](CZorvelMP3Doc& d, std::uint32_t n) { d.EraseRange(n / 4, n / 4 + n / 8); }},
        {"erase the start", [](CZorvelMP3Doc& d, std::uint32_t n) { d.EraseRange(0, n / 5); }},
        {"erase a frame", [](CZorvelMP3Doc& d, std::uint32_t n) { d.EraseRange(n / 2, n / 2); }},
        {"move a run back",
         [](CZorvelMP3Doc& d, std::uint32_t n) { MoveRun(d, n / 2, n / 2 + n / 10, n / 8); }},
        {"fades", [](CZorvelMP3Doc& d, std::uint32_t n) {
             d.FadeIn(0, n / 3);
             d.FadeOut(n / 2, n - 1);
         }}};
    for (const char* file : files) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(file) + ", " + edit.name);
            ztest::TempDir dir;
            const std::filesystem::path copy = dir / file;
            std::filesystem::copy_file(ztest::FixturePath(file), copy);
            CapturingDoc doc;
            ASSERT_TRUE(doc.OnOpenDocument(copy.string()));
            doc.Scan();
            const std::uint32_t frames = doc.GetFrameCount();
            ASSERT_GT(frames, 0u);
            if (frames < 10 && std::string(edit.name) != "unedited") {
                continue;  // too short to edit
            }
            edit.apply(doc, frames);
            const std::uint32_t edited = doc.GetFrameCount();

            ASSERT_EQ(doc.PlayRange(0, edited - 1), 1);
            PlayOut(doc);
            ASSERT_FALSE(doc.HasReader());
            const Bytes fed = AudioFrames(doc.Fed());

            const std::filesystem::path saved = dir / "saved.mp3";
            ASSERT_TRUE(doc.OnSaveDocument(saved.string()));
            const Bytes written = AudioFrames(SavedStream(saved));
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(fed.size(), written.size());
            EXPECT_TRUE(fed == written);
            doc.ShutdownPlayer();
        }
    }
}

// Joined and plain plays and saves of a stream whose frames start 3 bits into a byte give what the
// same frames of the byte-aligned stream give: whole bytes, and the main data of the frames after
// a join placed in the unaligned segment's frames at the right bits.
class SegmentRenderer final : public zstreamfile::CStreamRenderer {
  public:
    std::vector<Piece> pieces;

  protected:
    bool NextSegment(CAudioSource*& source, std::string&, std::uint64_t& startBits, std::uint64_t& endBits,
                     std::uint64_t& seekBits) override {
        if (next_ >= pieces.size()) {
            return false;
        }
        const Piece& piece = pieces[next_++];
        source = piece.source;
        startBits = piece.startBits;
        endBits = piece.endBits;
        seekBits = piece.seekBits;
        return true;
    }

  private:
    std::size_t next_ = 0;
};

Bytes RenderPieces(const std::vector<Piece>& pieces) {
    ztest::TempDir dir;
    zplatform::File output;
    EXPECT_TRUE(output.Create(dir / "out.mp3"));
    SegmentRenderer renderer;
    renderer.pieces = pieces;
    EXPECT_TRUE(renderer.Render(output, nullptr));
    output.Close();
    return ztest::ReadFileBytes(dir / "out.mp3");
}

TEST_F(WritersTest, UnalignedStreamIsWrittenAndPlayedAsTheAlignedOne) {
    ScannedSource shifted("shifted-3bits.mp3");
    ScannedSource plain("mpeg1-44k-128-joint.mp3");
    ASSERT_NE(shifted.get(), nullptr);
    ASSERT_NE(plain.get(), nullptr);
    // The shifted file's frame at the plain file's frame i: three bits later.
    const auto at = [&](std::uint32_t i) {
        for (std::uint32_t k = 0; k < shifted->GetCount(); ++k) {
            if (shifted.Pos(k) == plain.Pos(i) + 3) {
                return shifted.Pos(k);
            }
        }
        ADD_FAILURE() << "no shifted frame at plain frame " << i;
        return std::uint64_t{0};
    };
    const std::uint32_t last = plain->GetCount() - 1;
    struct Row {
        const char* name;
        std::vector<Piece> unaligned;
        std::vector<Piece> aligned;
    };
    // Reading starts at each piece's first frame in both, so that both reservoirs start alike.
    const Row rows[] = {
        {"plain",
         {{shifted.get(), at(1), at(last), 0, at(1)}},
         {{plain.get(), plain.Pos(1), plain.Pos(last), 0, plain.Pos(1)}}},
        {"join after the unaligned segment",
         {{shifted.get(), at(10), at(49), 0, at(10)},
          {plain.get(), plain.Pos(60), plain.Pos(last), kKeepCounting, plain.Pos(51)}},
         {{plain.get(), plain.Pos(10), plain.Pos(49), 0, plain.Pos(10)},
          {plain.get(), plain.Pos(60), plain.Pos(last), kKeepCounting, plain.Pos(51)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes expected = RenderPieces(row.aligned);
        ASSERT_FALSE(expected.empty());
        const ztest::ReservoirReport report = ztest::CheckReservoir(expected);
        EXPECT_TRUE(report.faults.empty()) << report.Describe();
        EXPECT_TRUE(RenderPieces(row.unaligned) == expected);

        TestPlayer player;
        player.pieces.assign(row.unaligned.begin() + 1, row.unaligned.end());
        const Piece& first = row.unaligned.front();
        ASSERT_EQ(player.Play(first.source, first.startBits, first.endBits, 0, first.seekBits), 1);
        PlayOut(player);
        EXPECT_TRUE(player.Fed() == expected);
    }
}

}  // namespace
}  // namespace zplayback::testing
