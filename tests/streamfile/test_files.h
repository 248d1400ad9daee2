/*
 * Builds RIFF files in memory as byte vectors and, where a real path is needed, writes them to a
 * temporary file. The body builders make the payload of one chunk, Chunk puts id and size in
 * front, and Riff joins finished chunks under a form type. Numbers are written low byte first by
 * shifting, so the result does not depend on the host's byte order.
 */
#pragma once
// Small files built byte by byte for the container and scan tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace zstreamfile::test {

using Bytes = std::vector<unsigned char>;

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Keeps only the lowest `bytes` bytes of the value: 0x1234 in 4 bytes becomes 34 12 00 00.
inline void AppendLe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

inline void AppendText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A chunk with its header; `declaredSize` lets a test claim more than the body holds.
inline Bytes Chunk(std::string_view id, const Bytes& body, std::int64_t declaredSize = -1) {
    Bytes out;
    AppendText(out, id);
    // Any negative declaredSize means the true size. The pad byte added below is not counted: a
    // 3-byte body under a four-character id declares 3 but takes 4 + 4 + 3 + 1 = 12 bytes.
    AppendLe(out, declaredSize < 0 ? body.size() : static_cast<std::uint64_t>(declaredSize), 4);
    Append(out, body);
    if (body.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

inline Bytes Riff(std::string_view form, const std::vector<Bytes>& chunks) {
    Bytes body;
    AppendText(body, form);
    for (const Bytes& chunk : chunks) {
        Append(body, chunk);
    }
    return Chunk("RIFF", body);
}

// The "fmt " body of an MPEG wave format with the two fields the reader uses.
inline Bytes MpegFormat(std::uint16_t headLayer, std::uint16_t headFlags, std::size_t length = 40) {
    Bytes body(40, 0);
    body[18] = static_cast<unsigned char>(headLayer);
    body[19] = static_cast<unsigned char>(headLayer >> 8);
    body[30] = static_cast<unsigned char>(headFlags);
    body[31] = static_cast<unsigned char>(headFlags >> 8);
    // A length of 18 leaves neither field in the body; one above 40 adds zeros.
    body.resize(length);
    return body;
}

struct SyncRecord {
    std::uint32_t position;
    std::uint16_t level;
    std::uint32_t sampleRate;
    std::uint16_t mode;
    std::uint16_t bitRate;
    std::uint16_t duration;
    std::uint32_t time;
};

// Writes field by field because the struct may contain padding, while a record in the file takes
// exactly 20 bytes. Two records with 3 extra bytes give 43, so the body ends in a partial record.
inline Bytes SyncBody(const std::vector<SyncRecord>& records, std::size_t extraBytes = 0) {
    Bytes body;
    for (const SyncRecord& r : records) {
        AppendLe(body, r.position, 4);
        AppendLe(body, r.level, 2);
        AppendLe(body, r.sampleRate, 4);
        AppendLe(body, r.mode, 2);
        AppendLe(body, r.bitRate, 2);
        AppendLe(body, r.duration, 2);
        AppendLe(body, r.time, 4);
    }
    body.resize(body.size() + extraBytes, 0xEE);
    return body;
}

// One 112-byte marker record: position, type, number, a 100-byte name.
inline Bytes MarkerRecord(std::uint32_t position, std::uint32_t type, std::uint32_t number,
                          std::string_view name) {
    Bytes out;
    AppendLe(out, position, 4);
    AppendLe(out, type, 4);
    AppendLe(out, number, 4);
    Bytes text(100, 0);
    // Cutting the name at 100 bytes keeps the record at 112; a name that fills the field has no
    // terminating zero.
    std::copy(name.begin(), name.begin() + std::min<std::size_t>(name.size(), 100), text.begin());
    Append(out, text);
    return out;
}

// A file in the temporary folder, removed again by the destructor.
class TempFile {
  public:
    explicit TempFile(const Bytes& content) {
        static int serial = 0;
        // The process id separates test programs running at the same time, the serial number the
        // files within one.
        path_ = std::filesystem::temp_directory_path() /
                ("zstreamfile-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".bin");
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zstreamfile::test
