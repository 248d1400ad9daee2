// Loudness, normalising and silence on fixtures, against libebur128 run on libmpg123's own decoding
// of the same files.

#include <ebur128.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/loudness.h"
#include "analysis/loudness_cache.h"
#include "analysis/normalize.h"
#include "analysis/replay_gain.h"
#include "analysis/silence.h"
#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "tests/support/decode.h"
#include "tests/support/fixtures.h"
#include "tests/support/reservoir_check.h"

namespace zanalysis {
namespace {

using zdocument::CZorvelMP3Doc;

// Integrated loudness in LUFS, range in LU and true peak in dB relative to full scale, so the
// tests can compare them directly with the Loudness fields of the same units.
struct Reference {
    double integrated = 0;
    double range = 0;
    double truePeakDb = 0;
};

// libebur128 over the whole decoded file, straight from the reference decoder.
Reference ReferenceLoudness(const std::filesystem::path& path) {
    const ztest::DecodedStream decoded = ztest::DecodeFile(path);
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void. A
    // failed decode is recorded with its path and the function goes on.
    EXPECT_TRUE(decoded.ok) << path;
    // libebur128 answers a query only if its mode was asked for here; without the LRA or TRUE_PEAK
    // flag the later call would return an error code and leave the output at 0.
    ebur128_state* state =
        ebur128_init(static_cast<unsigned>(decoded.channels), static_cast<unsigned long>(decoded.rate),
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    for (const auto& frame : decoded.frames) {
        // The library counts frames per channel, while the decoded vector holds interleaved
        // samples: 2304 values of a stereo frame are passed as 2304 / 2 = 1152.
        ebur128_add_frames_short(state, frame.data(),
                                 frame.size() / static_cast<std::size_t>(decoded.channels));
    }
    Reference out;
    ebur128_loudness_global(state, &out.integrated);
    ebur128_loudness_range(state, &out.range);
    // The library gives a linear peak per channel with 1.0 as full scale. The loudest channel
    // counts, and it becomes dB only after the loop: a peak of 0.5 would give 20 * log10(0.5) =
    // -6.02.
    double peak = 0;
    for (int c = 0; c < decoded.channels; ++c) {
        double p = 0;
        ebur128_true_peak(state, static_cast<unsigned>(c), &p);
        peak = std::max(peak, p);
    }
    out.truePeakDb = 20 * std::log10(peak);
    ebur128_destroy(&state);
    return out;
}

// Answers Ok at once without showing anything, so a message raised by a document cannot stop the
// test run.
class SilentUi final : public zplatform::UiServices {
  public:
    zplatform::MessageAnswer ShowMessage(const std::string&, const std::string&,
                                         zplatform::MessageButtons) override {
        return zplatform::MessageAnswer::Ok;
    }
};

// Gives each test fresh settings, a mute UI and a scratch directory. Open and Measure are the
// usual way in: open and scan a file first, then measure it whole.
class Analysis : public ::testing::Test {
  protected:
    void SetUp() override {
        // The installed pointers refer to members of this fixture. TearDown has to take them back,
        // because the members are destroyed right after it.
        zplatform::InstallSettings(&settings);
        zplatform::InstallUiServices(&ui);
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Within one process the tests share the name, which works because TearDown
        // removes the directory.
        dir = std::filesystem::temp_directory_path() / ("zanalysis-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The clip store belongs to the process and not to the fixture, so a clip left in it would
        // still be there for the next test.
        zdocument::ProcessClipStore().FreeCurrent();
        std::filesystem::remove_all(dir);
        zplatform::InstallUiServices(nullptr);
        zplatform::InstallSettings(nullptr);
    }
    // True only when the file opened and the scan found frames. Callers rely on the second part:
    // they compute GetFrameCount() - 1, which in unsigned arithmetic would wrap to 4294967295 for
    // an empty document.
    bool Open(CZorvelMP3Doc& doc, const std::filesystem::path& path) {
        if (!doc.OnOpenDocument(path.string())) {
            return false;
        }
        doc.Scan();
        return doc.HasFrames();
    }
    // Measures from the first to the last frame, both included, at the levels the document has
    // now. A new meter per call keeps an earlier measurement from adding to this one.
    Loudness Measure(CZorvelMP3Doc& doc) {
        LoudnessMeter meter;
        EXPECT_EQ(MeasureLoudness(doc, 0, doc.GetFrameCount() - 1, meter), DecodeResult::Done);
        return meter.Result();
    }

    zplatform::MemorySettings settings;
    SilentUi ui;
    std::filesystem::path dir;
};

TEST_F(Analysis, LoudnessIsTheMetersOnTheDecodedAudio) {
    for (const char* name : {"tone-1k-20dbfs.mp3", "sample.mp3", "mpeg1-44k-64-mono.mp3",
                             "mpeg25-8k-16-joint.mp3", "mpeg1-44k-128-crc.mp3", "shifted-3bits.mp3"}) {
        // Adds the fixture's name to a failure message, since the same assertions run for each
        // file of the list.
        SCOPED_TRACE(name);
        CZorvelMP3Doc doc;
        ASSERT_TRUE(Open(doc, ztest::FixturePath(name)));
        const Loudness measured = Measure(doc);
        ASSERT_TRUE(measured.valid);
        // The unaligned stream's own bytes decode to nothing; its source sounds the same.
        const Reference ref = ReferenceLoudness(
            ztest::FixturePath(std::string(name) == "shifted-3bits.mp3" ? "mpeg1-44k-128-joint.mp3" : name));
        EXPECT_NEAR(measured.integratedLufs, ref.integrated, 0.1);
        EXPECT_NEAR(measured.rangeLu, ref.range, 0.1);
        EXPECT_NEAR(measured.truePeakDbtp, ref.truePeakDb, 0.1);
    }
    // The sine at -20 dBFS in both channels is -20 LUFS by the meter's definition; the coding
    // costs it a few tenths.
    CZorvelMP3Doc tone;
    ASSERT_TRUE(Open(tone, ztest::FixturePath("tone-1k-20dbfs.mp3")));
    EXPECT_NEAR(Measure(tone).integratedLufs, -20.0, 0.5);
}

// The combined figure comes from what both meters have gathered, not from their finished results.
// The tone lies near -20.4 LUFS and the sample near -11.8, so the album must fall strictly between
// them, whereas its true peak is simply the higher of the two.
TEST_F(Analysis, AlbumIsAllFilesAsOneProgramme) {
    CZorvelMP3Doc quiet;
    CZorvelMP3Doc loud;
    ASSERT_TRUE(Open(quiet, ztest::FixturePath("tone-1k-20dbfs.mp3")));
    ASSERT_TRUE(Open(loud, ztest::FixturePath("sample.mp3")));
    LoudnessMeter a;
    LoudnessMeter b;
    ASSERT_EQ(MeasureLoudness(quiet, 0, quiet.GetFrameCount() - 1, a), DecodeResult::Done);
    ASSERT_EQ(MeasureLoudness(loud, 0, loud.GetFrameCount() - 1, b), DecodeResult::Done);
    const Loudness album = LoudnessMeter::Combined({&a, &b});
    ASSERT_TRUE(album.valid);
    EXPECT_GT(album.integratedLufs, a.Result().integratedLufs);
    EXPECT_LT(album.integratedLufs, b.Result().integratedLufs);
    EXPECT_DOUBLE_EQ(album.truePeakDbtp, std::max(a.Result().truePeakDbtp, b.Result().truePeakDbtp));
}

// A second measurement of the same unchanged range decodes nothing; a level change, another range or
// a change of the file on disk measures again, and the figures of a hit are those measured.
TEST_F(Analysis, LoudnessIsMeasuredOncePerUnchangedRange) {
    // A private copy, because the test changes the file's modification time further down and the
    // fixture must stay as it is.
    const std::filesystem::path copy = dir / "cached.mp3";
    std::filesystem::copy_file(ztest::FixturePath("tone-1k-20dbfs.mp3"), copy);
    int runs = 0;
    // The cache is given its measuring function. This one counts its calls and passes them on to
    // the real measurement, so an unchanged count proves a hit and a raised one a miss.
    LoudnessCache cache([&](const CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last,
                            LoudnessMeter& meter, const LoudnessProgress& progress) {
        ++runs;
        return MeasureLoudness(doc, first, last, meter, progress);
    });
    CZorvelMP3Doc doc;
    ASSERT_TRUE(Open(doc, copy));
    const std::uint32_t last = doc.GetFrameCount() - 1;
    std::shared_ptr<const LoudnessMeter> first;
    std::shared_ptr<const LoudnessMeter> again;
    ASSERT_EQ(cache.Measure(doc, 0, last, first), DecodeResult::Done);
    ASSERT_EQ(cache.Measure(doc, 0, last, again), DecodeResult::Done);
    EXPECT_EQ(runs, 1);
    // Comparing shared pointers compares addresses: the hit hands out the very meter of the first
    // call, not an equal one.
    EXPECT_EQ(again, first);
    EXPECT_DOUBLE_EQ(again->Result().integratedLufs, Measure(doc).integratedLufs);

    // One frame less at the end is already another range.
    ASSERT_EQ(cache.Measure(doc, 0, last - 1, again), DecodeResult::Done);
    EXPECT_EQ(runs, 2);
    // The smallest possible change, one frame by one step, must be enough to miss.
    doc.ShiftLevels(3, 3, 1);
    ASSERT_EQ(cache.Measure(doc, 0, last, again), DecodeResult::Done);
    EXPECT_EQ(runs, 3);
    EXPECT_NE(again, first);
    doc.Undo();
    ASSERT_EQ(cache.Measure(doc, 0, last, again), DecodeResult::Done);
    // After the undo the document matches its first state again, and the result from that time is
    // still kept although two other measurements came between. The cache therefore holds more than
    // its latest result.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(again, first);

    // Only the time stamp moves, the bytes and the size stay. A whole hour is far coarser than a
    // file system's time resolution, so the difference cannot get lost in rounding.
    std::filesystem::last_write_time(copy, std::filesystem::last_write_time(copy) - std::chrono::hours(1));
    ASSERT_EQ(cache.Measure(doc, 0, last, again), DecodeResult::Done);
    EXPECT_EQ(runs, 4);
}

// Normalising moves every global_gain of every frame by the same steps, and the decoded loudness by
// those steps times 1.5 dB; the true peak never ends above the ceiling; undo takes it back.
TEST_F(Analysis, NormalizeShiftsEveryGainEquallyAndRespectsTheCeiling) {
    struct Row {
        const char* file;
        double target;
        double ceiling;
        int expectedSteps;  // from the reference figures: (target - I) / 1.505 rounded, capped by the ceiling
    };
    const Row rows[] = {
        {"sample.mp3", -23.0, -1.0, -7},         // I -11.8: 11.2 dB down
        {"tone-1k-20dbfs.mp3", -14.0, -1.0, 4},  // I -20.4: 6.4 dB up
        {"tone-1k-20dbfs.mp3", -5.0, -1.0, 10},  // 15.4 dB up; the peak at -20.4 dBTP would allow 12
        {"tone-1k-20dbfs.mp3", -5.0, -10.0, 6},  // capped by the ceiling: 6 steps leave it at -11.4
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " to " + std::to_string(row.target));
        const std::filesystem::path source = ztest::FixturePath(row.file);
        // Taken from the source file itself, so the expected steps do not depend on the meter
        // under test.
        const Reference before = ReferenceLoudness(source);
        CZorvelMP3Doc doc;
        ASSERT_TRUE(Open(doc, source));
        const int steps = NormalizeSteps(Measure(doc), row.target, row.ceiling);
        // Rounds to the nearest step, so the result may miss the target by up to half a step,
        // about 0.75 dB. For the sample: (-23 + 11.8) / 1.505 = -7.4, which gives -7.
        const int wanted = static_cast<int>(std::lround((row.target - before.integrated) / kGainStepDb));
        // Rounds down, because passing the ceiling is not allowed. In the last row (-10 + 20.4) /
        // 1.505 = 6.9 gives 6; a seventh step would put the peak at about -9.9, above the ceiling
        // of -10.
        const int allowed = static_cast<int>(std::floor((row.ceiling - before.truePeakDb) / kGainStepDb));
        EXPECT_EQ(steps, std::min(wanted, allowed));
        // Checked against the fixed table too, so a change that moved the reference figures and
        // the meter together would still show.
        EXPECT_EQ(steps, row.expectedSteps);

        doc.ShiftLevels(0, doc.GetFrameCount() - 1, steps);
        // Measured before the save, to be compared below with the reference decoding of the saved
        // file.
        const Loudness shifted = Measure(doc);
        const std::filesystem::path out = dir / "normalized.mp3";
        ASSERT_TRUE(doc.OnSaveDocument(out.string()));
        // The gains are read from the bytes of both files, without the document's own view of its
        // levels.
        const auto sourceFrames = ztest::WalkFrames(ztest::ReadFileBytes(source));
        const auto outFrames = ztest::WalkFrames(ztest::ReadFileBytes(out));
        // The frames are paired by index from here on, so the counts must agree first.
        ASSERT_EQ(outFrames.size(), sourceFrames.size());
        for (std::size_t i = 0; i < outFrames.size(); ++i) {
            ASSERT_EQ(outFrames[i].globalGains.size(), sourceFrames[i].globalGains.size());
            for (std::size_t g = 0; g < outFrames[i].globalGains.size(); ++g) {
                // global_gain is an 8-bit field. The sum is formed in int and then limited, so a
                // gain of 3 moved by -7 is expected as 0 and not as a wrapped 252.
                const int expected =
                    std::clamp(static_cast<int>(sourceFrames[i].globalGains[g]) + steps, 0, 255);
                ASSERT_EQ(static_cast<int>(outFrames[i].globalGains[g]), expected)
                    << "frame " << i << " gain " << g;
            }
        }
        const Reference after = ReferenceLoudness(out);
        EXPECT_NEAR(after.integrated - before.integrated, steps * kGainStepDb, 0.1);
        // The document was measured at its levels, as it then saved: a second normalise had nothing
        // to do.
        EXPECT_NEAR(shifted.integratedLufs, after.integrated, 0.1);
        // What is left must round to no step. The sample ends near -22.3, and -0.7 / 1.505 rounds
        // to 0; in the last row the ceiling leaves 1.4 dB, which is less than one step and rounds
        // down to 0.
        EXPECT_EQ(NormalizeSteps(shifted, row.target, row.ceiling), 0);
        EXPECT_LE(after.truePeakDb, row.ceiling + 0.1);
        EXPECT_NEAR(after.truePeakDb - before.truePeakDb, steps * kGainStepDb, 0.2);
    }
}

// Shifts frames 10 to 20, both included, and checks the edge from both sides: frame 10 moves,
// frame 9 does not. Eleven frames change, yet one undo entry is recorded, and one Undo restores
// each level of the document.
TEST_F(Analysis, ShiftLevelsIsOneUndoableStep) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(Open(doc, ztest::FixturePath("tone-1k-20dbfs.mp3")));
    std::vector<std::uint16_t> levels;
    for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
        levels.push_back(doc.GetEntry(i)->Level());
    }
    doc.ShiftLevels(10, 20, -3);
    EXPECT_EQ(doc.GetEntry(10)->Level(), levels[10] - 3);
    EXPECT_EQ(doc.GetEntry(9)->Level(), levels[9]);
    ASSERT_EQ(doc.GetUndoCount(), 1u);
    doc.Undo();
    for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
        ASSERT_EQ(doc.GetEntry(i)->Level(), levels[i]) << i;
    }
}

