// The document's play feeding over a scanned fixture on the virtual device: pieces, pre-roll, the
// frame count across segments, loops and the play-cursor calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "tests/playback/player_fixture.h"
#include "tests/support/fixtures.h"

namespace zplayback::testing {
namespace {

using zdocument::CZorvelMP3Doc;

std::vector<std::uint32_t> Span(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> out(last - first + 1);
    std::iota(out.begin(), out.end(), first);
    return out;
}

std::vector<std::uint32_t> Join(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first `n` positions of `cycle` played over and over.
std::vector<std::uint32_t> Repeat(const std::vector<std::uint32_t>& cycle, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = cycle[i % cycle.size()];
    }
    return out;
}

// Where the view draws its play cursor: at `start` when the play begins, then one on for every "+"
// and at N for every "@N".
std::vector<std::uint32_t> CursorPositions(std::uint32_t start, const std::vector<std::string>& calls) {
    std::vector<std::uint32_t> out{start};
    for (const std::string& call : calls) {
        if (call == "+") {
            out.push_back(out.back() + 1);
        } else if (call[0] == '@') {
            out.push_back(static_cast<std::uint32_t>(std::stoul(call.substr(1))));
        }
    }
    return out;
}

// Records the levels asked for and the pieces handed out after the first.
class TestDoc final : public CZorvelMP3Doc {
  public:
    ~TestDoc() override { ShutdownPlayer(); }

    std::uint16_t FrameLevels(std::uint32_t index, std::uint16_t* scanned) override {
        if (GetPlayState() != zdocument::PlayState::Playing) {
            ++levelsWhileStopped;
        }
        {
            std::lock_guard lock(mutex);
            levelCalls.push_back(index);
        }
        return CZorvelMP3Doc::FrameLevels(index, scanned);
    }
    bool NextPiece(CAudioSource*& source, std::uint64_t& startBits, std::uint64_t& endBits,
                   std::uint32_t& nextIndex, std::uint64_t& seekBits) override {
        const bool given = CZorvelMP3Doc::NextPiece(source, startBits, endBits, nextIndex, seekBits);
        if (given) {
            std::lock_guard lock(mutex);
            pieces.push_back({source, startBits, endBits, nextIndex, seekBits});
        }
        return given;
    }

    std::vector<std::uint32_t> LevelCalls() {
        std::lock_guard lock(mutex);
        return levelCalls;
    }
    std::vector<Piece> Pieces() {
        std::lock_guard lock(mutex);
        return pieces;
    }

    // Frame levels asked for while the document reported no play.
    std::atomic<int> levelsWhileStopped{0};

  private:
    std::mutex mutex;
    std::vector<std::uint32_t> levelCalls;
    std::vector<Piece> pieces;
};

class DocPlaybackTest : public VirtualDeviceTest {
  protected:
    void SetUp() override {
        VirtualDeviceTest::SetUp();
        ASSERT_TRUE(doc.Open(ztest::FixturePath("mpeg1-44k-128-joint.mp3"), nullptr, 0, nullptr));
        doc.Scan();
        frames = doc.GetFrameCount();
        ASSERT_EQ(frames, 116u);
        source = doc.GetEntry(0)->source.Get();
        doc.AddView(&view);
    }
    void TearDown() override {
        doc.ShutdownPlayer();
        doc.RemoveView(&view);
        VirtualDeviceTest::TearDown();
    }
    // Plays buffer by buffer until `done` holds or the play ended.
    template <typename Done>
    void PlayUntil(Done done, int limit = 2000) {
        for (int step = 0; step < limit && !done() && device.QueuedBuffers() > 0; ++step) {
            Advance(doc, 1152);
        }
    }

    // The document's one source and its frame positions.
    struct SourceRef {
        CAudioSource* source = nullptr;
        std::uint64_t Pos(std::uint32_t i) const { return source->GetPosition(i); }
        SourceRef& operator=(CAudioSource* s) {
            source = s;
            return *this;
        }
    } source;
    TestDoc doc;
    RecordingView view;
    std::uint32_t frames = 0;

