#pragma once
// Field-layout tables: one row per field in bitstream order. One read routine and one write
// routine serve every table, so a field is described once and read and written the same way.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "bitstream/frame_header.h"
#include "bitstream/side_info.h"

namespace zbitstream {

// The records a table addresses hold only 16-bit values; a table names a value by its index
// in the record, so one constexpr table serves every record of its type.
struct FieldDescriptor {
    std::uint16_t width;        // bits per value, 1..16
    std::uint16_t count;        // consecutive values of that width
    std::uint16_t condition;    // index of the flag that decides whether the row applies, or kAlways / kLsf
    std::uint16_t sense;        // 0: applies when the flag is non-zero; 1: when it is zero
    std::uint16_t destination;  // index of the first value
};

inline constexpr std::uint16_t kAlways = 0xFFFF;
// The frame's LSF flag, which lives outside the record (1 for MPEG-2 and MPEG-2.5).
inline constexpr std::uint16_t kLsf = 0xFFFE;

#define Z_HEADER_FIELD(member) static_cast<std::uint16_t>(offsetof(FrameHeader, member) / 2)
#define Z_GRANULE_FIELD(member) static_cast<std::uint16_t>(offsetof(GranuleInfo, member) / 2)

// clang-format off
inline constexpr FieldDescriptor kHeaderTable[15] = {
    // width count condition                         sense destination
    {11, 1, kAlways,                                 0, Z_HEADER_FIELD(sync)},             // syncword
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(syncExtension)},    // syncword bit 12 (MPEG-2.5)
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(id)},               // ID
    { 2, 1, kAlways,                                 0, Z_HEADER_FIELD(layerCode)},        // layer
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(protectionBit)},    // protection_bit
    { 4, 1, kAlways,                                 0, Z_HEADER_FIELD(bitRateIndex)},     // bitrate_index
    { 2, 1, kAlways,                                 0, Z_HEADER_FIELD(sampleRateIndex)},  // sampling_frequency
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(paddingBit)},       // padding_bit
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(privateBit)},       // private_bit
    { 2, 1, kAlways,                                 0, Z_HEADER_FIELD(mode)},             // mode
    { 2, 1, kAlways,                                 0, Z_HEADER_FIELD(modeExtension)},    // mode_extension
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(copyright)},        // copyright
    { 1, 1, kAlways,                                 0, Z_HEADER_FIELD(original)},         // original/home
    { 2, 1, kAlways,                                 0, Z_HEADER_FIELD(emphasis)},         // emphasis
    {16, 1, Z_HEADER_FIELD(protectionBit),           1, Z_HEADER_FIELD(crc)},              // crc_check
};

inline constexpr FieldDescriptor kGranuleTable[16] = {
    // width count condition                         sense destination
    {12, 1, kAlways,                                 0, Z_GRANULE_FIELD(part23Length)},         // part2_3_length
    { 9, 1, kAlways,                                 0, Z_GRANULE_FIELD(bigValues)},            // big_values
    { 8, 1, kAlways,                                 0, Z_GRANULE_FIELD(globalGain)},           // global_gain
    { 4, 1, kLsf,                                    1, Z_GRANULE_FIELD(scalefacCompress)},     // scalefac_compress
    { 9, 1, kLsf,                                    0, Z_GRANULE_FIELD(scalefacCompress)},     // scalefac_compress
    { 1, 1, kAlways,                                 0, Z_GRANULE_FIELD(windowSwitchingFlag)},  // window_switching_flag
    { 2, 1, Z_GRANULE_FIELD(windowSwitchingFlag),    0, Z_GRANULE_FIELD(blockType)},            // block_type
    { 1, 1, Z_GRANULE_FIELD(windowSwitchingFlag),    0, Z_GRANULE_FIELD(mixedBlockFlag)},       // mixed_block_flag
    { 5, 2, Z_GRANULE_FIELD(windowSwitchingFlag),    0, Z_GRANULE_FIELD(tableSelect)},          // table_select
    { 3, 3, Z_GRANULE_FIELD(windowSwitchingFlag),    0, Z_GRANULE_FIELD(subblockGain)},         // subblock_gain
    { 5, 3, Z_GRANULE_FIELD(windowSwitchingFlag),    1, Z_GRANULE_FIELD(tableSelect)},          // table_select
    { 4, 1, Z_GRANULE_FIELD(windowSwitchingFlag),    1, Z_GRANULE_FIELD(region0Count)},         // region0_count
    { 3, 1, Z_GRANULE_FIELD(windowSwitchingFlag),    1, Z_GRANULE_FIELD(region1Count)},         // region1_count
    { 1, 1, kLsf,                                    1, Z_GRANULE_FIELD(preflag)},              // preflag
    { 1, 1, kAlways,                                 0, Z_GRANULE_FIELD(scalefacScale)},        // scalefac_scale
    { 1, 1, kAlways,                                 0, Z_GRANULE_FIELD(count1TableSelect)},    // count1table_select
};
// clang-format on

