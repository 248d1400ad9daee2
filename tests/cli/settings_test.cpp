// zmp3 reads the editor's settings file and never writes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using zclitest::Zmp3;

// Where QSettings keeps the editor's settings under XDG_CONFIG_HOME.
fs::path SettingsFile(const ztest::TempDir& config) {
    return config / "Quellix Zidevavidevezo" / "Zorvel MP3.conf";
}

void WriteSettings(const ztest::TempDir& config, const std::string& text) {
    fs::create_directories(SettingsFile(config).parent_path());
    ASSERT_TRUE(
        ztest::WriteFileBytes(SettingsFile(config), std::vector<std::uint8_t>(text.begin(), text.end())));
}

// The first frame after a cut at 10 needs more main data than the reservoir then holds: the
// editor grows it unless "GrowFrames" is 0, and so must zmp3.
TEST(Zmp3Settings, EditReadsTheEditorsGrowFramesSetting) {
    ztest::TempDir dir;
    const auto edit = [&](const ztest::TempDir& config) {
        return Zmp3({"edit", ztest::FixturePath("sample.mp3").string(), "-o", (dir / "out.mp3").string(),
                     "--erase", "0-9"},
                    {{"XDG_CONFIG_HOME", config.Path().string()}});
    };
    ztest::TempDir none;
    const auto grown = edit(none);
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
    EXPECT_NE(grown.out.find(", 1 grown, "), std::string::npos) << grown.out;
    EXPECT_FALSE(fs::exists(SettingsFile(none)));

    ztest::TempDir off;
    WriteSettings(off, "[Settings]\nGrowFrames=0\n");
    const auto kept = edit(off);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.out.find(", 0 grown, "), std::string::npos) << kept.out;
}

TEST(Zmp3Settings, PlayOnAGivenDeviceLeavesTheSettingsAsTheyWere) {
    ztest::TempDir config;
    const std::string text = "[Settings]\naudio%20device=7\n";
    WriteSettings(config, text);
    const auto run =
        Zmp3({"play", "--device", "0", "--range", "0-9", ztest::FixturePath("sample.mp3").string()},
             {{"XDG_CONFIG_HOME", config.Path().string()}, {"ZORVEL_AUDIO", "virtual"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "10 frames played\n");
    const auto after = ztest::ReadFileBytes(SettingsFile(config));
    EXPECT_EQ(std::string(after.begin(), after.end()), text);
}

}  // namespace