    // Loops a play for `steps` buffers, one at a time, then stops it: after every finished buffer
    // the view's cursor stands on the frame that sounds next, so the cursor's positions are the
    // frames in the order they are heard.
    void ExpectCursorFollowsSound(bool around, std::uint32_t first, std::uint32_t last,
                                  const std::vector<std::uint32_t>& cycle, int steps) {
        view.loop = true;
        const std::size_t calls = view.Calls().size();
        const std::size_t decodedBefore = doc.LevelCalls().size();
        ASSERT_EQ(around ? doc.PlayAroundRange(first, last) : doc.PlayRange(first, last), 1);
        for (int step = 0; step < steps; ++step) {
            Advance(doc, 1152);
        }
        doc.StopPlay();
        ASSERT_TRUE(doc.WaveThread().Flush(5000));

        const std::vector<std::string> all = view.Calls();
        const std::vector<std::uint32_t> positions =
            CursorPositions(around ? 0 : first, std::vector<std::string>(all.begin() + calls, all.end()));
        ASSERT_EQ(positions.size(), static_cast<std::size_t>(steps) + 1);
        EXPECT_EQ(positions, Repeat(cycle, positions.size()));
        const std::vector<std::uint32_t> levels = doc.LevelCalls();
        const std::vector<std::uint32_t> decoded(levels.begin() + decodedBefore, levels.end());
        ASSERT_GE(decoded.size(), positions.size());
        EXPECT_EQ(decoded, Repeat(cycle, decoded.size()));
    }
};

// One piece per segment the range touches; the frame count runs on across them without a gap, and
// each later piece starts at its segment's first frame with a pre-roll of 9 frames.
TEST_F(DocPlaybackTest, RangesPlayOnePiecePerSegment) {
    doc.EraseRange(30, 39);  // list 0..29 = source 0..29, list 30..105 = source 40..115
    ASSERT_EQ(doc.GetSegments().size(), 2u);
    struct Row {
        const char* name;
        std::uint32_t first, last;
        std::vector<std::uint32_t> decoded;
        std::size_t pieces;
    };
    const Row rows[] = {
        {"inside one segment", 5, 12, Span(5, 12), 0},
        {"across two", 20, 50, Span(20, 50), 1},
        {"from the second", 35, 40, Span(35, 40), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t calls = doc.LevelCalls().size();
        const std::size_t given = doc.Pieces().size();
        ASSERT_EQ(doc.PlayRange(row.first, row.last), 1);
        PlayOut(doc);
        const std::vector<std::uint32_t> decoded = doc.LevelCalls();
        EXPECT_EQ(std::vector<std::uint32_t>(decoded.begin() + calls, decoded.end()), row.decoded);
        const std::vector<Piece> pieces = doc.Pieces();
        ASSERT_EQ(pieces.size() - given, row.pieces);
        if (row.pieces == 1) {
            EXPECT_EQ(pieces[given].startBits, source.Pos(40));
            EXPECT_EQ(pieces[given].endBits, source.Pos(40 + row.last - 30));
            EXPECT_EQ(pieces[given].seekBits, source.Pos(31));
            EXPECT_EQ(pieces[given].nextIndex, kKeepCounting);
        }
        EXPECT_EQ(doc.GetPlayState(), zdocument::PlayState::Stopped);
    }
}

// A forged 320 kbit/s header at the pre-roll's first byte claims 1044 bytes and is confirmed by the
// real header there (frame 5 of 208- and 209-byte frames), so a reader started at frame 0 steps
// over the range's first frames 3 and 4: the piece is read again from frame 3 itself.
TEST_F(DocPlaybackTest, PreRollJunkThatHidesTheFirstFrameLosesNoFrame) {
    ztest::TempDir dir;
    const std::filesystem::path copy = dir / "mono.mp3";
    std::filesystem::copy_file(ztest::FixturePath("mpeg1-44k-64-mono.mp3"), copy);
    TestDoc mono;
    ASSERT_TRUE(mono.Open(copy, nullptr, 0, nullptr));
    mono.Scan();
    ASSERT_EQ(mono.GetEntry(0)->source->GetPosition(5), 1044u * 8);
    mono.EraseRange(0, 2);
    {
        std::FILE* file = std::fopen(copy.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        const std::uint8_t forged[4] = {0xFF, 0xFB, 0xE0, 0xC0};
        ASSERT_EQ(std::fwrite(forged, 1, sizeof forged, file), sizeof forged);
        std::fclose(file);
    }
    ASSERT_EQ(mono.PlayRange(0, 9), 1);
    PlayOut(mono);
    EXPECT_EQ(mono.LevelCalls(), Span(0, 9));
    mono.ShutdownPlayer();
}

// Reading starts 9 frames before the range, or at the source's first frame when fewer lie before.
TEST_F(DocPlaybackTest, PreRollStartsNineFramesEarlierOrAtFrameZero) {
    view.loop = true;
    const std::uint32_t starts[] = {0, 5, 9, 10, 20};
    for (const std::uint32_t s : starts) {
        SCOPED_TRACE(s);
        const std::size_t before = doc.Pieces().size();
        ASSERT_EQ(doc.PlayRange(s, s + 2), 1);
        // The loop restart hands out the range's first piece again.
        PlayUntil([&] { return doc.Pieces().size() > before; });
        doc.StopPlay();
        ASSERT_TRUE(doc.WaveThread().Flush(5000));
        ASSERT_GT(doc.Pieces().size(), before);
        const Piece piece = doc.Pieces()[before];
        EXPECT_EQ(piece.startBits, source.Pos(s));
        EXPECT_EQ(piece.seekBits, source.Pos(s > 9 ? s - 9 : 0));
        EXPECT_EQ(piece.nextIndex, s);
    }
}

// Playing all but a range in loop mode alternates [0, first] and [last, end], and the play cursor
// jumps from one part to the other when the other part starts sounding.
TEST_F(DocPlaybackTest, AroundRangeLoopAlternatesItsParts) {
    view.loop = true;
    const std::uint32_t first = 40;
    const std::uint32_t last = 70;
    ASSERT_EQ(doc.PlayAroundRange(first, last), 1);
    const std::vector<std::uint32_t> cycle = Join(Span(0, first), Span(last, frames - 1));
    PlayUntil([&] { return view.Jumps().size() >= 4; });
    doc.StopPlay();
    ASSERT_TRUE(doc.WaveThread().Flush(5000));

    const std::vector<std::uint32_t> decoded = doc.LevelCalls();
    ASSERT_GE(decoded.size(), 2 * cycle.size());
    EXPECT_EQ(std::vector<std::uint32_t>(decoded.begin(), decoded.begin() + 2 * cycle.size()),
              Join(cycle, cycle));
    const std::vector<std::string> jumps = view.Jumps();
    ASSERT_GE(jumps.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(jumps.begin(), jumps.begin() + 4),
              (std::vector<std::string>{"@70", "@0", "@70", "@0"}));
    // The first part's frames 0 to `first` played before the jump.
    const std::vector<std::string> calls = view.Calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "@70") - calls.begin(), first);
}

// Loop mode switched off while a looped range plays: the pass under way is the last.
TEST_F(DocPlaybackTest, LoopSwitchedOffEndsAtTheEndOfThePass) {
    view.loop = true;
    ASSERT_EQ(doc.PlayRange(0, 4), 1);
    // The first refill has already run through more than one pass of five frames.
    view.loop = false;
    PlayOut(doc);
    const std::vector<std::uint32_t> decoded = doc.LevelCalls();
    ASSERT_GE(decoded.size(), 10u);
    ASSERT_EQ(decoded.size() % 5, 0u);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        ASSERT_EQ(decoded[i], i % 5) << i;
    }
    EXPECT_EQ(view.Calls().back(), "end");
    EXPECT_EQ(doc.GetPlayState(), zdocument::PlayState::Stopped);
}

// A document that never plays still has its playback thread from construction to shutdown, and
// play commands on an empty document do nothing.
TEST_F(DocPlaybackTest, EmptyDocumentAndIdleThread) {
    CZorvelMP3Doc empty;
    EXPECT_TRUE(empty.WaveThread().IsRunning());
    EXPECT_EQ(empty.WaveThread().Priority(), zplatform::ThreadPriority::Lowest);
    EXPECT_EQ(empty.PlayRange(0, 0), 0);
    EXPECT_EQ(empty.PlayAroundRange(0, 0), 0);
    EXPECT_EQ(empty.GetPlayState(), zdocument::PlayState::Stopped);
    empty.StopPlay();
    EXPECT_TRUE(device.Log().empty());
    empty.ShutdownPlayer();
    EXPECT_FALSE(empty.WaveThread().IsRunning());
    // A bad range on a document with frames does nothing either.
    EXPECT_EQ(doc.PlayRange(5, frames), 0);
    EXPECT_EQ(doc.PlayRange(6, 5), 0);
    EXPECT_TRUE(device.Log().empty());
}

// The view follows the sound: one step per played frame, then the end. The last frame is heard
// too, and the calls after the queue ran dry run the countdown of the range's frames out: one
// jump back to its start, steps on.
TEST_F(DocPlaybackTest, PlayCursorFollowsPlayedFrames) {
    struct Row {
        const char* name;
        std::uint32_t first, last;
        bool splitFirst;  // the list is cut into three segments before this row
    };
    const Row rows[] = {{"inside one segment", 3, 22, false}, {"across three segments", 25, 55, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.splitFirst) {
            doc.EraseRange(60, 69);
            doc.EraseRange(30, 39);
            ASSERT_EQ(doc.GetSegments().size(), 3u);
        }
        const std::size_t before = view.Calls().size();
        ASSERT_EQ(doc.PlayRange(row.first, row.last), 1);
        PlayOut(doc);
        const std::vector<std::string> all = view.Calls();
        std::vector<std::string> expected(row.last - row.first, "+");
        expected.insert(expected.end(), {"@" + std::to_string(row.first), "+", "+", "end"});
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), expected);
        EXPECT_EQ(doc.GetPlayState(), zdocument::PlayState::Stopped);
    }
}