// A fade after a normalise keeps the shift: every written global_gain is the faded-only file's plus
// the steps, whichever of the fade commands ran, and the fade's undo still leaves the shift.
TEST_F(Analysis, FadesAfterAShiftKeepIt) {
    using Fade = void (CZorvelMP3Doc::*)(std::uint32_t, std::uint32_t);
    // Pointers to member functions, so the five commands run through the same checks below.
    const Fade fades[] = {&CZorvelMP3Doc::FadeIn, &CZorvelMP3Doc::FadeOut, &CZorvelMP3Doc::FadeLevelDown,
                          &CZorvelMP3Doc::FadeLevelUp, &CZorvelMP3Doc::DeleteFade};
    const std::filesystem::path source = ztest::FixturePath("tone-1k-20dbfs.mp3");
    constexpr int kSteps = 4;
    for (const Fade fade : fades) {
        // Both documents get the same two fades and only one gets the shift between them. Whatever
        // differs at the end is therefore the shift.
        CZorvelMP3Doc plain;
        CZorvelMP3Doc shifted;
        ASSERT_TRUE(Open(plain, source));
        ASSERT_TRUE(Open(shifted, source));
        const std::uint32_t last = shifted.GetFrameCount() - 1;
        // Half faded before the shift, so the level commands start from a gain below 1.
        (plain.*fade)(5, 40);
        (shifted.*fade)(5, 40);
        shifted.ShiftLevels(0, last, kSteps);
        (plain.*fade)(10, 30);
        (shifted.*fade)(10, 30);
        for (std::uint32_t i = 0; i <= last; ++i) {
            // First the levels in memory, then below the gains in the saved files, so a failure
            // shows whether the edit or the save lost the shift.
            ASSERT_EQ(static_cast<int>(shifted.GetEntry(i)->Level()),
                      std::clamp(static_cast<int>(plain.GetEntry(i)->Level()) + kSteps, 0, 255))
                << "frame " << i;
        }
        const std::filesystem::path plainOut = dir / "plain.mp3";
        const std::filesystem::path shiftedOut = dir / "shifted.mp3";
        ASSERT_TRUE(plain.OnSaveDocument(plainOut.string()));
        ASSERT_TRUE(shifted.OnSaveDocument(shiftedOut.string()));
        const auto plainFrames = ztest::WalkFrames(ztest::ReadFileBytes(plainOut));
        const auto shiftedFrames = ztest::WalkFrames(ztest::ReadFileBytes(shiftedOut));
        ASSERT_EQ(shiftedFrames.size(), plainFrames.size());
        for (std::size_t i = 0; i < shiftedFrames.size(); ++i) {
            ASSERT_EQ(shiftedFrames[i].globalGains.size(), plainFrames[i].globalGains.size());
            for (std::size_t g = 0; g < shiftedFrames[i].globalGains.size(); ++g) {
                ASSERT_EQ(static_cast<int>(shiftedFrames[i].globalGains[g]),
                          std::clamp(static_cast<int>(plainFrames[i].globalGains[g]) + kSteps, 0, 255))
                    << "frame " << i << " gain " << g;
            }
        }
    }
    CZorvelMP3Doc doc;
    ASSERT_TRUE(Open(doc, source));
    // Frame 20 lies inside the fade from 10 to 30 as well as inside the shift, so both edits touch
    // it and each undo can be seen on it. The undos run newest first: the fade goes, then the
    // shift.
    const std::uint16_t before = doc.GetEntry(20)->Level();
    doc.ShiftLevels(0, doc.GetFrameCount() - 1, -kSteps);
    doc.FadeOut(10, 30);
    doc.Undo();
    EXPECT_EQ(static_cast<int>(doc.GetEntry(20)->Level()), before - kSteps);
    doc.Undo();
    EXPECT_EQ(doc.GetEntry(20)->Level(), before);
}

