#include "streamfile/scanned_source.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/streamfile/test_files.h"
#include "tests/support/fixtures.h"

namespace zstreamfile {
namespace {

// The scan's records hold one reference each; the holder hands exactly those back, once, however
// it is moved.
TEST(ScannedSource, HoldsTheRecordsReferencesUntilItGoes) {
    ScannedSource scan(ztest::FixturePath("mpeg1-44k-128-joint.mp3"));
    ASSERT_TRUE(scan.Opened());
    ASSERT_NE(scan.get(), nullptr);
    CAudioSource* source = scan.get();
    EXPECT_EQ(source->GetCount(), 116u);
    EXPECT_EQ(source->GetRefCount(), source->GetCount());
    source->AddRef(1);  // keeps the source alive to watch its count
    {
        ScannedSource moved(std::move(scan));
        EXPECT_EQ(scan.get(), nullptr);
        ScannedSource other(ztest::FixturePath("mpeg1-44k-64-mono.mp3"));
        ASSERT_NE(other.get(), nullptr);
        other = std::move(moved);  // gives the mono file's source back, which deletes it
        EXPECT_EQ(other.get(), source);
        EXPECT_EQ(moved.get(), nullptr);
        EXPECT_EQ(source->GetRefCount(), source->GetCount() + 1);
    }
    EXPECT_EQ(source->GetRefCount(), 1u);
    source->Release(1);
}

TEST(ScannedSource, TellsAFileItCannotOpenFromOneWithoutFrames) {
    const test::TempFile text(test::Bytes(4000, 'x'));
    const ScannedSource missing(ztest::FixturePath("no-such-file.mp3"));
    EXPECT_FALSE(missing.Opened());
    EXPECT_EQ(missing.get(), nullptr);
    const ScannedSource empty(text.path());
    EXPECT_TRUE(empty.Opened());
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.ReadError(), 0);
}

}  // namespace
}  // namespace zstreamfile
