// The view's commands: the play state machine over the document's play calls, the editing
// commands on the selection with the system clipboard, and the marker click tool.

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMimeData>
#include <QStatusBar>
#include <algorithm>

#include "document/clip_block.h"
#include "document/zorvel_mp3_doc.h"
#include "view/time_text.h"
#include "view/zorvel_mp3_view.h"

namespace {

const QString& ClipMimeType() {
    static const QString type =
        QString::fromLatin1(zdocument::ClipStore::kMimeType.data(),
                            static_cast<qsizetype>(zdocument::ClipStore::kMimeType.size()));
    return type;
}

constexpr int kStatusNoticeMs = 5000;

}  // namespace

bool CZorvelMP3View::StartPlay(int mode) {
    if (transportState != kStopped) {
        StopPlayback();
    }
    transportState = lastMode = mode;
    ComputePlayRange();
    if (mode != kComplete && rangeEnd - rangeStart < kMinLoopRange) {
        loopMode = false;
    }
    const int started = mode == kUnselected ? document_.PlayAroundRange(selStart, selEnd)
                                            : document_.PlayRange(rangeStart, rangeEnd);
    if (started == 0) {
        transportState = kStopped;
        return false;
    }
    DrawPlayCursor(rangeStart);
    return true;
}

void CZorvelMP3View::StopPlayback() {
    document_.StopPlay();
    transportState = lastMode = kStopped;
}

void CZorvelMP3View::TogglePause() {
    if (transportState == kStopped) {
        return;
    }
    if (transportState == kPaused) {
        document_.Restart();
        transportState = lastMode = pausedMode;
        return;
    }
    document_.Pause();
    pausedMode = lastMode = transportState;
    transportState = kPaused;
}

void CZorvelMP3View::ToggleLoop() {
    if (rangeEnd - rangeStart < kMinLoopRange) {
        loopMode = false;
    } else {
        loopMode = !loopMode;
    }
}

void CZorvelMP3View::ResetSelection() {
    cursor = selStart = selEnd = 0;
    document_.UpdateAllViews();
}

void CZorvelMP3View::OnEditCut() {
    if (transportState != kStopped) {
        return;
    }
    CopyToClipboard(selStart, selEnd);
    document_.EraseRange(selStart, selEnd);
    ResetSelection();
}

void CZorvelMP3View::OnEditClear() {
    if (transportState != kStopped) {
        return;
    }
    document_.EraseRange(selStart, selEnd);
    ResetSelection();
}

void CZorvelMP3View::OnEditClearAll() {
    if (transportState != kStopped) {
        return;
    }
    document_.CropToRange(selStart, selEnd);
    ResetSelection();
}

void CZorvelMP3View::OnEditUndo() {
    if (transportState != kStopped) {
        return;
    }
    document_.Undo();
    ResetSelection();
}

void CZorvelMP3View::CopyToClipboard(uint32_t first, uint32_t last) {
    // Placing the new block frees the one this instance placed before, whoever holds the clipboard now.
    const std::string token = document_.CopyCommand(zdocument::ProcessClipStore(), first, last);
    auto* data = new QMimeData;
    data->setData(ClipMimeType(), QByteArray::fromStdString(token));
    QApplication::clipboard()->setMimeData(data);
}

void CZorvelMP3View::PasteFromClipboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasFormat(ClipMimeType())) {
        return;
    }
    const QByteArray token = data->data(ClipMimeType());
    const zdocument::ClipBlock* block = zdocument::ProcessClipStore().Lookup(
        std::string_view(token.constData(), static_cast<size_t>(token.size())));
    if (block == nullptr) {
        return;
    }
    if (document_.HasFrames() && document_.GetLayerCode() != block->layerCode) {
        // Refused with its message; the block stays for a document of its layer.
        document_.PasteCommand(block, cursor);
        return;
    }
    if (block->count == 0) {
        return;
    }
    const uint32_t at = cursor;
    document_.PasteClip(block, at);
    // The new frames are selected whether or not the document took them (it refuses while playing),
    // but never past the end of the list.
    const uint32_t count = document_.GetFrameCount();
    const uint32_t end = count == 0 ? 0 : count - 1;
    selStart = std::min(at, end);
    selEnd = std::min(at + block->count - 1, end);
    ComputePlayRange();
    document_.UpdateAllViews();
}

void CZorvelMP3View::SetMarkerTool(MarkerTool tool, int type) {
    if (tool == markerTool && (tool != MarkerTool::Create || type == markerType)) {
        markerTool = MarkerTool::None;
        return;
    }
    markerTool = tool;
    markerType = type;
}

void CZorvelMP3View::MarkerClick(int x) {
    if (x < kLevelLeft || x > kLevelLeft + levelWidth || !document_.HasFrames()) {
        return;
    }
    const uint32_t f = PositionAt(x);
    switch (markerTool) {
        case MarkerTool::Create:
            AddMarkerAt(f, markerType);
            break;
        case MarkerTool::Identify:
            IdentifyMarkerAt(f);
            break;
        case MarkerTool::Delete:
            DeleteMarkerAt(f);
            break;
        case MarkerTool::None:
            break;
    }
}

void CZorvelMP3View::AddMarkerAt(uint32_t position, int type) {
    document_.AddMarker(static_cast<int32_t>(position), type);
}

void CZorvelMP3View::DeleteMarkerAt(uint32_t position) {
    document_.DeleteMarkerNear(position, zoom);
}

int CZorvelMP3View::IdentifyMarkerAt(uint32_t position) {
    const int index = document_.IdentifyMarkerNear(position, zoom);
    if (index >= 0) {
        const auto& marker = document_.GetMarkers()[static_cast<size_t>(index)];
        const uint32_t at = static_cast<uint32_t>(std::max<int32_t>(marker.position, 0));
        ShowStatusText(QStringLiteral("%1 at %2")
                           .arg(QString::fromStdString(document_.GetMarkerName(index)),
                                TimeText(static_cast<int>(document_.GetTimeAt(at)))));
    }
    return index;
}

void CZorvelMP3View::GotoMarker(int index) {
    document_.GotoMarker(index);
}

void CZorvelMP3View::RenameMarker(int index, const std::string& text) {
    document_.RenameMarker(index, text);
}

void CZorvelMP3View::ShowStatusText(const QString& text) {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<QMainWindow*>(w)) {
            frame->statusBar()->showMessage(text, kStatusNoticeMs);
            return;
        }
    }
}