// Parts shorter than the queue are heard while the parts after them are already being decoded;
// the cursor still stands on each frame as it sounds, also where a range crosses segments.
TEST_F(DocPlaybackTest, PlayCursorFollowsTheFramesAsHeard) {
    struct Row {
        const char* name;
        std::uint32_t first, last;
        std::vector<std::uint32_t> cycle;
    };
    const Row rows[] = {
        {"parts of 1 frame", 0, 115, {0, 115}},
        {"parts of 3 frames", 2, 113, Join(Span(0, 2), Span(113, 115))},
        {"parts of 20 frames", 19, 96, Join(Span(0, 19), Span(96, 115))},
        {"parts of 1 and 20 frames", 0, 96, Join({0}, Span(96, 115))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectCursorFollowsSound(true, row.first, row.last, row.cycle, 100);
    }
    // List 0..29 = source 0..29, 30..49 = source 40..59, 50..95 = source 70..115.
    doc.EraseRange(60, 69);
    doc.EraseRange(30, 39);
    ASSERT_EQ(doc.GetSegments().size(), 3u);
    {
        SCOPED_TRACE("range across three segments");
        ExpectCursorFollowsSound(false, 25, 55, Span(25, 55), 70);
    }
    {
        SCOPED_TRACE("around a range, parts across segments");
        ExpectCursorFollowsSound(true, 35, 60, Join(Span(0, 35), Span(60, 95)), 100);
    }
}

// The document reports a play stopped only once its playback thread let go of the reader: no
// frame level is asked for after that report, edits are refused until then, and an edit made as
// soon as the report comes, while the device plays on its own clock, does not race with the thread
// (the thread sanitizer build watches the frame list).
TEST_F(DocPlaybackTest, PlayReportsStoppedOnlyOnceItsThreadLetGoOfTheFrames) {
    device.SetClock(zplatform::VirtualWaveBackend::Clock::RealTime, 40.0);
    // Frames of 208 bytes whose main data reaches back over two of them keep several frames held
    // when the last piece is done.
    TestDoc mono;
    ASSERT_TRUE(mono.Open(ztest::FixturePath("mpeg1-44k-64-mono.mp3"), nullptr, 0, nullptr));
    mono.Scan();
    for (int pass = 0; pass < 6; ++pass) {
        SCOPED_TRACE(pass);
        const std::uint32_t count = mono.GetFrameCount();
        ASSERT_EQ(mono.PlayRange(count / 2 - 20, count / 2), 1);
        while (mono.GetPlayState() == zdocument::PlayState::Playing) {
            mono.EraseRange(0, 0);
            ASSERT_TRUE(mono.GetPlayState() != zdocument::PlayState::Playing ||
                        mono.GetFrameCount() == count);
            std::this_thread::yield();
        }
        EXPECT_FALSE(mono.HasReader());
        const std::uint32_t left = mono.GetFrameCount();
        mono.EraseRange(0, 9);
        EXPECT_EQ(mono.GetFrameCount(), left - 10);
        ASSERT_TRUE(mono.WaveThread().Flush(5000));
    }
    EXPECT_EQ(mono.levelsWhileStopped.load(), 0);
    mono.ShutdownPlayer();
}

}  // namespace
}  // namespace zplayback::testing
