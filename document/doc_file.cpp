// Opening and saving: the document's file commands.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "bitstream/frame_reader.h"
#include "bitstream/info_frame.h"
#include "bitstream/tags.h"
#include "document/chapters.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "platform/setting_keys.h"
#include "platform/settings.h"
#include "platform/ui_services.h"
#include "streamfile/audio_source.h"
#include "streamfile/stream_header.h"
#include "streamfile/tag_ranges.h"

namespace zdocument {

namespace {

std::optional<zplatform::FileIdentity> IdentityAt(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return zplatform::FileIdentity{info.st_dev, info.st_ino, static_cast<std::int64_t>(info.st_size),
                                   static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                   static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}
constexpr const char* kCantOpen = "\ncan't open!";
constexpr const char* kCantSave = "\ncan't save!";
constexpr const char* kMarkersLost =
    " contains markers.\nIf you save in plain MPEG, they will be lost!\nOk to continue?";
constexpr const char* kAlreadyExists = "\nalready exists.\nOk to overwrite?";
constexpr const char* kChangedOnDisk = " has changed on disk since it was opened.";
constexpr const char* kHardLinked =
    "\nhas other names (hard links), which keep the old content if it is saved.\nOk to save?";
constexpr const char* kWriteProtected = "\nis write-protected.\nOk to replace it?";

using zplatform::File;
using zplatform::MessageAnswer;
using zplatform::MessageButtons;

// The source a save fills. The renderer counts positions from the first byte it writes and times
// from its first frame; the front tags and an info frame written before it move every frame, and
// the records must hold the frames' true positions in the saved file and running times over all
// of them.
class SavedSource final : public CAudioSource {
  public:
    static SavedSource* Create() { return new (std::nothrow) SavedSource(); }
    void SetOffset(std::uint64_t bits) { offsetBits_ = bits; }
    void OnLevelAdded(zstreamfile::LevelRecord* /*record*/) override {
        const std::uint32_t index = GetCount() - 1;
        if (!SetPosition(index, GetPosition(index) + offsetBits_)) {
            outOfMemory_ = true;
        }
        const std::uint32_t sampleRate = GetSampleRate(index);
        const float khz = static_cast<float>(sampleRate) / 1000.0f;
        if (khz > 0.0f) {
            // An edit may mix MPEG-1 frames with MPEG-2 or 2.5 ones, which carry half the samples;
            // the sample rate tells them apart (every MPEG-1 rate is 32 kHz or more).
            const std::uint16_t id = sampleRate >= kLowestMpeg1Rate ? 1 : 0;
            totalMs_ += zbitstream::SamplesPerFrame(id, zbitstream::kLayer3) / static_cast<double>(khz);
        }
        SetTime(index, static_cast<std::uint32_t>(totalMs_));
    }
    // Whether a record lost its true position for want of memory: the records are then unusable.
    bool OutOfMemory() const { return outOfMemory_; }

  private:
    static constexpr std::uint32_t kLowestMpeg1Rate = 32000;
    SavedSource() = default;
    ~SavedSource() override = default;
    std::uint64_t offsetBits_ = 0;
    double totalMs_ = 0.0;
    bool outOfMemory_ = false;
};

void Tell(const std::string& text, MessageButtons buttons = MessageButtons::Ok) {
    zplatform::CurrentUiServices().ShowMessage(text, zplatform::kProgramName, buttons);
}

// The caller's answer, or the user's when the caller left it open.
template <typename Ask>
bool Confirmed(zdocument::Confirmation answer, Ask ask) {
    switch (answer) {
        case zdocument::Confirmation::Yes:
            return true;
        case zdocument::Confirmation::No:
            return false;
        case zdocument::Confirmation::Ask:
            break;
    }
    return ask() != MessageAnswer::Cancel;
}

// Why `path` cannot be read, in the system's words; empty when it can.
std::string OpenFailureReason(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        return error.message();
    }
    if (std::filesystem::is_directory(status)) {
        return std::make_error_code(std::errc::is_a_directory).message();
    }
    if (!std::filesystem::is_regular_file(status)) {
        return "not a regular file";
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::generic_category().message(errno);
    }
    std::fclose(file);
    return {};
}

}  // namespace

struct SaveJob {
    std::string tempName;
    // The document's tags and the file they are read from (none: no tags).
    zstreamfile::TagRanges tags;
    std::shared_ptr<const File> tagFile;
    SavedSource* written = nullptr;
    // Owns `written` and its records' references until the document's entries take them over.
    zstreamfile::OwnedSource writtenRecords;
    zstreamfile::HeaderSlot header;
    // A source whose read failed outside the renderer (errno tells why).
    const CAudioSource* readFailed = nullptr;
    // The front ID3v2 tags as read, and the first of them as written when the save edits it (the
    // markers as chapters, text frames set for this save).
    std::vector<std::uint8_t> frontTags;
    std::uint64_t firstTagBytes = 0;
    bool editTag = false;
    TagEdit tagEdit;
    std::vector<std::uint8_t> editedTag;
    // Bytes in front of the audio in the written file.
    std::uint64_t writtenFront = 0;
};

OpenResult CZorvelMP3Doc::OnOpenDocument(const std::string& path, const OpenOptions& options) {
    pathName = path;
    SetTitle(path);
    showOpenFailures = options.showFailure;
    scanFailureReason.clear();
    const auto fail = [&](std::string reason) {
        if (options.showFailure) {
            Tell(path + kCantOpen + (reason.empty() ? std::string() : "\n" + reason));
        }
        return OpenResult{false, std::move(reason)};
    };
    std::vector<std::uint8_t> marks(kMaxLoadedMarkers * kMarkerRecordBytes);
    std::size_t markBytes = 0;
    scanFailed = false;
    if (!Open(path, marks.data(), marks.size(), &markBytes, zbitstream::kScanRingBytes)) {
        return fail(GetReadError() != 0 ? ReadErrorText(GetReadError()) : OpenFailureReason(path));
    }
    // At most one frame per 24 bytes: the list's blocks then open at full size instead of regrowing
    // once per frame batch; OnScanDone gives back what the scan did not fill.
    frameList.ReserveForFill(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(GetFileSizeBits() / 8 / 24 + 1, std::numeric_limits<std::uint32_t>::max())));
    zplatform::UiServices& ui = zplatform::CurrentUiServices();
    SetProgressScale(GetFileSizeBits());
    ui.SetProgressPos(0);
    ui.ShowProgress();
    for (const MarkerRecord& marker : ParseMarkChunk(marks.data(), std::min(markBytes, marks.size()))) {
        markerList.push_back(marker);
    }
    // Chapters name frames, which the scan has yet to find.
    pendingChapters.clear();
    File tagFile;
    errno = 0;
    int error = tagFile.OpenForReading(path) ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0) {
        const zstreamfile::TagRanges tags = zstreamfile::FindTagRanges(tagFile);
        error = tags.readError;
        if (error == 0 && tags.frontBytes > 0) {
            std::vector<std::uint8_t> front(static_cast<size_t>(tags.frontBytes));
            errno = 0;
            if (tagFile.ReadAt(0, front.data(), front.size()) != static_cast<std::int64_t>(front.size())) {
                error = errno != 0 ? errno : zstreamfile::FileByteSource::kEndedEarly;
            } else {
                pendingChapters = ReadChapters(front);
            }
        }
    }
    if (error != 0) {
        markerList.clear();
        return fail(ReadErrorText(error));
    }
    return OpenResult{true, {}};
}

