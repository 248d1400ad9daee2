#pragma once
// What the document's file and edit commands report back, and the answers a caller may give in
// advance to the questions they would otherwise ask. A shell with a person in front of it leaves
// the answers to Ask and lets the document show its messages through the installed UI services; a
// shell without one (the command line) answers from its options, turns the messages off and reports
// the result in its own words.

#include <string>

namespace zdocument {

// The answer to one of the document's questions. Ask puts the question through the UI services.
enum class Confirmation { Ask, Yes, No };

enum class SaveStatus {
    Saved,
    // The document holds no frames: nothing written.
    NothingToSave,
    // The markers cannot go into the file and losing them was not agreed to.
    MarkersNotConfirmed,
    // The target is write-protected or has other hard links and replacing it was not agreed to.
    ReplaceNotConfirmed,
    // The Save As dialog was closed without a name.
    Cancelled,
    Failed,
};

struct SaveOptions {
    // " contains markers. If you save in plain MPEG, they will be lost! Ok to continue?"
    Confirmation dropMarkers = Confirmation::Ask;
    // Replacing a write-protected or hard-linked target.
    Confirmation replaceTarget = Confirmation::Ask;
    // A failure is shown as "<path>\ncan't save!\n<reason>" unless the caller reports it itself.
    bool showFailure = true;
};

struct SaveResult {
    SaveStatus status = SaveStatus::Failed;
    // Failed: why, in one line (what the message shows after "can't save!").
    std::string reason;

    bool Saved() const { return status == SaveStatus::Saved; }
    explicit operator bool() const { return Saved(); }
};

struct OpenOptions {
    // A failure of the open, or of the scan that follows it, is shown as "<path>\ncan't open!" and
    // its reason unless the caller reports it itself.
    bool showFailure = true;
};

struct OpenResult {
    bool opened = false;
    // Not opened: why, in one line; empty when the system gave no reason.
    std::string reason;

    explicit operator bool() const { return opened; }
};

enum class PasteStatus {
    Pasted,
    // No block, an empty block, a position past the end, a playing document or no memory:
    // nothing inserted, nothing said.
    NothingPasted,
    // The block's frames may not go into this document (another layer, sample rate or version).
    Refused,
};

struct PasteOptions {
    // A refusal is shown as a message unless the caller reports it itself.
    bool showRefusal = true;
};

struct PasteResult {
    PasteStatus status = PasteStatus::NothingPasted;
    // Refused: the message that says why.
    std::string reason;

    explicit operator bool() const { return status == PasteStatus::Pasted; }
};

enum class UndoStatus {
    Done,
    // The list is empty ("Undo-Buffer is empty." unless the caller reports it itself).
    Empty,
    // The step moves frames and the document plays, or memory ran out: nothing changed.
    NotDone,
};

struct UndoOptions {
    bool showEmpty = true;
};

}  // namespace zdocument
