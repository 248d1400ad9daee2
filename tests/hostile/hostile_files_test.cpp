// Crafted files, each opened and scanned through the document, edited, played on the virtual device
// (a range and all around a range, the clock running fast) and saved into its folder. Every case
// runs in a child process, so that a crash or a hang shows as that row's failure: the child must
// exit cleanly within the limit, the document must open or refuse as expected, a play must end or
// stop, and nothing in the case's folder may change but the save's target.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "document/marker_record.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/virtual_wave.h"
#include "platform/wave_out.h"
#include "tests/streamfile/test_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_builder.h"

namespace {

namespace fs = std::filesystem;
using zstreamfile::test::Append;
using zstreamfile::test::AppendLe;
using zstreamfile::test::Bytes;
using zstreamfile::test::Chunk;
using zstreamfile::test::MarkerRecord;
using zstreamfile::test::Riff;
using zstreamfile::test::SyncBody;
using zstreamfile::test::SyncRecord;

constexpr int kAnyCount = -1;
// Far above what any case needs even under the sanitizers; reaching it means the child hangs.
constexpr auto kHangLimit = std::chrono::seconds(60);
constexpr auto kPlayLimit = std::chrono::seconds(20);

// What the child reports back through its pipe.
struct Outcome {
    int opened = 0;
    int frames = 0;
    int markers = 0;
    int framesAfterUndo = 0;
    int longestMarkerName = 0;
    int playsStarted = 0;
    int playsHung = 0;  // plays that neither ended nor stopped within kPlayLimit
    int framesToSave = 0;
    int saved = 0;
    int framesSaved = 0;     // the document's count after the save
    int framesReopened = 0;  // a fresh scan of the saved file
};

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo, no padding: 417 bytes, header FF FB 90 40.
constexpr std::size_t kFrameBytes = 417;

Bytes Frames(int count, unsigned mainDataBegin = 0) {
    ztest::FrameSpec spec;
    spec.side.mainDataBegin = mainDataBegin;
    spec.side.granule[0][0].globalGain = 140;
    const ztest::Bytes frame = ztest::BuildFrame(spec);
    EXPECT_EQ(frame.size(), kFrameBytes);
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Five frames whose headers all carry one invalid field: bytes 1 and 2 of each header replaced.
Bytes InvalidHeaders(std::uint8_t byte1, std::uint8_t byte2) {
    Bytes out = Frames(5);
    for (std::size_t at = 0; at < out.size(); at += kFrameBytes) {
        out[at + 1] = byte1;
        out[at + 2] = byte2;
    }
    return out;
}

Bytes Filled(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

Bytes Noise(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

Bytes Fixture(const char* name) {
    const std::vector<std::uint8_t> bytes = ztest::ReadFileBytes(ztest::FixturePath(name));
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

Bytes Flipped(Bytes bytes, std::size_t every) {
    for (std::size_t i = 0; i < bytes.size(); i += every) {
        bytes[i] ^= 0x5A;
    }
    return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
    Append(a, b);
    return a;
}

Bytes Le32(std::uint32_t v) {
    Bytes out;
    AppendLe(out, v, 4);
    return out;
}

// A chunk header claiming `declared` bytes followed by only `body`.
Bytes Claim(const char* id, std::uint32_t declared, const Bytes& body = {}) {
    Bytes out(id, id + 4);
    Append(out, Le32(declared));
    Append(out, body);
    return out;
}

Bytes Records(int count, std::uint32_t firstPosition, std::uint32_t step) {
    std::vector<SyncRecord> records;
    for (int i = 0; i < count; ++i) {
        records.push_back({firstPosition + static_cast<std::uint32_t>(i) * step, 120, 44100, 1, 128, 26,
                           static_cast<std::uint32_t>(26 * (i + 1))});
    }
    return SyncBody(records);
}

Bytes UnterminatedMarks(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes record = MarkerRecord(static_cast<std::uint32_t>(i), 2, static_cast<std::uint32_t>(i), "");
        std::fill(record.begin() + 12, record.end(), 'A');
        Append(out, record);
    }
    return out;
}

Bytes Id3v2(std::uint32_t synchsafeSize) {
    Bytes out = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) {
        out.push_back(static_cast<std::uint8_t>((synchsafeSize >> shift) & 0x7F));
    }
    return out;
}

// Waits for a play to end by itself; stops it when it has not by the limit, and counts that.
void AwaitEnd(zdocument::CZorvelMP3Doc& doc, Outcome& out) {
    const auto deadline = std::chrono::steady_clock::now() + kPlayLimit;
    while (doc.GetPlayState() != zdocument::PlayState::Stopped &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    out.playsHung += doc.GetPlayState() != zdocument::PlayState::Stopped ? 1 : 0;
    doc.StopPlay();
    doc.WaveThread().Flush(5000);
}

int ScannedFrames(const fs::path& path) {
    zdocument::CZorvelMP3Doc doc;
    if (!doc.Open(path, nullptr, 0, nullptr)) {
        return -1;
    }
    doc.Scan();
    return static_cast<int>(doc.GetFrameCount());
}

// Opens, scans, edits, plays and saves the document at `path` to `target`; runs in the child.
Outcome Exercise(const fs::path& path, const fs::path& target) {
    Outcome out;
    zplatform::VirtualWaveBackend device;
    device.SetClock(zplatform::VirtualWaveBackend::Clock::RealTime, 200);
    zplatform::InstallWaveBackend(&device);
    zdocument::CZorvelMP3Doc doc;
    std::vector<std::uint8_t> marks(zdocument::kMaxLoadedMarkers * zdocument::kMarkerRecordBytes);
    std::size_t markBytes = 0;
    if (!doc.Open(path, marks.data(), marks.size(), &markBytes)) {
        return out;
    }
    out.opened = 1;
    doc.SetMarkers(zdocument::ParseMarkChunk(marks.data(), markBytes));
    doc.SetDocPath(path.string());
    doc.SetProgressScale(doc.GetFileSizeBits());
    doc.Scan();
    const std::uint32_t n = doc.GetFrameCount();
    out.frames = static_cast<int>(n);
    out.markers = doc.GetMarkerCount();
    for (int i = 0; i < doc.GetMarkerCount(); ++i) {
        out.longestMarkerName =
            std::max(out.longestMarkerName, static_cast<int>(doc.GetMarkerName(i).size()));
    }

    zdocument::ClipStore store;
    doc.EraseRange(n, n + 5);  // past the end: nothing
    if (n > 0) {
        doc.CopyCommand(store, 0, n - 1);
        doc.PasteCommand(store.Current(), n);
        doc.EraseRange(1, n / 2);
        doc.FadeIn(0, std::min<std::uint32_t>(9, doc.GetFrameCount() - 1));
        doc.AutoFade(0, doc.GetFrameCount() - 1);
        doc.AddMarker(0, zdocument::MarkerType::Plain);
        doc.CropToRange(0, doc.GetFrameCount() / 2);
        doc.GetTimeAt(doc.GetFrameCount());
        // Over the joins the edits made.
        const std::uint32_t m = doc.GetFrameCount();
        out.playsStarted += doc.PlayRange(0, m - 1);
        AwaitEnd(doc, out);
        out.playsStarted += doc.PlayAroundRange(m / 4, m / 2);
        AwaitEnd(doc, out);
    }
    while (doc.CanUndo()) {
        doc.Undo();
    }
    out.framesAfterUndo = static_cast<int>(doc.GetFrameCount());
    if (n > 1) {
        doc.EraseRange(0, 0);
        doc.FadeOut(0, doc.GetFrameCount() - 1);
    }
    out.framesToSave = static_cast<int>(doc.GetFrameCount());
    out.saved = doc.OnSaveDocument(target.string()) ? 1 : 0;
    out.framesSaved = static_cast<int>(doc.GetFrameCount());
    out.framesReopened = out.saved != 0 ? ScannedFrames(target) : 0;
    doc.ShutdownPlayer();
    zplatform::InstallWaveBackend(nullptr);
    return out;
}

// Every entry below `folder` with its size: what a case may not change.
std::map<std::string, std::uintmax_t> Listing(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const bool regular = it->is_regular_file(ec);
        out[it->path().string()] = regular ? it->file_size(ec) : 0;
    }
    return out;
}

// Runs `body` in a child process and gives its outcome; fails the test on a crash, a non-zero exit
// or a child still running at the limit (which is then killed).
bool RunInChild(const std::function<Outcome()>& body, Outcome& outcome) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const Outcome result = body();
        const bool sent = ::write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        ADD_FAILURE() << "still running after " << kHangLimit.count() << " s";
        return false;
    }
    const bool read = ::read(fds[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    ::close(fds[0]);
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "killed by signal " << WTERMSIG(status);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
        ADD_FAILURE() << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

struct Case {
    const char* name;
    std::function<Bytes()> content;
    bool opens;
    int frames;  // kAnyCount where only survival matters
    int markers = 0;
};

const Bytes kFmt = zstreamfile::test::MpegFormat(4, 16);

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"empty", [] { return Bytes{}; }, true, 0},
        {"one byte", [] { return Bytes{0xFF}; }, true, 0},
        {"only 0xFF", [] { return Filled(40000, 0xFF); }, true, 0},
        {"only zeros", [] { return Filled(40000, 0x00); }, true, 0},
        {"sync words without a valid header", [] { return Flipped(Filled(40000, 0xFF), 2); }, true, 0},
        {"truncated header", [] { return Cut(Frames(1), 3); }, true, 0},
        {"one whole frame", [] { return Frames(1); }, true, 1},
        {"truncated last frame", [] { return Cut(Frames(6), 5 * kFrameBytes + 200); }, true, 5},
        {"frame length past the end", [] { return Cut(Frames(1), 14); }, true, 0},
        {"frames reaching back before the file", [] { return Frames(8, 511); }, true, 8},
        {"bit-rate index 15", [] { return InvalidHeaders(0xFB, 0xF0); }, true, 0},
        {"free-format bit rate", [] { return InvalidHeaders(0xFB, 0x00); }, true, 0},
        {"reserved sample rate", [] { return InvalidHeaders(0xFB, 0x9C); }, true, 0},
        {"reserved layer", [] { return InvalidHeaders(0xF9, 0x90); }, true, 0},
        {"Layer I", [] { return InvalidHeaders(0xFE, 0x90); }, true, 0},
        {"reserved version", [] { return InvalidHeaders(0xEB, 0x90); }, true, 0},
        {"Layer II only", [] { return Fixture("layer2-44k-128.mp2"); }, true, 0},
        {"noise", [] { return Noise(100000, 7); }, true, kAnyCount},
        {"real stream with every 97th byte changed", [] { return Flipped(Fixture("mpeg1-44k-vbr.mp3"), 97); },
         true, kAnyCount},
        {"real stream cut inside a frame", [] { return Cut(Fixture("mpeg1-44k-128-joint.mp3"), 20000); },
         true, kAnyCount},
        {"ID3v2 tag larger than the file", [] { return Concat(Id3v2(0x0FFFFFFF), Frames(5)); }, true,
         kAnyCount},
        {"ID3v2 header alone", [] { return Id3v2(0); }, true, 0},
        {"RIFF header without a form", [] { return Claim("RIFF", 4); }, true, 0},
        {"RIFF and fmt sizes past the end",
         [] {
             return Claim("RIFF", 0xFFFFFFFF, Concat({'W', 'A', 'V', 'E'}, Claim("fmt ", 0xFFFFFFF0, kFmt)));
         },
         true, 0},
        {"sync count in the millions without records",
         [] {
             return Riff("WAVE", {Chunk("fmt ", kFmt), Claim("sync", 0x7FFFFFF0)});
         },
         true, 0},
        {"sync records past the end",
         [] {
             return Riff("WAVE", {Chunk("fmt ", kFmt), Chunk("sync", Records(3, 0xFFFFFF00, 8))});
         },
         true, 3},
        {"sync records pointing at garbage",
         [] {
             return Riff("MPEG", {Chunk("sync", Records(4, 0, 8)), Chunk("data", Noise(3000, 3))});
         },
         true, 4},
        {"sync size past the end with two records",
         [] {
             return Riff("WAVE",
                         {Chunk("fmt ", kFmt), Chunk("sync", Records(2, 0, 8 * kFrameBytes), 0x7FFFFFF0)});
         },
         true, 2},
        {"mark names without their terminating zero",
         [] {
             return Riff("WAVE", {Chunk("fmt ", kFmt), Chunk("sync", Records(3, 0, 8 * kFrameBytes)),
                                  Chunk("mark", UnterminatedMarks(3))});
         },
         true, 3, 3},
        {"mark size past the end",
         [] {
             return Riff("WAVE", {Chunk("fmt ", kFmt), Chunk("sync", Records(2, 0, 8 * kFrameBytes)),
                                  Chunk("mark", UnterminatedMarks(2), 0xFFFFFFFF)});
         },
         true, 2, 2},
        {"mark of 300 records",
         [] {
             return Riff("WAVE", {Chunk("fmt ", kFmt), Chunk("sync", Records(2, 0, 8 * kFrameBytes)),
                                  Chunk("mark", UnterminatedMarks(300))});
         },
         true, 2, 100},
        {"mark chunk of one partial record",
         [] {
             return Riff("WAVE",
                         {Chunk("sync", Records(1, 0, 0)), Chunk("mark", Cut(UnterminatedMarks(1), 50))});
         },
         true, 1, 0},
        {"sync and mark hidden in nested lists",
         [] {
             const Bytes inner = Chunk("LIST", Concat({'i', 'n', 'f', 'o'}, Chunk("sync", Records(3, 0, 8))));
             return Riff("WAVE", {Chunk("fmt ", kFmt), Chunk("LIST", Concat({'a', 'd', 't', 'l'}, inner)),
                                  Chunk("data", Noise(2000, 5))});
         },
         true, kAnyCount},
        {"a second RIFF after a foreign one",
         [] {
             return Concat(
                 Riff("JUNK", {Chunk("abcd", Noise(100, 1))}),
                 Riff("WAVE", {Chunk("fmt ", kFmt), Chunk("sync", Records(2, 0, 8 * kFrameBytes))}));
         },
         true, 2},
        {"chunk of odd size without its pad byte",
         [] {
             return Riff("WAVE", {Chunk("fmt ", Cut(kFmt, 39)), Claim("sync", 41, Records(2, 0, 8))});
         },
         true, kAnyCount},
    };
    return cases;
}

class HostileFiles : public ::testing::Test {
  protected:
    // Runs one case: the outcome must match, and the folder must stay as it was but for the save's
    // target beside the case, which is then removed again.
    void Expect(const fs::path& path, bool opens, int frames, int markers = 0,
                const std::function<void()>& inChild = {}) {
        const fs::path target = path.parent_path() / "saved.mp3";
        const auto before = Listing(dir_.Path());
        // Only a regular file has content to compare; reading a named pipe would wait for a writer.
        const bool regular = fs::is_regular_file(path);
        const std::vector<std::uint8_t> content =
            regular ? ztest::ReadFileBytes(path) : std::vector<std::uint8_t>{};
        Outcome outcome;
        const bool ran = RunInChild(
            [&] {
                if (inChild) {
                    inChild();
                }
                return Exercise(path, target);
            },
            outcome);
        if (!ran) {
            return;
        }
        EXPECT_EQ(outcome.opened != 0, opens);
        if (frames != kAnyCount) {
            EXPECT_EQ(outcome.frames, frames);
        }
        EXPECT_EQ(outcome.markers, markers);
        EXPECT_LE(outcome.longestMarkerName, 99);
        EXPECT_EQ(outcome.framesAfterUndo, outcome.frames);
        EXPECT_EQ(outcome.playsHung, 0);
        EXPECT_EQ(fs::exists(target), outcome.saved != 0);
        // A container's index may name frames that are not there, and a save of nothing fails; a
        // walked stream holds real frames, and every one of them can be written.
        const bool container =
            content.size() >= 4 && std::equal(content.begin(), content.begin() + 4, "RIFF");
        if (!container) {
            EXPECT_EQ(outcome.saved != 0, outcome.framesToSave > 0);
            if (outcome.frames >= 8) {
                EXPECT_EQ(outcome.playsStarted, 2);
            }
        }
        if (outcome.saved != 0) {
            EXPECT_EQ(outcome.framesReopened, outcome.framesSaved);
        }
        std::error_code ec;
        fs::remove(target, ec);
        EXPECT_EQ(Listing(dir_.Path()), before);
        if (regular) {
            EXPECT_EQ(ztest::ReadFileBytes(path), content);
        }
    }