void CZorvelMP3Doc::TakePendingChapters() {
    if (pendingChapters.empty() || !HasFrames()) {
        pendingChapters.clear();
        return;
    }
    const std::uint32_t count = GetFrameCount();
    // A byte offset that is a frame's names that frame; otherwise the time names the frame playing then.
    auto frameAt = [&](std::uint32_t ms, std::uint32_t byte) -> std::optional<std::uint32_t> {
        if (byte != kNoChapterOffset) {
            std::uint32_t lo = 0;
            std::uint32_t hi = count;
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                const FrameEntry* e = Entry(mid);
                if (e->source->GetPosition(e->sourceIndex) / 8 < byte) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            if (lo < count &&
                Entry(lo)->source->GetPosition(Entry(lo)->sourceIndex) == std::uint64_t{byte} * 8) {
                return lo;
            }
        }
        return FrameAtTime(ms);
    };
    for (const MarkerRecord& marker : MarkersFromChapters(pendingChapters, frameAt)) {
        markerList.push_back(marker);
    }
    pendingChapters.clear();
}

void CZorvelMP3Doc::OnScanFailed(int error) {
    frameList.Destroy();
    markerList.clear();
    RebuildSegments();
    scanFailed = true;
    SetModifiedFlag(false);
    MarkClean();
    UpdateAllViews();
    scanFailureReason = ReadErrorText(error);
    if (showOpenFailures) {
        Tell(pathName + kCantOpen + "\n" + scanFailureReason);
    }
}

