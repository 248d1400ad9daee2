#pragma once
// Paths of the committed fixtures, whole-file reads, and a temporary folder that cleans up after itself.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ztest {

std::filesystem::path FixturePath(std::string_view name);      // name inside tests/fixtures/
std::vector<std::uint8_t> ReadFixture(std::string_view name);  // empty when it cannot be read

// Empty when the file cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Every bit of `bytes` moved `shift` (1..7) bits on: zero bits in front and at the end, so that each
// frame starts inside a byte.
std::vector<std::uint8_t> ShiftedBits(const std::vector<std::uint8_t>& bytes, unsigned shift);

// A fresh folder under the system's temporary directory, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace ztest
