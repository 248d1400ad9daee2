/*
 * Exercises editing of the frame list: copy, paste, erase, crop and fades, with undo, redo, the
 * modified mark, markers and reference counts. Frames are identified by source index, so a test
 * states the expected list as ranges such as 0 to 2 followed by 6 to 9. Erase, paste and crop
 * change the list and are refused during playback, while fades change gains and are not. An edit
 * puts its steps on an undo list that holds fifteen, Undo moves them to a redo list, and a new
 * edit empties that one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/document/doc_fixture.h"

namespace zdocument::testing {
namespace {

using Edits = DocTest;

const std::string kUndoEmpty = "Undo-Buffer is empty.";

// Copies without a ClipStore, for tests that call PasteClip directly. A range outside the list
// leaves the block at count 0.
std::unique_ptr<ClipBlock> Copy(const CZorvelMP3Doc& doc, std::uint32_t first, std::uint32_t last) {
    auto block = std::make_unique<ClipBlock>();
    doc.CopyRange(block.get(), first, last);
    block->layerCode = doc.GetLayerCode();
    return block;
}

TEST_F(Edits, CutAndPasteBackMergesTheRunsAgain) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    auto block = Copy(doc, 3, 5);
    doc.EraseRange(3, 5);
    EXPECT_EQ(Indices(doc), Concat(Range(0, 2), Range(6, 9)));
    ASSERT_EQ(doc.GetSegments().size(), 2u);
    EXPECT_EQ(doc.GetSegments()[1].firstListPosition, 3u);
    EXPECT_EQ(doc.GetSegments()[1].firstSourceIndex, 6u);
    // Both sides of the join are flagged: source frame 2 before it and source frame 6 after it.
    EXPECT_EQ(doc.GetDisplayLevel(2), 102 | kSpliceBit);
    EXPECT_EQ(doc.GetDisplayLevel(3), 106 | kSpliceBit);

    doc.PasteClip(block.get(), 3);
    EXPECT_EQ(Indices(doc), Range(0, 9));
    // Source indices run on without a gap again, so the runs join into one.
    ASSERT_EQ(doc.GetSegments().size(), 1u);
    EXPECT_EQ(doc.GetSegments()[0].frameCount, 10u);
    EXPECT_EQ(doc.GetUndoCount(), 2u);
    EXPECT_TRUE(doc.IsModified());
    // Every wait cursor that was begun has been ended.
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(Edits, SameFramesPastedTwiceAreTwoRuns) {
    CZorvelMP3Doc source;
    ScanInto(source, {.frames = 10});
    auto block = Copy(source, 3, 5);
    CZorvelMP3Doc doc;
    doc.PasteClip(block.get(), 0);
    doc.PasteClip(block.get(), 3);
    EXPECT_EQ(Indices(doc), Concat(Range(3, 5), Range(3, 5)));
    // Source frame 5 is followed by 3, which doesn't continue the run, although both pastes share
    // one source.
    EXPECT_EQ(doc.GetSegments().size(), 2u);
    EXPECT_EQ(doc.GetLayerCode(), 1);
}

TEST_F(Edits, PasteAtTheFrameCountAppendsAndMarksTheJoin) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 6});
    auto block = Copy(doc, 0, 1);
    // The frame count itself is a valid paste position and means append. With eight frames in the
    // list afterwards, position 9 is refused.
    doc.PasteClip(block.get(), 6);
    EXPECT_EQ(Indices(doc), Concat(Range(0, 5), Range(0, 1)));
    EXPECT_NE(doc.GetDisplayLevel(6) & kSpliceBit, 0);
    EXPECT_NE(doc.GetDisplayLevel(7) & kSpliceBit, 0);
    doc.PasteClip(block.get(), 9);  // past the end
    EXPECT_EQ(doc.GetFrameCount(), 8u);
}

TEST_F(Edits, RangesOutsideTheListChangeNothing) {
    struct Row {
        const char* name;
        std::uint32_t first, last;
    };
    // In the wrapped row, last - first + 1 overflows to 0 in 32 bits, so a check on the count
    // alone would not catch it.
    const Row rows[] = {{"first after last", 5, 3},
                        {"last past end", 2, 10},
                        {"both past end", 10, 12},
                        {"wrapped", 0, 0xFFFFFFFF}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZorvelMP3Doc doc;
        ScanInto(doc, {.frames = 10});
        auto block = Copy(doc, row.first, row.last);
        EXPECT_EQ(block->count, 0u);
        doc.EraseRange(row.first, row.last);
        doc.CropToRange(row.first, row.last);
        doc.FadeIn(row.first, row.last);
        doc.FadeLevelDown(row.first, row.last);
        doc.DeleteFade(row.first, row.last);
        doc.AutoFade(row.first, row.last);
        EXPECT_EQ(Indices(doc), Range(0, 9));
        // A refused edit must not leave a step behind, or the user would undo something that never
        // happened.
        EXPECT_FALSE(doc.CanUndo());
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.GetEntry(4)->gain, 1.0f);
    }
}

TEST_F(Edits, FifteenOfSixteenErasesCanBeUndone) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 20});
    for (int i = 0; i < 16; ++i) {
        doc.EraseRange(0, 0);
    }
    EXPECT_EQ(Indices(doc), Range(16, 19));
    // The sixteenth step pushes out the oldest, the erase of frame 0. That frame can't come back,
    // so fifteen undos end at frames 1 to 19.
    EXPECT_EQ(doc.GetUndoCount(), 15u);
    for (int i = 0; i < 15; ++i) {
        doc.Undo();
    }
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Indices(doc), Range(1, 19));
    doc.Undo();
    EXPECT_EQ(ui.messages, std::vector<std::string>{kUndoEmpty});
    EXPECT_EQ(Indices(doc), Range(1, 19));
}

TEST_F(Edits, CropOfTheWholeFileLeavesTwoEmptyUndoSteps) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 8});
    doc.CropToRange(0, 7);
    EXPECT_EQ(Indices(doc), Range(0, 7));
    // A crop records a tail and a head step even when both remove nothing, so undoing them gives
    // no message.
    EXPECT_EQ(doc.GetUndoCount(), 2u);
    doc.Undo();
    doc.Undo();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Indices(doc), Range(0, 7));
    doc.Undo();
    EXPECT_EQ(ui.messages, std::vector<std::string>{kUndoEmpty});
}

TEST_F(Edits, CropUndoesHeadFirstThenTail) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    // The tail is erased before the head. Undo runs backwards, so frames 0 to 2 return first and
    // frames 7 to 9 second.
    doc.CropToRange(3, 6);
    EXPECT_EQ(Indices(doc), Range(3, 6));
    EXPECT_EQ(doc.GetSegments().size(), 1u);
    doc.Undo();
    EXPECT_EQ(Indices(doc), Range(0, 6));
    doc.Undo();
    EXPECT_EQ(Indices(doc), Range(0, 9));

    CZorvelMP3Doc fromStart;
    ScanInto(fromStart, {.frames = 10});
    // With first at 0 there is no head to erase, and first - 1 would wrap around.
    fromStart.CropToRange(0, 4);
    EXPECT_EQ(Indices(fromStart), Range(0, 4));
}

TEST_F(Edits, StructuralEditsAreRefusedWhilePlaying) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    auto block = Copy(doc, 0, 2);
    doc.SetPlayState(PlayState::Playing);
    doc.EraseRange(0, 2);
    doc.CropToRange(2, 4);
    doc.PasteClip(block.get(), 0);
    doc.Undo();
    EXPECT_EQ(Indices(doc), Range(0, 9));
    // The undo list is empty here, yet no message appears: the play state is checked before the
    // list.
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Copy(doc, 1, 1)->count, 1u);  // copying still works
    doc.FadeOut(0, 9);                      // and so do fades
    EXPECT_LT(doc.GetEntry(9)->gain, 1.0f);
}

TEST_F(Edits, GainsTravelWithFramesAndEachFadeIsOneUndoStep) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    doc.FadeLevelDown(2, 3);
    auto block = Copy(doc, 2, 3);
    doc.PasteClip(block.get(), 10);
    EXPECT_EQ(doc.GetEntry(10)->gain, doc.GetEntry(2)->gain);
    // Position 11 ends the list and has the splice flag, which the mask removes; position 3 lies
    // inside a run and has none.
    EXPECT_EQ(doc.GetDisplayLevel(11) & 0x7FFF, doc.GetDisplayLevel(3));

    doc.EraseRange(0, 4);
    std::vector<float> before;
    // Left are source frames 5 to 9, then the pasted 2 and 3 with lowered gains. Undo has to bring
    // back these values, not reset gains to 1.
    for (std::uint32_t i = 0; i < 7; ++i) {
        before.push_back(doc.GetEntry(i)->gain);
    }
    doc.AutoFade(0, 6);  // a fade in and a fade out, one step
    EXPECT_LT(doc.GetEntry(0)->gain, 1.0f);
    doc.Undo();
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(doc.GetEntry(i)->gain, before[i]);
    }
    // Undoes the erase; the two undos further down take back the paste and the first fade.
    doc.Undo();
    EXPECT_EQ(Indices(doc), Concat(Range(0, 9), Range(2, 3)));
    EXPECT_LT(doc.GetEntry(2)->gain, 1.0f);
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(Indices(doc), Range(0, 9));
    EXPECT_EQ(doc.GetEntry(2)->gain, 1.0f);
    EXPECT_EQ(doc.GetDisplayLevel(2) & 0x7FFF, 102);
}

// Each step undone and redone in turn leaves the document as it was after that step.
TEST_F(Edits, RedoGivesBackEveryUndoneStepInOrder) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 12});
    auto block = Copy(doc, 0, 1);
    struct Snapshot {
        std::vector<std::uint32_t> indices;
        std::vector<float> gains;
        int markers;
        bool operator==(const Snapshot&) const = default;
    };
    const auto snap = [&doc] {
        Snapshot out{Indices(doc), {}, doc.GetMarkerCount()};
        for (std::uint32_t i = 0; i < doc.GetFrameCount(); ++i) {
            out.gains.push_back(doc.GetEntry(i)->gain);
        }
        return out;
    };
    // The first snapshot is the document before any step.
    std::vector<Snapshot> states{snap()};
    const std::vector<std::function<void()>> steps = {
        [&] { doc.EraseRange(3, 4); },          [&] { doc.FadeOut(0, 5); },
        [&] { doc.PasteClip(block.get(), 2); }, [&] { doc.FadeLevelDown(1, 8); },
        [&] { doc.CropToRange(1, 9); },  // two steps
        [&] { doc.DeleteFade(0, 3); },          [&] { doc.FadeIn(2, 6); },
    };
    for (const auto& step : steps) {
        step();
        states.push_back(snap());
    }
    // Adding a marker records no step, so the undo count stays at eight: six single steps and two
    // for the crop.
    doc.AddMarker(1, MarkerType::Plain);
    const size_t undoable = doc.GetUndoCount();
    ASSERT_EQ(undoable, 8u);
    for (size_t k = 0; k < undoable; ++k) {
        doc.Undo();
    }
    // The undos also take the marker away, because a step restores the markers as they were before
    // it.
    EXPECT_TRUE(snap() == states.front());
    EXPECT_EQ(doc.GetRedoCount(), undoable);
    for (size_t k = 0; k < undoable; ++k) {
        doc.Redo();
    }
    EXPECT_FALSE(doc.CanRedo());
    // As before the first Undo, the marker added after the last step too.
    Snapshot last = states.back();
    last.markers = 1;
    EXPECT_TRUE(snap() == last);

    // Halfway back, a new edit drops what could have been redone.
    doc.Undo();
    doc.Undo();
    ASSERT_TRUE(doc.CanRedo());
    doc.FadeLevelUp(0, 1);
    EXPECT_FALSE(doc.CanRedo());
    // Unlike Undo, Redo with nothing to redo gives no message.
    doc.Redo();
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Edits, RedoKeepsFifteenSteps) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 20});
    for (int i = 0; i < 16; ++i) {
        doc.EraseRange(0, 0);
    }
    for (int i = 0; i < 16; ++i) {
        // The sixteenth call finds the undo list empty, so fifteen steps reach the redo list. The
        // sixteenth Redo likewise changes nothing.
        doc.Undo();
    }
    EXPECT_EQ(doc.GetRedoCount(), 15u);
    for (int i = 0; i < 16; ++i) {
        doc.Redo();
    }
    EXPECT_EQ(Indices(doc), Range(16, 19));
}

// The modified mark follows the history: it clears on the step the document was opened in and
// comes back on any step away from it, structural or gains only.
TEST_F(Edits, ModifiedMarkClearsOnlyAtTheOpenedStep) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    doc.EraseRange(0, 1);
    doc.FadeIn(0, 5);
    doc.Undo();
    // The fade is undone but the erase still stands, so the document differs from the opened one.
    EXPECT_TRUE(doc.IsModified());
    doc.Undo();
    EXPECT_FALSE(doc.IsModified());
    doc.Redo();
    EXPECT_TRUE(doc.IsModified());
    doc.Undo();
    EXPECT_FALSE(doc.IsModified());

    doc.FadeLevelDown(0, 3);  // a new step after undoing drops the redo list, not the clean step
    EXPECT_TRUE(doc.IsModified());
    doc.Undo();
    EXPECT_FALSE(doc.IsModified());

    // An undone step replaced by another one: the state after it is gone, but the opened one stays.
    doc.EraseRange(0, 0);
    doc.Undo();
    doc.EraseRange(1, 1);
    // The second erase emptied the redo list, so this does nothing and the document stays one step
    // from the opened state.
    doc.Redo();
    EXPECT_TRUE(doc.IsModified());
    doc.Undo();
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(Edits, ModifiedMarkStaysWhenTheOpenedStepIsOutOfReach) {
    {
        SCOPED_TRACE("a marker has no history step");
        CZorvelMP3Doc doc;
        ScanInto(doc, {.frames = 10});
        doc.AddMarker(3, MarkerType::Plain);
        doc.EraseRange(0, 0);
        doc.Undo();
        // The undo list is empty again, but the added marker was a change of its own that no undo
        // can account for.
        EXPECT_TRUE(doc.IsModified());
    }
    {
        SCOPED_TRACE("the oldest step fell off the fifteen kept");
        CZorvelMP3Doc doc;
        ScanInto(doc, {.frames = 20});
        for (int i = 0; i < 16; ++i) {
            doc.EraseRange(0, 0);
        }
        for (int i = 0; i < 16; ++i) {
            doc.Undo();
        }
        // Fifteen undos lead back only to the state after the first erase, which is not the opened
        // one.
        EXPECT_TRUE(doc.IsModified());
    }
}

// While playing only gain steps go back and forth; the structural ones wait.
TEST_F(Edits, WhilePlayingOnlyGainStepsAreUndoneAndRedone) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 10});
    doc.EraseRange(0, 1);
    doc.SetPlayState(PlayState::Playing);
    doc.FadeOut(0, 7);
    // The answer depends on the step that is next in line: here the fade, and once that is undone,
    // the erase.
    EXPECT_TRUE(doc.UndoAllowedNow());
    doc.Undo();
    EXPECT_EQ(doc.GetEntry(7)->gain, 1.0f);
    EXPECT_FALSE(doc.UndoAllowedNow());
    doc.Undo();
    EXPECT_EQ(Indices(doc), Range(2, 9));
    // A structural step that has to wait is skipped in silence and stays on the list.
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(doc.RedoAllowedNow());
    doc.Redo();
    EXPECT_LT(doc.GetEntry(7)->gain, 1.0f);
    doc.SetPlayState(PlayState::Stopped);
    // Once stopped, the first call undoes the redone fade and the second the erase.
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(Indices(doc), Range(0, 9));
}

// Every entry anywhere holds exactly one reference: list, undo records, clipboard blocks.
TEST_F(Edits, ReferenceCountsMatchEntriesEverywhere) {
    CZorvelMP3Doc doc;
    CAudioSource* source = ScanInto(doc, {.frames = 10});
    auto block = Copy(doc, 0, 3);
    // Ten entries in the list and four in the block.
    EXPECT_EQ(source->GetRefCount(), 14u);
    doc.EraseRange(2, 5);  // 6 in the list, 4 saved for undo
    EXPECT_EQ(source->GetRefCount(), 14u);
    doc.PasteClip(block.get(), 0);  // an insertion saves no entries
    EXPECT_EQ(source->GetRefCount(), 18u);
    doc.Undo();
    doc.Undo();
    // Ten in the list again, four in the block and four in the redo list.
    EXPECT_EQ(source->GetRefCount(), 18u);  // the pasted entries wait in the redo list
    CZorvelMP3Doc::FreeClip(block.get());
    // Freeing a block twice must not release its references twice; the count below stays at 14.
    CZorvelMP3Doc::FreeClip(block.get());
    EXPECT_EQ(block->count, 0u);
    EXPECT_EQ(source->GetRefCount(), 14u);
    doc.CropToRange(4, 5);  // 2 left, 8 saved in two records, the redo list emptied
    // The crop is a new edit, so the four pasted entries held for redo are released as well.
    EXPECT_EQ(source->GetRefCount(), 10u);
    doc.FreeUndoList();
    EXPECT_EQ(source->GetRefCount(), 2u);
}

TEST_F(Edits, PastedFramesOutliveTheDocumentTheyCameFrom) {
    auto second = std::make_unique<CZorvelMP3Doc>();
    CAudioSource* other = ScanInto(*second, {.frames = 4, .levelBase = 40, .name = "b.mp3"});
    CAudioSource* source = nullptr;
    {
        CZorvelMP3Doc first;
        source = ScanInto(first, {.frames = 10, .name = "a.mp3"});
        // Takes the process-wide store, as a copy from one open document to another does. The
        // block stays there after the first document is gone, until FreeCurrent.
        std::string token = first.CopyCommand(ProcessClipStore(), 6, 8);
        ASSERT_TRUE(second->PasteCommand(ProcessClipStore().Lookup(token), 2));
    }
    // Three entries in the second document and three in the clipboard block.
    EXPECT_EQ(source->GetRefCount(), 6u);
    ProcessClipStore().FreeCurrent();
    EXPECT_EQ(source->GetRefCount(), 3u);
    EXPECT_EQ(second->GetSampleRate(2), 44100u);
    // The list is now b0, b1, a6, a7, a8, b2, b3. Position 3 is a7, level 107, inside its run and
    // so without a splice flag.
    EXPECT_EQ(second->GetDisplayLevel(3), 107);
    EXPECT_EQ(second->GetSegments().size(), 3u);
    EXPECT_EQ(second->GetSegments()[1].source->GetFileName(), "a.mp3");
    EXPECT_EQ(other->GetRefCount(), 4u);
}

TEST_F(Edits, ClipTokensNameOnlyThisInstancesLatestBlock) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 5});
    ClipStore store;
    const std::string token = doc.CopyCommand(store, 0, 1);
    ASSERT_NE(store.Lookup(token), nullptr);
    EXPECT_EQ(store.Lookup(token)->count, 2u);
    EXPECT_EQ(store.Lookup(token)->layerCode, 1);

    std::string foreign = token;
    foreign[foreign.find(':') + 1] ^= 1;  // same serial, another instance
    EXPECT_EQ(store.Lookup(foreign), nullptr);
    EXPECT_EQ(store.Lookup(""), nullptr);

    const std::string newer = doc.CopyCommand(store, 2, 2);
    EXPECT_NE(newer, token);
    EXPECT_EQ(store.Lookup(token), nullptr);
    EXPECT_EQ(store.Lookup(newer)->count, 1u);
    // Five list entries and one in the new block; the two of the first block are no longer
    // counted.
    EXPECT_EQ(doc.GetEntry(0)->source->GetRefCount(), 6u);  // the first block was freed
}

TEST_F(Edits, PasteCommandRefusesAnotherLayer) {
    CZorvelMP3Doc layerTwo;
    ScanInto(layerTwo, {.frames = 4, .layer = 2});
    ClipStore store;
    ClipBlock* block = store.Lookup(layerTwo.CopyCommand(store, 0, 1));

    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 4});
    EXPECT_FALSE(doc.PasteCommand(block, 0));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Different MPEG-Layer\ncan\u00B4t insert"});
    EXPECT_EQ(doc.GetFrameCount(), 4u);
    // A refused paste leaves the block intact, so it can still go into the empty document below,
    // which has no layer yet and takes on layer 2.
    EXPECT_EQ(block->count, 2u);

    CZorvelMP3Doc empty;
    EXPECT_TRUE(empty.PasteCommand(block, 0));
    EXPECT_EQ(empty.GetLayerCode(), 2);
}

TEST_F(Edits, EmptyDocumentCopiesAnEmptyBlock) {
    CZorvelMP3Doc doc;
    ClipStore store;
    ClipBlock* block = store.Lookup(doc.CopyCommand(store, 0, 0));
    // Copying nothing still gives a valid token, for a block with count 0 rather than no block.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->count, 0u);
    doc.EraseRange(0, 0);
    doc.CropToRange(0, 0);
    // Pasting an empty block reports failure and records no step.
    EXPECT_FALSE(doc.PasteCommand(block, 0));
    EXPECT_FALSE(doc.CanUndo());
}

TEST_F(Edits, MarkersFollowEraseAndPasteAndComeBackWithUndo) {
    CZorvelMP3Doc doc;
    ScanInto(doc, {.frames = 40});
    doc.AddMarker(9, MarkerType::Plain);
    doc.AddMarker(15, MarkerType::Plain);
    doc.AddMarker(25, MarkerType::Plain);
    doc.EraseRange(10, 20);
    ASSERT_EQ(doc.GetMarkerCount(), 2);
    EXPECT_EQ(doc.GetMarkers()[0].position, 9);
    // Frames 10 to 20 are eleven frames: the marker at 15 goes with them, and 25 moves to 14.
    EXPECT_EQ(doc.GetMarkers()[1].position, 14);

    doc.AddMarker(10, MarkerType::Plain);
    auto block = Copy(doc, 0, 4);
    doc.PasteClip(block.get(), 10);
    EXPECT_EQ(doc.GetMarkers()[0].position, 9);
    // Five frames go in at 10, so markers at or after 10 move by five: 14 to 19 and 10 to 15. The
    // one at 9 stays.
    EXPECT_EQ(doc.GetMarkers()[1].position, 19);
    EXPECT_EQ(doc.GetMarkers()[2].position, 15);

    doc.RenameMarker(0, "renamed after the paste");
    doc.Undo();  // the paste: markers as they were before it, the rename lost
    ASSERT_EQ(doc.GetMarkerCount(), 3);
    EXPECT_EQ(doc.GetMarkers()[2].position, 10);
    EXPECT_EQ(doc.GetMarkerName(0), "Marker 0");
    doc.Undo();  // the erase
    // Back to the three markers from before the erase. The one added at 10 afterwards is gone,
    // since it belonged to a later state.
    ASSERT_EQ(doc.GetMarkerCount(), 3);
    EXPECT_EQ(doc.GetMarkers()[1].position, 15);
    EXPECT_EQ(doc.GetMarkers()[2].position, 25);
}

}  // namespace
}  // namespace zdocument::testing