std::string CZorvelMP3Doc::ReadErrorText(int error) {
    if (error == zstreamfile::FileByteSource::kEndedEarly) {
        return "The file ended before the size it had when it was opened.";
    }
    return zplatform::ErrorText(error);
}

SaveResult CZorvelMP3Doc::OnSaveDocument(const std::string& path, const SaveOptions& options) {
    if (segmentList.empty() || !HasFrames()) {
        return SaveResult{SaveStatus::NothingToSave, {}};
    }
    // The rebuild at the end replaces every entry and segment the playback thread reads.
    if (IsPlaying()) {
        StopPlay();
    }
    zplatform::UiServices& ui = zplatform::CurrentUiServices();
    const auto fail = [&](std::string reason) {
        if (options.showFailure) {
            Tell(path + kCantSave + "\n" + reason);
        }
        return SaveResult{SaveStatus::Failed, std::move(reason)};
    };
    SaveJob job;
    job.tagFile = docTags.file;
    job.tags = docTags.file != nullptr ? docTags.ranges : zstreamfile::TagRanges{};
    if (!PlanTagEdit(job)) {
        return fail(docTags.name.string() + ": " + ReadErrorText(EIO));
    }
    // Markers go into the tag as chapters; only a tag that cannot be written back loses them.
    if (!markerList.empty() && job.tagEdit.chapters.empty() && !Confirmed(options.dropMarkers, [&] {
            return ui.ShowMessage(pathName + kMarkersLost, zplatform::kProgramName, MessageButtons::OkCancel);
        })) {
        return SaveResult{SaveStatus::MarkersNotConfirmed, {}};
    }
    const zplatform::ReplaceTarget target = zplatform::InspectTarget(path);
    // A rename breaks a hard link and passes over a missing write permission: neither silently.
    const auto confirmReplace = [&](const char* question) {
        return Confirmed(options.replaceTarget,
                         [&] { return ui.ConfirmReplace(path + question, zplatform::kProgramName); });
    };
    if ((target.writeProtected && !confirmReplace(kWriteProtected)) ||
        (target.hardLinked && !confirmReplace(kHardLinked))) {
        return SaveResult{SaveStatus::ReplaceNotConfirmed, {}};
    }
    zplatform::WaitCursor wait;
    if (const std::string changed = ChangedSourceName(target); !changed.empty()) {
        return fail(changed + kChangedOnDisk);
    }
    job.written = SavedSource::Create();
    job.writtenRecords = zstreamfile::OwnedSource(job.written);
    if (job.written == nullptr) {
        return fail(zplatform::ErrorText(ENOMEM));
    }
    job.written->SetLayerCode(GetLayerCode());
    job.written->SetVersionCode(GetVersionCode());
    // One record per frame written, and the renderer writes one frame for each of the document's.
    job.written->ReserveLevels(GetFrameCount());
    ui.SetProgressRange(0, static_cast<int>(std::min<std::uint32_t>(GetFrameCount(), INT32_MAX)));
    ui.SetProgressPos(0);

    zplatform::ReplacementFile replacement;
    std::string reason;
    if (!replacement.Create(target)) {
        reason = zplatform::ErrorText(replacement.Error());
    } else {
        job.tempName = replacement.TempPath().string();
        File& out = replacement.Output();
        out.StartWriteBehind();
        errno = 0;
        if (!WriteSavedFile(out, job)) {
            const int error = errno;
            reason = job.readFailed != nullptr ? job.readFailed->GetFileName().string() + ": " +
                                                     ReadErrorText(error != 0 ? error : EIO)
                                               : SaveFailureReason(error);
        } else if (const std::string changed = ChangedSourceName(target); !changed.empty()) {
            // Written while the save read it: what was read may be half old, half new.
            reason = changed + kChangedOnDisk;
        } else if (!replacement.Commit(flushSaves)) {
            reason = zplatform::ErrorText(replacement.Error());
        }
    }
    if (!reason.empty()) {
        replacement.Abort();
        return fail(std::move(reason));
    }
    // The written file stays open for the new source: its frames are read through this handle
    // from now on, whatever later happens to the name.
    job.written->AttachFile(std::move(replacement.Output()));
    if (const std::optional<zplatform::FileIdentity>& written = job.written->GetOpenedIdentity()) {
        writtenFiles.push_back(*written);
    }
    AdoptSavedSource(job.writtenRecords, path);
    return SaveResult{SaveStatus::Saved, {}};
}

