/*
 * Reads and writes whole files as byte vectors, makes bit-shifted copies of a buffer, and ties a
 * scratch folder to one object's lifetime.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace ztest {

std::filesystem::path FixturePath(std::string_view name) {
    return std::filesystem::path(Z_FIXTURE_DIR) / name;
}

std::vector<std::uint8_t> ReadFixture(std::string_view name) {
    return ReadFileBytes(FixturePath(name));
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// 0xFF shifted by 3 gives 0x1F, 0xE0: the low bits of each byte open the next output byte, hence
// the one extra byte.
std::vector<std::uint8_t> ShiftedBits(const std::vector<std::uint8_t>& bytes, unsigned shift) {
    std::vector<std::uint8_t> out(bytes.size() + 1, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(out[i] | bytes[i] >> shift);
        out[i + 1] = static_cast<std::uint8_t>(bytes[i] << (8 - shift));
    }
    return out;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ztest-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable string. On failure path_ stays
    // empty and the destructor removes nothing.
    if (char* made = mkdtemp(pattern.data())) {
        path_ = made;
    }
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) {
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace ztest
