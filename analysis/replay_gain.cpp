/*
 * Writes ReplayGain values into an MP3's ID3v2 tag and reads such text frames back.
 * WriteReplayGain copies the file, edits the copy through SetUserText, and renames it over the
 * original, so the original is untouched until the last step. ReplayGainText and ReplayPeakText
 * format the numbers. WriteReplayGain reports errors as text, an empty string meaning success.
 */
#include "analysis/replay_gain.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zanalysis {

namespace {

void SetUserText(TagLib::ID3v2::Tag& tag, const std::string& description, const std::string& value) {
    // Any frame already there with this description, whatever its case, is replaced.
    TagLib::ID3v2::UserTextIdentificationFrame* old = nullptr;
    while ((old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description)) != nullptr) {
        tag.removeFrame(old);
    }
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    frame->setDescription(TagLib::String(description, TagLib::String::UTF8));
    frame->setText(TagLib::String(value, TagLib::String::UTF8));
    // The tag owns the frame from here on and deletes it, so it must not be freed here.
    tag.addFrame(frame);
}

}  // namespace

std::string ReplayGainText(const Loudness& loudness) {
    char text[32];
    // The gain is what brings the audio to the reference: -14.79 LUFS gives -18 + 14.79, written
    // as "-3.21 dB".
    std::snprintf(text, sizeof text, "%.2f dB", kReplayGainReferenceLufs - loudness.integratedLufs);
    return text;
}

std::string ReplayPeakText(const Loudness& loudness) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", loudness.truePeak);
    return text;
}

std::string WriteReplayGain(const std::string& path, const Loudness& track,
                            const std::optional<Loudness>& album) {
    if (!track.valid || (album && !album->valid)) {
        return "no loudness to write: the audio is silent";
    }
    const std::filesystem::path target(path);
    // In the same directory, so the rename stays within one file system; a leftover copy is
    // overwritten.
    const std::filesystem::path temporary = target.string() + ".TMP";
    std::error_code error;
    std::filesystem::copy_file(target, temporary, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        return error.message();
    }
    bool saved = false;
    {
        TagLib::MPEG::File file(temporary.c_str(), false);
        if (file.isValid()) {
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            SetUserText(*tag, "REPLAYGAIN_TRACK_GAIN", ReplayGainText(track));
            SetUserText(*tag, "REPLAYGAIN_TRACK_PEAK", ReplayPeakText(track));
            if (album) {
                SetUserText(*tag, "REPLAYGAIN_ALBUM_GAIN", ReplayGainText(*album));
                SetUserText(*tag, "REPLAYGAIN_ALBUM_PEAK", ReplayPeakText(*album));
            }
            // StripNone keeps other tags in the file, such as ID3v1 or APE, and the end of this
            // block closes the file before it is renamed or removed.
            saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
        }
    }
    if (!saved) {
        std::filesystem::remove(temporary, error);
        return "the tag could not be written";
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // Copied out first, as remove overwrites error.
        const std::string reason = error.message();
        std::filesystem::remove(temporary, error);
        return reason;
    }
    return "";
}

std::optional<std::string> ReadUserText(const std::string& path, const std::string& description) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasID3v2Tag()) {
        return std::nullopt;
    }
    auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(file.ID3v2Tag(), description);
    // TagLib lists the description as field 0 and the value as field 1.
    if (frame == nullptr || frame->fieldList().size() < 2) {
        return std::nullopt;
    }
    return frame->fieldList()[1].to8Bit(true);
}

}  // namespace zanalysis