std::string CZorvelMP3Doc::ChangedSourceName(const zplatform::ReplaceTarget& target) const {
    const std::optional<zplatform::FileIdentity> now = IdentityAt(target.resolved);
    const bool targetIsOwnSave =
        now && std::find(writtenFiles.begin(), writtenFiles.end(), *now) != writtenFiles.end();
    const CAudioSource* checked = nullptr;
    for (const Segment& segment : segmentList) {
        const CAudioSource* source = segment.source;
        if (source == nullptr || source == checked) {
            continue;
        }
        checked = source;
        if (source->FileChangedSinceOpened()) {
            return source->GetFileName().string();
        }
        // The name now leads to another file than the one read (another program saved over it):
        // replacing it would throw that program's work away unseen.
        const std::optional<zplatform::FileIdentity>& opened = source->GetOpenedIdentity();
        if (target.exists && opened && !targetIsOwnSave &&
            (source->GetFileName() == target.path || source->GetFileName() == target.resolved) &&
            (opened->device != target.device || opened->inode != target.inode)) {
            return source->GetFileName().string();
        }
    }
    return {};
}

std::string CZorvelMP3Doc::SaveFailureReason(int writeError) const {
    const zstreamfile::RenderSummary& summary = GetRenderSummary();
    if (summary.failure == zstreamfile::RenderFailure::ReadFailed && summary.failedSource != nullptr) {
        return summary.failedSource->GetFileName().string() + ": " + ReadErrorText(summary.error);
    }
    if (summary.failure == zstreamfile::RenderFailure::WriteFailed && summary.error != 0) {
        return zplatform::ErrorText(summary.error);
    }
    if (summary.shortSegments > 0) {
        return "frames were not found where the file had them when it was opened.";
    }
    return zplatform::ErrorText(writeError != 0 ? writeError : EIO);
}

bool CZorvelMP3Doc::HeaderFrameLikely(bool headerLike) const {
    if (docHeader != nullptr || headerLike) {
        return true;
    }
    const std::uint16_t rate = GetBitRate(0);
    for (std::uint32_t i = 1; i < GetFrameCount(); ++i) {
        if (GetBitRate(i) != rate) {
            return true;
        }
    }
    return false;
}

bool CZorvelMP3Doc::MayGrowFrames() const {
    // Relinking at a join or at a start inside a source can give frames a higher bit rate.
    const bool grow =
        zplatform::CurrentSettings().GetInt(zplatform::kSettingsSection, zplatform::kGrowFramesValue, 1) != 0;
    return grow && (segmentList.size() > 1 || segmentList.front().firstSourceIndex > 0);
}

