/*
 * Checks the marker list of a document and the parser that reads markers from a chunk of
 * fixed-size records. Markers sit in the list in the order they were added, not by position, and
 * are addressed by index, so a removal shifts the later ones down. The document tests add markers
 * and then look them up, rename, visit or delete them; the parser tests build raw records byte by
 * byte and need no document.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/document/doc_fixture.h"

namespace zdocument::testing {
namespace {

using Markers = DocTest;

TEST_F(Markers, NumbersRepeatAfterADeletion) {
    CZorvelMP3Doc doc;
    doc.AddMarker(10, MarkerType::Plain);
    doc.AddMarker(20, MarkerType::Plain);
    doc.AddMarker(30, MarkerType::Plain);
    EXPECT_EQ(doc.GetMarkerName(0), "Marker 0");
    EXPECT_EQ(doc.GetMarkerName(2), "Marker 2");
    doc.DeleteMarkerNear(20, 1.0);
    ASSERT_EQ(doc.GetMarkerCount(), 2);
    // A new marker is numbered with the count at that moment, here 2, which the marker at 30
    // already carries. An unknown type is named like a plain one.
    doc.AddMarker(40, static_cast<MarkerType>(7));
    EXPECT_EQ(doc.GetMarkerName(2), "Marker 2");
    EXPECT_EQ(doc.GetMarkerName(1), "Marker 2");
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(Markers, BeginAndEndMarksReplaceTheirOwnKind) {
    CZorvelMP3Doc doc;
    doc.AddMarker(5, MarkerType::Begin);
    doc.AddMarker(50, MarkerType::End);
    doc.AddMarker(7, MarkerType::Plain);
    // The old begin mark goes first, leaving two markers, and the new one is appended. It
    // therefore lands at index 2 with number 2, the same number as the plain marker at 7.
    doc.AddMarker(6, MarkerType::Begin);
    ASSERT_EQ(doc.GetMarkerCount(), 3);
    // This refers into the list itself, so it is read before the next AddMarker changes that list.
    const MarkerRecord& begin = doc.GetMarkers()[2];
    EXPECT_EQ(begin.position, 6);
    EXPECT_EQ(begin.number, 2);
    EXPECT_EQ(doc.GetMarkerName(2), "***Mark Begin***");
    doc.AddMarker(60, MarkerType::End);
    ASSERT_EQ(doc.GetMarkerCount(), 3);
    EXPECT_EQ(doc.GetMarkerName(2), "***Mark End***");
    EXPECT_EQ(doc.GetMarkers()[2].position, 60);
    EXPECT_EQ(doc.GetMarkers()[0].position, 7);
}

TEST_F(Markers, NearestWithinFivePixelsAtTheZoom) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> positions;
        std::int64_t click;
        double zoom;
        int expected;
    };
    // The distance is frames times zoom, cut to whole pixels, and must be below 5: 4 * 1 = 4 hits,
    // 3 * 2 = 6 misses. At zoom 0.4 the distances 0.8 and 0.4 both become 0, so the earlier index
    // wins although the other marker is nearer.
    const Row rows[] = {
        {"4 frames at zoom 1", {100}, 104, 1.0, 0},
        {"5 frames at zoom 1", {100}, 95, 1.0, -1},
        {"2 frames at zoom 2", {100}, 102, 2.0, 0},
        {"3 frames at zoom 2", {100}, 97, 2.0, -1},
        {"nearer one later in the array", {13, 8}, 10, 1.0, 1},
        {"tie goes to the earlier", {12, 8}, 10, 1.0, 0},
        {"distances truncated to pixels tie", {10, 11}, 12, 0.4, 0},
        {"no markers", {}, 0, 1.0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZorvelMP3Doc doc;
        for (std::int32_t p : row.positions) {
            doc.AddMarker(p, MarkerType::Plain);
        }
        EXPECT_EQ(doc.FindMarkerNear(row.click, row.zoom), row.expected);
        EXPECT_EQ(doc.IdentifyMarkerNear(row.click, row.zoom), row.expected);
        doc.DeleteMarkerNear(row.click, row.zoom);
        // A hit removes one marker and a miss none; the two lookups before it must not have
        // changed the list.
        EXPECT_EQ(doc.GetMarkerCount(), static_cast<int>(row.positions.size()) - (row.expected >= 0 ? 1 : 0));
    }
}

TEST_F(Markers, RenameGotoAndBadIndexes) {
    CZorvelMP3Doc doc;
    RecordingView view;
    doc.AddView(&view);
    doc.AddMarker(12, MarkerType::Plain);
    doc.RenameMarker(0, std::string(150, 'x'));
    EXPECT_EQ(doc.GetMarkerName(0), std::string(99, 'x'));
    // The name is 98 + 2 = 100 bytes, one over the limit of 99; cutting there would split the
    // two-byte character, so it is dropped whole.
    doc.RenameMarker(0, std::string(98, 'x') + "\xC3\xA9");  // never half a character
    EXPECT_EQ(doc.GetMarkerName(0), std::string(98, 'x'));
    doc.GotoMarker(0);
    EXPECT_EQ(view.moves, std::vector<std::uint32_t>{12});
    EXPECT_EQ(view.scrolls, 1);

    // Adding the marker set the flag; clearing it lets the check below show that bad indexes
    // change nothing.
    doc.SetModifiedFlag(false);
    for (int bad : {-1, 1, 99}) {
        doc.RenameMarker(bad, "no");
        doc.GotoMarker(bad);
        EXPECT_EQ(doc.GetMarkerName(bad), "");
    }
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(view.moves.size(), 1u);
}

// Builds one record: position, type and number as little-endian 32-bit values at bytes 0, 4 and 8,
// then the name from byte 12. A shorter name is followed by zeros from the cleared buffer, while a
// longer one is cut to the field and gets no terminator.
std::vector<std::uint8_t> MarkRecord(std::int32_t position, std::int32_t type, std::int32_t number,
                                     const std::string& name) {
    std::vector<std::uint8_t> bytes(kMarkerRecordBytes, 0);
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(position >> (8 * k));
        bytes[4 + k] = static_cast<std::uint8_t>(type >> (8 * k));
        bytes[8 + k] = static_cast<std::uint8_t>(number >> (8 * k));
    }
    std::memcpy(bytes.data() + 12, name.data(), std::min(name.size(), kMarkerNameSize));
    return bytes;
}

TEST(MarkChunk, RecordsAreTakenFieldByFieldUpToAHundred) {
    std::vector<std::uint8_t> chunk;
    for (int i = 0; i < 101; ++i) {
        auto record =
            MarkRecord(i * 10, static_cast<std::int32_t>(i == 0 ? MarkerType::Begin : MarkerType::Plain), i,
                       i == 1 ? std::string(100, 'n') : "m");
        chunk.insert(chunk.end(), record.begin(), record.end());
    }
    chunk.push_back(0xAA);  // a partial record
    const MarkerList markers = ParseMarkChunk(chunk.data(), chunk.size());
    ASSERT_EQ(markers.size(), 100u);
    EXPECT_EQ(markers[0].type, MarkerType::Begin);
    EXPECT_EQ(markers[99].position, 990);
    EXPECT_EQ(markers[99].number, 99);
    EXPECT_EQ(markers[1].Name(), std::string(99, 'n'));
    EXPECT_EQ(markers[2].Name(), "m");

    // One byte short of a full record yields no marker; the full record is taken with its negative
    // position unchanged.
    const auto negative = MarkRecord(-1, -7, -2, "");
    const MarkerList odd = ParseMarkChunk(negative.data(), negative.size() - 1);
    EXPECT_TRUE(odd.empty());
    EXPECT_EQ(ParseMarkChunk(negative.data(), negative.size())[0].position, -1);
}

}  // namespace
}  // namespace zdocument::testing