    ztest::TempDir dir_;
};

TEST_F(HostileFiles, CraftedFilesOpenScanAndEditWithoutHarm) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "case.bin";
        ASSERT_TRUE(ztest::WriteFileBytes(path, c.content()));
        Expect(path, c.opens, c.frames, c.markers);
        fs::remove(path);
    }
}

TEST_F(HostileFiles, PathsThatAreNoReadableFileAreRefused) {
    const fs::path folder = dir_ / "a folder";
    fs::create_directory(folder);
    {
        SCOPED_TRACE("directory");
        Expect(folder, false, 0);
    }
    {
        SCOPED_TRACE("missing file");
        Expect(dir_ / "missing.mp3", false, 0);
    }
    {
        // Opening a named pipe for reading waits for a writer unless the open refuses to wait.
        SCOPED_TRACE("named pipe");
        const fs::path fifo = dir_ / "pipe.mp3";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        Expect(fifo, false, 0);
    }
    {
        // Root reads a file of mode 000 all the same, so the child gives up root first.
        SCOPED_TRACE("no read permission");
        const fs::path locked = dir_ / "locked.mp3";
        ASSERT_TRUE(ztest::WriteFileBytes(locked, Frames(3)));
        ::chmod(locked.c_str(), 0);
        ::chmod(dir_.Path().c_str(), 0755);
        Expect(locked, false, 0, 0, [] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(4);
            }
        });
        ::chmod(locked.c_str(), 0644);
    }
}

TEST_F(HostileFiles, PathWithSpacesAndNonAsciiCharactersOpens) {
    const fs::path folder = dir_ / "Mes enregistrements \xC3\xA9t\xC3\xA9";
    fs::create_directory(folder);
    const fs::path path = folder / "\xE2\x99\xAA K\xC3\xBCr 1 \xE6\x97\xA5\xE6\x9C\xAC.mp3";
    ASSERT_TRUE(
        ztest::WriteFileBytes(path, ztest::ReadFileBytes(ztest::FixturePath("mpeg1-44k-128-joint.mp3"))));
    // 116 frames, as ffprobe and mp3val count them.
    Expect(path, true, 116);
}

}  // namespace