bool CZorvelMP3Doc::WriteSavedFile(File& out, SaveJob& job) {
    const zstreamfile::TagRanges& tags = job.tags;
    if (job.editTag) {
        if (!out.Write(job.editedTag.data(), job.editedTag.size()) ||
            !out.Write(job.frontTags.data() + job.firstTagBytes, job.frontTags.size() - job.firstTagBytes)) {
            return false;
        }
        job.writtenFront = job.editedTag.size() + job.frontTags.size() - job.firstTagBytes;
    } else {
        if (tags.frontBytes > 0 && !zstreamfile::CopyFileBytes(*job.tagFile, 0, tags.frontBytes, out)) {
            return false;
        }
        job.writtenFront = tags.frontBytes;
    }
    // The header frame's slot comes next; it is filled in once the stream is written. The
    // renderer never sees a header frame: decoders pass over it, so its bytes can be neither
    // audio nor room for the next frame's main data.
    const FrameEntry* head = Entry(0);
    const FrameEntry* tail = Entry(GetFrameCount() - 1);
    bool readFailed = false;
    const bool headerLike = zstreamfile::LooksLikeHeaderFrame(*head->source, head->sourceIndex, &readFailed);
    // A slot wanted only in case a join grows a frame is held back: the frames are written where they
    // stay, and moved on to make room in the rare case that the bit rate does vary, rather than
    // every constant-rate output being moved back.
    const bool likely = !readFailed && HeaderFrameLikely(headerLike);
    bool heldBack = false;
    if (!readFailed && (likely || MayGrowFrames())) {
        job.header =
            zstreamfile::MakeHeaderSlot(docHeader.get(), *head->source, head->sourceIndex, &readFailed);
        job.header.offset = out.Tell();
        heldBack = job.header.Reserved() && !likely;
        if (job.header.Reserved() && !heldBack &&
            !out.Write(job.header.frame.data(), job.header.frame.size())) {
            return false;
        }
    }
    if (readFailed) {
        job.readFailed = head->source.Get();
        return false;
    }
    job.written->SetOffset(out.Tell() * 8);
    ResetRenderCursor();
    SetRendering(true);
    SetOutputCrc(!heldBack && job.header.HasExtension());
    bool rendered = false;
    {
        const zplatform::ShownProgress progress;
        rendered = Render(out, job.written);
        job.written->TrimLevels();
        SetRendering(false);
        SetOutputCrc(false);
    }
    // A segment whose frames were not found where the scan saw them would be left out of the file:
    // a save that loses frames is a failed save.
    if (!rendered || job.written->GetCount() == 0 || GetRenderSummary().shortSegments > 0 ||
        job.written->OutOfMemory()) {
        return false;
    }
    std::uint64_t audioEnd = out.Tell();
    saveReport.infoFrameRewritten = false;
    // The slot was only in case the bit rate would vary; a constant one needs no header frame,
    // unless the first frame as written (muted, or with what a join left in its area) would be
    // taken for one.
    if (docHeader == nullptr && !headerLike && !GetRenderSummary().bitRateVaries) {
        File in;
        if (!in.OpenForReading(job.tempName)) {
            return false;
        }
        const std::uint64_t first = job.written->GetPosition(0) / 8;
        const bool writtenHeaderLike = zstreamfile::LooksLikeHeaderFrameAt(in, first, audioEnd, &readFailed);
        if (readFailed) {
            return false;
        }
        if (job.header.Reserved() && !writtenHeaderLike && heldBack) {
            job.header.frame.clear();
        } else if (job.header.Reserved() && !writtenHeaderLike) {
            const std::uint64_t slotBytes = job.header.frame.size();
            if (!zstreamfile::DropHeaderSlot(out, in, job.header, audioEnd)) {
                return false;
            }
            if (!job.written->MovePositions(-static_cast<std::int64_t>(slotBytes * 8))) {
                return false;
            }
            audioEnd -= slotBytes;
        } else if (!job.header.Reserved() && writtenHeaderLike) {
            job.header.offset = first;
            if (!zstreamfile::InsertHeaderSlot(out, in, job.header, audioEnd)) {
                return false;
            }
            const std::uint64_t slotBytes = job.header.frame.size();
            if (!job.written->MovePositions(static_cast<std::int64_t>(slotBytes * 8))) {
                return false;
            }
            audioEnd += slotBytes;
        }
    }
    std::uint16_t musicCrc = GetOutputCrc();
    if (heldBack && job.header.Reserved()) {
        const std::uint64_t slotBytes = job.header.frame.size();
        if (!zstreamfile::OpenHeaderSlot(out, job.header, audioEnd, musicCrc) ||
            !job.written->MovePositions(static_cast<std::int64_t>(slotBytes * 8))) {
            return false;
        }
        audioEnd += slotBytes;
    }
    if (job.header.Reserved()) {
        const zstreamfile::StreamEnds ends =
            zstreamfile::EndsOf(*head->source, head->sourceIndex, *tail->source, tail->sourceIndex);
        if (!zstreamfile::WriteHeaderSlot(out, job.header, *job.written, 0, audioEnd, ends,
                                          GetRenderSummary().bitRateVaries, musicCrc)) {
            return false;
        }
        saveReport.infoFrameRewritten = true;
        auto frame = std::make_shared<zstreamfile::HeaderFrame>();
        frame->bytes = job.header.frame;
        frame->tag = zbitstream::FindInfoTag(frame->bytes.data(), frame->bytes.size());
        frame->position = job.header.offset * 8;
        job.written->SetHeaderFrame(std::move(frame));
    }
    if (!job.tagEdit.chapters.empty() && !RewriteChapterOffsets(out, job, audioEnd)) {
        return false;
    }
    zstreamfile::TagRanges written;
    written.frontBytes = job.writtenFront;
    written.backStart = audioEnd;
    written.backBytes = tags.backBytes;
    job.written->SetTagRanges(written);
    // The replacement flushes the file to the disk before it renames it.
    return tags.backBytes == 0 ||
           zstreamfile::CopyFileBytes(*job.tagFile, tags.backStart, tags.backBytes, out);
}

