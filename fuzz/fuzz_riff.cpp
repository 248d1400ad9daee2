// The RIFF container reader over arbitrary files: both forms, the format, the whole frame index and
// the marker block, as the stream file opens and scans a container, plus a walk into nested lists.

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/riff_reader.h"
#include "streamfile/riff_file.h"

using zplatform::FourCC;

namespace {

constexpr std::size_t kMarkCapacity = 100 * 112;

void ReadContainer(const std::filesystem::path& path, std::uint32_t form, bool withFormat) {
    zstreamfile::CRiffFile riff;
    zstreamfile::MpegWaveFormat format;
    if (!riff.OpenForm(path, form, withFormat ? format.bytes : nullptr, sizeof format.bytes)) {
        return;
    }
    const std::uint32_t count = riff.FindSyncChunk();
    std::vector<std::uint8_t> marks(kMarkCapacity);
    std::size_t markBytes = 0;
    riff.ReadMarkChunk(marks.data(), marks.size(), markBytes);
    Z_FUZZ_CHECK(markBytes <= marks.size());
    riff.Close();

    // Opened the same way again, since a container may hold a "sync" chunk on either side of its
    // "fmt " chunk and the search for it begins where the format was read.
    if (count == 0 || !riff.OpenForm(path, form, withFormat ? format.bytes : nullptr, sizeof format.bytes)) {
        return;
    }
    // The count names only records that lie in the file, so each of them reads whole.
    Z_FUZZ_CHECK(riff.FindSyncChunk() == count);
    zstreamfile::LevelFields record;
    for (std::uint32_t i = 0; i < count; ++i) {
        Z_FUZZ_CHECK(riff.ReadSyncRecord(record));
    }
    riff.Close();
}

// Enters every "LIST" chunk found, two levels deep, and reads each body to its end.
void WalkLists(zplatform::RiffReader& reader, const zplatform::RiffChunk& parent, int depth) {
    zplatform::RiffChunk list;
    while (reader.DescendChunk(FourCC("LIST"), parent, list)) {
        Z_FUZZ_CHECK(list.BodyEnd() <= parent.BodyEnd());
        Z_FUZZ_CHECK(list.bodyAvailable <= list.size);
        if (depth < 2) {
            WalkLists(reader, list, depth + 1);
        } else {
            std::uint8_t buffer[512];
            std::int64_t got;
            while ((got = reader.Read(list, buffer, sizeof buffer)) > 0) {
            }
            Z_FUZZ_CHECK(got == 0);
        }
        reader.Ascend(list);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = zfuzz::WriteInput(data, size);
    ReadContainer(path, FourCC("WAVE"), true);
    ReadContainer(path, FourCC("MPEG"), false);

    zplatform::RiffReader reader;
    zplatform::RiffChunk form;
    if (reader.Open(path) && reader.DescendForm(FourCC("WAVE"), form)) {
        Z_FUZZ_CHECK(form.BodyEnd() <= reader.FileSize());
        WalkLists(reader, form, 0);
    }
    return 0;
}