// The gaps of the fixture, where its signal has them; LAME delays the signal by a few
// milliseconds and a frame is 24 ms, so each end may lie a little later, never earlier.
TEST_F(Analysis, SilenceIsFoundAtTheFramesOfTheGaps) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(Open(doc, ztest::FixturePath("tone-gaps.mp3")));
    FramePeaks peaks;
    ASSERT_EQ(MeasureFramePeaks(doc, 0, doc.GetFrameCount() - 1, peaks), DecodeResult::Done);
    // One peak per frame, so a position in the list is also a frame number.
    ASSERT_EQ(peaks.peaks.size(), doc.GetFrameCount());
    struct Gap {
        double start;
        double end;
    };
    // A fatal assertion inside the lambda leaves only the lambda. A wrong number of stretches thus
    // skips the comparison of its elements, and the next check still runs.
    const auto check = [&](const std::vector<SilentStretch>& found, const std::vector<Gap>& gaps) {
        ASSERT_EQ(found.size(), gaps.size());
        for (std::size_t k = 0; k < gaps.size(); ++k) {
            SCOPED_TRACE(k);
            const double start = doc.GetTimeAt(found[k].first) / 1000.0;
            // The last frame of a stretch is part of it, so the stretch ends where the following
            // frame begins. For the stretch at the end of the file this asks for the time one past
            // the last frame.
            const double end = doc.GetTimeAt(found[k].last + 1) / 1000.0;
            // The limits for the gap from 1.8 to 3.0: it may start between 1.799 and 1.9 and end
            // between 2.95 and 3.1. The 50 ms allowed before the end are about two frames of 24
            // ms.
            EXPECT_GE(start, gaps[k].start - 0.001);
            EXPECT_LE(start, gaps[k].start + 0.1);
            EXPECT_GE(end, gaps[k].end - 0.05);
            EXPECT_LE(end, gaps[k].end + 0.1);
        }
    };
    // The 0.3 s gap is shorter than the default minimum, and the last stretch ends the file.
    check(FindSilence(doc, peaks), {{0.0, 0.8}, {1.8, 3.0}, {5.1, 5.856}});
    check(FindSilence(doc, peaks, -50, 0.2), {{0.0, 0.8}, {1.8, 3.0}, {4.0, 4.3}, {5.1, 5.856}});
    // At a threshold above the tones everything is one stretch.
    check(FindSilence(doc, peaks, -3, 0.5), {{0.0, 5.856}});
}