StreamPlaces CZorvelMP3Doc::PlacesBeforeSave() const {
    StreamPlaces places;
    places.count = GetFrameCount();
    places.timeMs = [this](std::uint32_t i) { return GetTimeAt(i); };
    places.byteAt = [](std::uint32_t) { return kNoChapterOffset; };
    return places;
}

bool CZorvelMP3Doc::PlanTagEdit(SaveJob& job) const {
    job.frontTags.resize(static_cast<size_t>(job.tags.frontBytes));
    if (!job.frontTags.empty() && job.tagFile->ReadAt(0, job.frontTags.data(), job.frontTags.size()) !=
                                      static_cast<std::int64_t>(job.frontTags.size())) {
        return false;
    }
    job.firstTagBytes = std::min<std::uint64_t>(
        zbitstream::Id3v2TagSize(job.frontTags.data(), job.frontTags.size()), job.frontTags.size());
    const std::span<const std::uint8_t> firstTag(job.frontTags.data(),
                                                 static_cast<size_t>(job.firstTagBytes));
    // A table of contents lists at most 255 chapters.
    constexpr size_t kMaxChapters = 255;
    if (!CanEditTag(firstTag)) {
        return true;
    }
    job.tagEdit.texts = saveTagTexts;
    job.tagEdit.chapters = ChaptersFromMarkers(markerList, PlacesBeforeSave());
    if (job.tagEdit.chapters.size() > kMaxChapters) {
        job.tagEdit.chapters.clear();
    }
    // Without markers a tag is copied byte for byte, unless it still holds chapters to drop.
    job.editTag = !job.tagEdit.chapters.empty() || !job.tagEdit.texts.empty() || HasChapterFrames(firstTag);
    if (job.editTag) {
        std::optional<std::vector<std::uint8_t>> edited = EditTag(firstTag, job.tagEdit);
        if (!edited) {
            job.editTag = false;
            job.tagEdit = {};
            return true;
        }
        job.editedTag = std::move(*edited);
    }
    return true;
}