#undef Z_HEADER_FIELD
#undef Z_GRANULE_FIELD

static_assert(sizeof(FrameHeader) == 17 * sizeof(std::uint16_t), "FrameHeader holds only 16-bit values");
static_assert(sizeof(GranuleInfo) == 18 * sizeof(std::uint16_t), "GranuleInfo holds only 16-bit values");

namespace detail {
inline bool Applies(const FieldDescriptor& row, const std::uint16_t* record, std::uint16_t lsf) {
    if (row.condition == kAlways) {
        return true;
    }
    const std::uint16_t flag = row.condition == kLsf ? lsf : record[row.condition];
    return (flag != 0) == (row.sense == 0);
}
}  // namespace detail

// Applies `table` for reading at `cursor` into `record`. A row's flag is looked at when the row is
// reached, so a row may depend on a value read by an earlier row of the same table.
// Always inlined and unrolled: with the table a constant, each row's condition and width fold away
// and the walk costs what hand-written reads would.
template <class Cursor, class Record, std::size_t N>
[[gnu::always_inline]] inline void ReadFields(Cursor& cursor, const FieldDescriptor (&table)[N],
                                              Record& record, std::uint16_t lsf = 0) {
    auto* values = reinterpret_cast<std::uint16_t*>(&record);
#pragma GCC unroll 16
    for (const FieldDescriptor& row : table) {
        if (detail::Applies(row, values, lsf)) {
            for (std::uint16_t i = 0; i < row.count; ++i) {
                values[row.destination + i] = cursor.Read(row.width);
            }
        }
    }
}

namespace detail {
template <const auto& Table, std::size_t I, class Cursor>
[[gnu::always_inline]] inline void ReadRow(Cursor& cursor, std::uint16_t* values, std::uint16_t lsf) {
    constexpr FieldDescriptor row = Table[I];
    if (Applies(row, values, lsf)) {
        for (std::uint16_t i = 0; i < row.count; ++i) {
            values[row.destination + i] = cursor.Read(row.width);
        }
    }
}
}  // namespace detail

// ReadFields with the table fixed at compile time, for the reads made on every frame: each row's
// width, count and condition are then constants, where through a reference to the table the
// compiler keeps the inner loops and the conditions as they are written.
template <const auto& Table, class Cursor, class Record>
[[gnu::always_inline]] inline void ReadFieldsOf(Cursor& cursor, Record& record, std::uint16_t lsf = 0) {
    auto* values = reinterpret_cast<std::uint16_t*>(&record);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (detail::ReadRow<Table, I>(cursor, values, lsf), ...);
    }
    (std::make_index_sequence<std::size(Table)>{});
}

// The bits from the start of a record to its value `destination`, read by a row that every row
// before it precedes unconditionally; 0xFFFF when another row comes first or none reads it.
template <std::size_t N>
constexpr std::uint16_t FixedOffsetOf(const FieldDescriptor (&table)[N], std::uint16_t destination) {
    std::uint16_t bits = 0;
    for (const FieldDescriptor& row : table) {
        if (row.destination == destination) {
            return bits;
        }
        if (row.condition != kAlways) {
            return 0xFFFF;
        }
        bits = static_cast<std::uint16_t>(bits + row.width * row.count);
    }
    return 0xFFFF;
}

// The bits a record takes for `lsf` when the rows that depend on a flag of the record take as many
// bits with it set as with it clear (the granule table's window_switching_flag: either branch
// reads 22 bits); 0xFFFF when they do not, so that the record has no fixed length.
template <std::size_t N>
constexpr std::uint16_t FixedLength(const FieldDescriptor (&table)[N], std::uint16_t lsf) {
    std::uint16_t bits[2] = {0, 0};  // by the value of the record's flag
    for (int flag = 0; flag < 2; ++flag) {
        for (const FieldDescriptor& row : table) {
            bool applies = row.condition == kAlways;
            if (row.condition == kLsf) {
                applies = (lsf != 0) == (row.sense == 0);
            } else if (row.condition != kAlways) {
                applies = (flag != 0) == (row.sense == 0);
            }
            if (applies) {
                bits[flag] = static_cast<std::uint16_t>(bits[flag] + row.width * row.count);
            }
        }
    }
    return bits[0] == bits[1] ? bits[0] : 0xFFFF;
}

// The mirror of ReadFields: overwrites exactly the bits of the rows that apply.
template <class Cursor, class Record, std::size_t N>
void WriteFields(Cursor& cursor, const FieldDescriptor (&table)[N], const Record& record,
                 std::uint16_t lsf = 0) {
    const auto* values = reinterpret_cast<const std::uint16_t*>(&record);
    for (const FieldDescriptor& row : table) {
        if (detail::Applies(row, values, lsf)) {
            for (std::uint16_t i = 0; i < row.count; ++i) {
                cursor.Write(row.width, values[row.destination + i]);
            }
        }
    }
}

}  // namespace zbitstream