TEST_F(Analysis, TrimSilenceErasesBothEndsAsUndoableEdits) {
    CZorvelMP3Doc doc;
    ASSERT_TRUE(Open(doc, ztest::FixturePath("tone-gaps.mp3")));
    const std::uint32_t count = doc.GetFrameCount();
    FramePeaks peaks;
    ASSERT_EQ(MeasureFramePeaks(doc, 0, count - 1, peaks), DecodeResult::Done);
    const auto stretches = FindSilence(doc, peaks);
    // Exactly three stretches, so that the first and the third are the two ends and the second is
    // the gap that must survive.
    ASSERT_EQ(stretches.size(), 3u);
    ASSERT_TRUE(TrimSilence(doc));
    // The front stretch starts at frame 0 and takes last + 1 frames, the back one takes count -
    // first. With 244 frames, a front ending at 33 and a back starting at 213, 244 - 34 - 31 = 179
    // would remain.
    EXPECT_EQ(doc.GetFrameCount(), count - (stretches[0].last + 1) - (count - stretches[2].first));
    FramePeaks after;
    ASSERT_EQ(MeasureFramePeaks(doc, 0, doc.GetFrameCount() - 1, after), DecodeResult::Done);
    const auto left = FindSilence(doc, after);
    ASSERT_EQ(left.size(), 1u) << "only the gap inside is left";
    EXPECT_NE(left[0].first, 0u);
    // Each end was erased as an edit of its own, so it takes two undos to get the full length
    // back.
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(doc.GetFrameCount(), count);

    // Silent throughout: nothing to keep, so nothing is taken.
    CZorvelMP3Doc quiet;
    ASSERT_TRUE(Open(quiet, ztest::FixturePath("tone-gaps.mp3")));
    // The high threshold makes the whole file one silent stretch. The call still reports success,
    // and the unchanged frame count shows that it took nothing.
    ASSERT_TRUE(TrimSilence(quiet, -3, 0.5));
    EXPECT_EQ(quiet.GetFrameCount(), count);
}

