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

const std::string kGrowFramesOff = "[Settings]\nGrowFrames=0\n";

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
    WriteSettings(off, kGrowFramesOff);
    const auto kept = edit(off);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.out.find(", 0 grown, "), std::string::npos) << kept.out;
}

// The settings store is a module of its own. Without it (or with one that cannot be loaded) a verb
// says so in one line and works with the defaults, as if there were no settings file.
TEST(Zmp3Settings, WithoutItsModuleAVerbWarnsOnceAndTakesTheDefaults) {
    const fs::path built = fs::path(Z_ZMP3_PATH).parent_path();
    ztest::TempDir config;
    WriteSettings(config, kGrowFramesOff);
    const struct {
        const char* name;
        std::string module;  // the settings module's bytes; empty for none
        const char* why;     // in the warning
    } cases[] = {
        {"missing", "", "missing or broken; "},
        {"broken", "not a shared object", "zmp3-settings.so: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ztest::TempDir dir;
        for (const char* file : {"zmp3", "zmp3-verbs.so"}) {
            fs::copy_file(built / file, dir / file);
        }
        if (!c.module.empty()) {
            ASSERT_TRUE(ztest::WriteFileBytes(dir / "zmp3-settings.so",
                                              std::vector<std::uint8_t>(c.module.begin(), c.module.end())));
        }
        const auto run = zclitest::Run((dir / "zmp3").string(),
                                       {"edit", ztest::FixturePath("sample.mp3").string(), "-o",
                                        (dir / "out.mp3").string(), "--erase", "0-9"},
                                       {{"XDG_CONFIG_HOME", config.Path().string()}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(", 1 grown, "), std::string::npos) << run.out;
        const auto lines = zclitest::Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_TRUE(lines[0].starts_with("zmp3: the settings module zmp3-settings.so is ")) << lines[0];
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("the editor's settings are not read, their defaults apply"))
            << lines[0];
    }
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