bool CZorvelMP3Doc::RewriteChapterOffsets(File& out, SaveJob& job, std::uint64_t audioEnd) {
    const CAudioSource* written = job.written;
    // Each written record is the list position of the same index; when the renderer left frames out
    // the mapping is lost and the chapters keep their times alone.
    if (written->GetCount() != GetFrameCount()) {
        return true;
    }
    StreamPlaces places = PlacesBeforeSave();
    places.byteAt = [&](std::uint32_t i) -> std::uint32_t {
        const std::uint64_t byte = i < written->GetCount() ? written->GetPosition(i) / 8 : audioEnd;
        return byte < kNoChapterOffset ? static_cast<std::uint32_t>(byte) : kNoChapterOffset;
    };
    TagEdit edit = job.tagEdit;
    edit.chapters = ChaptersFromMarkers(markerList, places);
    const std::span<const std::uint8_t> firstTag(job.frontTags.data(),
                                                 static_cast<size_t>(job.firstTagBytes));
    const std::optional<std::vector<std::uint8_t>> tag = EditTag(firstTag, edit);
    // The offsets are fixed-width fields: the tag keeps its size.
    if (!tag || tag->size() != job.editedTag.size()) {
        return false;
    }
    const std::uint64_t end = out.Tell();
    return out.Seek(0) && out.Write(tag->data(), tag->size()) && out.Seek(end);
}

void CZorvelMP3Doc::AdoptSavedSource(zstreamfile::OwnedSource& records, const std::string& path) {
    CAudioSource* written = records.Get();
    written->SetFileName(path);
    // Rebuilt in place, each entry taking over the reference the renderer's AddLevel took for its
    // record: the old entries go one by one as the new ones arrive, so that the list is never held
    // twice.
    const std::uint32_t count = written->GetCount();
    const std::uint32_t kept = std::min(count, GetFrameCount());
    for (std::uint32_t i = 0; i < kept; ++i) {
        *Entry(i) = FrameEntry(records.HandOn(), i, written->GetLevel(i));
    }
    frameList.Truncate(kept);
    std::uint32_t adopted = kept;
    while (adopted < count &&
           frameList.Append(FrameEntry(records.HandOn(), adopted, written->GetLevel(adopted)))) {
        ++adopted;
    }
    if (adopted < count) {
        // The history's positions count the frames as they were before the save.
        FreeUndoList();
    }
    // The saved file holds the document's tags and header frame now.
    docTags = written->GetTags();
    docHeader = written->ShareHeaderFrame();
    // The history and the clip block stay: their entries hold the old sources, which keep their
    // files open, so they read the frames they always did even where the save replaced the name.
    RebuildSegments();
    saveReport.frames = GetFrameCount();
    saveReport.durationMs = GetTimeAt(GetFrameCount());
    saveReport.mutedFrames = GetRenderSummary().mutedFrames;
    saveReport.grownFrames = GetRenderSummary().grownFrames;
    SetModifiedFlag(false);
    MarkClean();
    pathName = path;
    SetTitle(path);
    SetPathName(path);
    UpdateAllViews();
}

SaveResult CZorvelMP3Doc::OnFileSaveAs(const SaveDialog& choose, const SaveOptions& options) {
    std::string initialName = GetPathName();
    for (;;) {
        const std::string folder = zplatform::CurrentSettings().GetString(zplatform::kSettingsSection,
                                                                          zplatform::kDefaultDirValue, "");
        const std::optional<std::string> chosen = choose(initialName, folder);
        if (!chosen) {
            return SaveResult{SaveStatus::Cancelled, {}};
        }
        std::error_code error;
        const bool exists = std::filesystem::exists(*chosen, error);
        if (error) {
            continue;
        }
        if (exists &&
            zplatform::CurrentUiServices().ShowMessage(*chosen + kAlreadyExists, zplatform::kProgramName,
                                                       MessageButtons::OkCancel) == MessageAnswer::Cancel) {
            initialName = *chosen;
            continue;
        }
        return OnSaveDocument(*chosen, options);
    }
}

}  // namespace zdocument
