// The document's side of playback: play ranges turned into pieces of source files, loop restarts,
// and the first view's play cursor, which follows the frames as they are heard.

#include "document/zorvel_mp3_doc.h"
#include "streamfile/audio_source.h"

namespace zdocument {

int CZorvelMP3Doc::PlayRange(std::uint32_t first, std::uint32_t last) {
    if (!ValidRange(first, last)) {
        return 0;
    }
    DropOldPlay();
    playPart = 0;
    playFrames = GetFrameCount();
    rangeFirst = first;
    rangeLast = last;
    partFirst = first;
    partCount = countdown = last - first + 1;
    partRestarts = 0;
    playCursor = first;
    PlayPiece piece;
    if (!StartPieceWalk(first, last, piece)) {
        return 0;
    }
    passMark = 0;
    // Set before Play: a play that ends while Play still runs resets it from OnPlayEnded.
    SetPlayState(PlayState::Playing);
    const int started = Play(piece.source, piece.startBits, piece.endBits, first, piece.seekBits);
    if (started == 0) {
        SetPlayState(PlayState::Stopped);
    }
    return started;
}

int CZorvelMP3Doc::PlayAroundRange(std::uint32_t first, std::uint32_t last) {
    if (!ValidRange(first, last)) {
        return 0;
    }
    DropOldPlay();
    playPart = 1;
    playFrames = GetFrameCount();
    rangeFirst = first;
    rangeLast = last;
    TakeHeardPart(0);
    countdown = partCount;
    partRestarts = 0;
    playCursor = 0;
    PlayPiece piece;
    if (!StartPieceWalk(0, first, piece)) {
        return 0;
    }
    passMark = 0;
    SetPlayState(PlayState::Playing);
    const int started = Play(piece.source, piece.startBits, piece.endBits, 0, piece.seekBits);
    if (started == 0) {
        SetPlayState(PlayState::Stopped);
    }
    return started;
}

// A play that still reads or sounds runs NextPiece and OnFramePlayed on the playback thread, which
// read the state a new play sets up here: it is dropped first, as by a user stop, which waits for
// the thread's lock.
void CZorvelMP3Doc::DropOldPlay() {
    if (HasReader() || BufferCount() > 1) {
        Stop(StopKind::User);
    }
}

void CZorvelMP3Doc::StopPlay() {
    SetPlayState(PlayState::Stopped);
    Stop(StopKind::User);
}

bool CZorvelMP3Doc::StartPieceWalk(std::uint32_t a, std::uint32_t b, PlayPiece& piece) {
    if (frameList.GetCount() == 0 || segmentList.empty() || a > b) {
        return false;
    }
    size_t k = 0;
    while (k < segmentList.size() && segmentList[k].lastListPosition < a) {
        ++k;
    }
    if (k == segmentList.size()) {
        return false;
    }
    const Segment& segment = segmentList[k];
    pieceCursor = k + 1;
    const std::uint32_t skip = a - segment.firstListPosition;
    framesLeft = b - a + 1 + skip;
    TakePiece(segment, segment.firstSourceIndex + skip, piece);
    return true;
}

bool CZorvelMP3Doc::ContinuePieceWalk(PlayPiece& piece) {
    if (pieceCursor >= segmentList.size()) {
        framesLeft = 0;
        return false;
    }
    const Segment& segment = segmentList[pieceCursor++];
    TakePiece(segment, segment.firstSourceIndex, piece);
    return true;
}

// `framesLeft` counts from the segment's first frame.
void CZorvelMP3Doc::TakePiece(const Segment& segment, std::uint32_t srcIndex, PlayPiece& piece) {
    piece.source = segment.source;
    piece.startBits = segment.source->GetPosition(srcIndex);
    piece.seekBits = PreRollPosition(segment.source, srcIndex);
    if (segment.frameCount >= framesLeft) {
        piece.endBits = segment.source->GetPosition(segment.firstSourceIndex + framesLeft - 1);
        framesLeft = 0;
    } else {
        piece.endBits = segment.source->GetPosition(segment.lastSourceIndex);
        framesLeft -= segment.frameCount;
    }
}

bool CZorvelMP3Doc::NextPiece(CAudioSource*& source, std::uint64_t& startBits, std::uint64_t& endBits,
                              std::uint32_t& nextIndex, std::uint64_t& seekBits) {
    nextIndex = zplayback::kKeepCounting;
    PlayPiece piece;
    bool given = false;
    if (framesLeft > 0) {
        given = ContinuePieceWalk(piece);
    } else if (playPart == 1) {
        const std::uint32_t lastIndex = GetFrameCount() - 1;
        given = StartPieceWalk(rangeLast, lastIndex, piece);
        playPart = 2;
        nextIndex = rangeLast;
    } else {
        DocumentView* view = FirstView();
        // A pass that gave the player no frame would restart without end.
        const std::uint64_t written = FramesTaken();
        if (view == nullptr || !view->IsLoopMode() || written == passMark) {
            SetPlayState(PlayState::Stopped);
            return false;
        }
        passMark = written;
        if (playPart == 2) {
            playPart = 1;
            nextIndex = 0;
            given = StartPieceWalk(0, rangeFirst, piece);
        } else {
            playPart = 0;
            nextIndex = rangeFirst;
            given = StartPieceWalk(rangeFirst, rangeLast, piece);
        }
    }
    if (!given) {
        SetPlayState(PlayState::Stopped);
        return false;
    }
    source = piece.source;
    startBits = piece.startBits;
    endBits = piece.endBits;
    seekBits = piece.seekBits;
    return true;
}

// Every new count the player starts is a new part: a play of one range repeats it, a play around
// a range alternates its two parts, the first one first.
void CZorvelMP3Doc::TakeHeardPart(std::uint32_t restarts) {
    if (playPart == 0) {
        partFirst = rangeFirst;
        partCount = rangeLast - rangeFirst + 1;
    } else if (restarts % 2 == 0) {
        partFirst = 0;
        partCount = rangeFirst + 1;
    } else {
        partFirst = rangeLast;
        partCount = playFrames - rangeLast;
    }
}

// Driven by what the device plays, not by NextPiece, which runs as far ahead of the sound as the
// queue is long and so may already have handed out the part after next when a short part sounds.
void CZorvelMP3Doc::OnFramePlayed(const zplayback::NowPlaying& now) {
    DocumentView* view = FirstView();
    if (countdown > 0) {
        --countdown;
    }
    if (now.queued) {
        const bool newPart = now.restarts != partRestarts;
        if (newPart) {
            partRestarts = now.restarts;
            TakeHeardPart(now.restarts);
            countdown = partCount;
        }
        // A frame that gave no sound is stepped over rather than shown late.
        if (view != nullptr) {
            if (newPart || now.index != playCursor + 1) {
                view->MovePlayCursor(now.index);
            } else {
                view->AdvancePlayCursor();
            }
        }
        playCursor = now.index;
        return;
    }
    // Nothing of the play is queued any more: the countdown of the part runs on as if it looped.
    if (countdown != 0) {
        if (view != nullptr) {
            view->AdvancePlayCursor();
        }
        ++playCursor;
        return;
    }
    if (view != nullptr) {
        view->MovePlayCursor(partFirst);
    }
    playCursor = partFirst;
    countdown = partCount;
}

void CZorvelMP3Doc::OnPlayEnded() {
    SetPlayState(PlayState::Stopped);
    if (DocumentView* view = FirstView()) {
        view->OnPlaybackEnded();
    }
}

}  // namespace zdocument
