// Copies between files inside the kernel and through a buffer, and blocks reserved for a new file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/replace_file.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t count) {
    std::mt19937 random(7);
    Bytes bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// The same ranges copied from a source on the output's file system (copied in the kernel, and
// through the buffer with the kernel's way turned off) and from one in memory (/dev/shm: another
// file system, where the kernel may refuse and the buffer copies), appended one after another.
TEST(FileCopy, KernelAndBufferedCopiesWriteTheSameBytes) {
    const Bytes source = RandomBytes(3 * 1024 * 1024 + 123);
    ztest::TempDir work;
    std::vector<std::pair<fs::path, bool>> sources = {{work / "source.bin", true},
                                                      {work / "source.bin", false}};
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) {
        sources.emplace_back(fs::path("/dev/shm") / ("zmp3-copy-test-" + std::to_string(::getpid())), true);
    }
    struct Range {
        std::uint64_t offset;
        std::uint64_t bytes;
    };
    const Range ranges[] = {{0, source.size()}, {12345, 1024 * 1024 + 7}, {source.size() - 10, 10}, {5, 0}};
    for (const auto& [from, kernel] : sources) {
        SCOPED_TRACE(from.string() + (kernel ? "" : ", kernel copy off"));
        zplatform::File::UseKernelCopy(kernel);
        ASSERT_TRUE(ztest::WriteFileBytes(from, source));
        zplatform::File in;
        ASSERT_TRUE(in.OpenForReading(from));
        zplatform::File out;
        ASSERT_TRUE(out.Create(work / "out.bin"));
        const Bytes prefix = {1, 2, 3};
        ASSERT_TRUE(out.Write(prefix.data(), prefix.size()));
        Bytes expected = prefix;
        for (const Range& range : ranges) {
            EXPECT_TRUE(out.CopyFrom(in, range.offset, range.bytes));
            expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(range.offset),
                            source.begin() + static_cast<std::ptrdiff_t>(range.offset + range.bytes));
        }
        // Past the source's end: what there is gets copied, and the call says it fell short.
        errno = EIO;
        EXPECT_FALSE(out.CopyFrom(in, source.size() - 4, 8));
        EXPECT_EQ(errno, 0);
        expected.insert(expected.end(), source.end() - 4, source.end());
        out.Close();
        EXPECT_TRUE(ztest::ReadFileBytes(work / "out.bin") == expected);

        fs::remove(from, error);
        zplatform::File::UseKernelCopy(true);
    }
}

TEST(ReplacementFile, ReservedBlocksPastWhatWasWrittenAreGivenBack) {
    ztest::TempDir dir;
    const zplatform::ReplaceTarget target = zplatform::InspectTarget(dir / "new.mp3");
    zplatform::ReplacementFile replacement;
    ASSERT_TRUE(replacement.Create(target));
    replacement.Reserve(8 * 1024 * 1024);
    const Bytes written = RandomBytes(10000);
    ASSERT_TRUE(replacement.Output().Write(written.data(), written.size()));
    ASSERT_TRUE(replacement.Commit(false));
    EXPECT_TRUE(ztest::ReadFileBytes(dir / "new.mp3") == written);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "new.mp3").c_str(), &info), 0);
    EXPECT_LT(info.st_blocks * 512, 1024 * 1024) << "the reserved blocks stayed with the file";
}

}  // namespace
