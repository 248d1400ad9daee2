// The overlay the command line puts over the editor's settings: it reads through and never writes
// through.

#include <gtest/gtest.h>

#include "platform/settings.h"

namespace {

TEST(OverlaySettings, ReadsTheBaseUntilItHasItsOwnValueAndNeverChangesTheBase) {
    zplatform::MemorySettings base;
    base.SetInt("Settings", "audio device", 3);
    base.SetString("Settings", "DefaultDir", "/music/");
    zplatform::OverlaySettings overlay(base);
    EXPECT_EQ(overlay.GetInt("Settings", "audio device", 9), 3);
    EXPECT_EQ(overlay.GetInt("FadeOpts", "LeadIn", 20), 20);

    overlay.SetInt("Settings", "audio device", 0);
    overlay.SetString("Settings", "DefaultDir", "x");
    EXPECT_EQ(overlay.GetInt("Settings", "audio device", 9), 0);
    EXPECT_EQ(overlay.GetString("Settings", "DefaultDir", ""), "x");
    EXPECT_EQ(base.GetInt("Settings", "audio device", 9), 3);
    EXPECT_EQ(base.GetString("Settings", "DefaultDir", ""), "/music/");

    // A value of its own that is no number gives the fallback, not the base's number.
    overlay.SetString("Settings", "audio device", "first");
    EXPECT_EQ(overlay.GetInt("Settings", "audio device", 9), 9);
}

}  // namespace