TEST_F(Analysis, ReplayGainIsWrittenAsTagsAndLeavesTheAudioAlone) {
    const std::filesystem::path copy = dir / "rg.mp3";
    std::filesystem::copy_file(ztest::FixturePath("sample.mp3"), copy);
    const std::vector<std::uint8_t> audio = ztest::ReadFileBytes(copy);
    CZorvelMP3Doc doc;
    ASSERT_TRUE(Open(doc, copy));
    const Loudness track = Measure(doc);
    // The album figures are set by hand so they differ from the track's: -18 - (-20) must come out
    // as 2.00 dB, and the linear peak of 1.0 as 1.000000. Mixed-up track and album tags would
    // show.
    Loudness album = track;
    album.integratedLufs = -20.0;
    album.truePeak = 1.0;
    ASSERT_EQ(WriteReplayGain(copy.string(), track, album), "");
    EXPECT_EQ(ReadUserText(copy.string(), "REPLAYGAIN_TRACK_GAIN"), ReplayGainText(track));
    // The expected text is built here from the -18 LUFS reference level, so ReplayGainText is not
    // merely compared with itself.
    EXPECT_EQ(ReplayGainText(track), [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f dB", -18.0 - track.integratedLufs);
        return std::string(text);
    }());
    EXPECT_EQ(ReadUserText(copy.string(), "REPLAYGAIN_ALBUM_GAIN"), "2.00 dB");
    EXPECT_EQ(ReadUserText(copy.string(), "REPLAYGAIN_ALBUM_PEAK"), "1.000000");
    // A second run replaces the frames instead of adding more.
    ASSERT_EQ(WriteReplayGain(copy.string(), track, std::nullopt), "");
    EXPECT_EQ(ReadUserText(copy.string(), "REPLAYGAIN_TRACK_PEAK"), ReplayPeakText(track));
    const std::vector<std::uint8_t> tagged = ztest::ReadFileBytes(copy);
    // Must hold before the comparison below, which steps back from the end by the original size
    // and would otherwise leave the vector.
    ASSERT_GT(tagged.size(), audio.size());
    // Matches the last bytes of the tagged file with the complete original, so the tag may only
    // have been put in front of it.
    EXPECT_TRUE(
        std::equal(audio.begin(), audio.end(), tagged.end() - static_cast<std::ptrdiff_t>(audio.size())))
        << "the audio after the tag is not the file's own";
    // No working file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(copy.string() + ".TMP"));
}

}  // namespace
}  // namespace zanalysis
