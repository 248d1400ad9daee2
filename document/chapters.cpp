/*
 * Converts between a document's marker list and the chapter frames of an ID3v2 tag, and reads or
 * rewrites such a tag held in memory. ChaptersFromMarkers writes the kind of each marker into the
 * chapter's id, and MarkersFromChapters reads the kind back from it, so both depend on the same id
 * prefixes. Functions given tag bytes wrap them in TagBytes, which lets TagLib parse them without
 * a file on disk. EditTag takes a tag only if CanEditTag accepts it and returns new bytes, leaving
 * its input as it was.
 */
#include "document/chapters.h"

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bitstream/tags.h"

namespace zdocument {

namespace {

// Prefixes of chapter ids, followed by a running number when written. They are stored in files and
// decide the marker type on reading, so changing one makes chapters in existing files come back as
// another type. An id with no cue prefix is read as a plain marker.
constexpr const char* kPlainId = "chp";
constexpr const char* kCuePairId = "cue";
constexpr const char* kCueInId = "cuein";
constexpr const char* kCueOutId = "cueout";
constexpr const char* kTocId = "toc";

// A tag TagLib reads from memory: the bytes stand in for a file that holds the tag alone.
class TagBytes {
  public:
    explicit TagBytes(std::span<const std::uint8_t> tag)
        : bytes_(reinterpret_cast<const char*>(tag.data()), static_cast<unsigned>(tag.size())),
          stream_(bytes_),
          file_(&stream_, TagLib::ID3v2::FrameFactory::instance(), false) {}
    // The tag belongs to file_, so the pointer and all frames reached through it are valid only
    // while this object lives.
    TagLib::ID3v2::Tag* Tag(bool create) { return file_.isValid() ? file_.ID3v2Tag(create) : nullptr; }

  private:
    // The order of these members matters: stream_ is built from bytes_, and file_ keeps a pointer
    // to stream_, so each must be constructed before and destroyed after the one that uses it.
    TagLib::ByteVector bytes_;
    TagLib::ByteVectorStream stream_;
    TagLib::MPEG::File file_;
};

std::string Utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

bool StartsWith(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

// Returns a new frame that the caller must hand to a tag or a chapter frame, which then owns and
// deletes it.
TagLib::ID3v2::TextIdentificationFrame* TextFrame(const char* id, const std::string& text, int version) {
    const TagLib::String value(text, TagLib::String::UTF8);
    // ID3v2.3 knows no UTF-8.
    TagLib::String::Type encoding = TagLib::String::UTF8;
    if (version < 4) {
        // Latin-1 is used when it can hold every character of the text, and UTF-16 otherwise.
        encoding = value.isLatin1() ? TagLib::String::Latin1 : TagLib::String::UTF16;
    }
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id), encoding);
    frame->setText(value);
    return frame;
}

// A marker without a name gets a default one by its type; a plain marker with number 3 becomes
// "Marker 3".
MarkerRecord Record(std::int32_t position, MarkerType type, std::int32_t number, const std::string& name) {
    MarkerRecord record;
    record.position = position;
    record.type = type;
    record.number = number;
    if (!name.empty()) {
        record.SetName(name);
    } else if (type == MarkerType::Begin) {
        record.SetName("***Mark Begin***");
    } else if (type == MarkerType::End) {
        record.SetName("***Mark End***");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "Marker %i", static_cast<int>(number));
        record.SetName(text);
    }
    return record;
}

}  // namespace

std::vector<Chapter> ChaptersFromMarkers(const MarkerList& markers, const StreamPlaces& places) {
    std::vector<MarkerRecord> sorted(markers.begin(), markers.end());
    // Markers outside the stream are dropped. A position equal to places.count is outside too, as
    // there is no frame for a chapter to start on.
    std::erase_if(sorted, [&](const MarkerRecord& m) {
        return m.position < 0 || static_cast<std::uint32_t>(m.position) >= places.count;
    });
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MarkerRecord& a, const MarkerRecord& b) { return a.position < b.position; });
    // These lists point into sorted, which must not be changed from here on. Each keeps the order
    // by position that the pairing below relies on.
    std::vector<const MarkerRecord*> plain;
    std::vector<const MarkerRecord*> begins;
    std::vector<const MarkerRecord*> ends;
    for (const MarkerRecord& m : sorted) {
        (m.type == MarkerType::Begin ? begins : m.type == MarkerType::End ? ends : plain).push_back(&m);
    }
    // Start and end are frame indexes, the end exclusive. It can equal places.count, so timeMs and
    // byteAt must accept that value as the end of the stream.
    auto make = [&](std::string id, std::uint32_t start, std::uint32_t end, const MarkerRecord& named) {
        Chapter c;
        c.id = std::move(id);
        c.startMs = places.timeMs(start);
        c.endMs = places.timeMs(end);
        c.startByte = places.byteAt(start);
        c.endByte = places.byteAt(end);
        c.title = named.Name();
        return c;
    };
    std::vector<Chapter> out;
    // A plain marker's chapter runs to the next plain marker, the last one to the end.
    for (size_t i = 0; i < plain.size(); ++i) {
        const std::uint32_t end =
            i + 1 < plain.size() ? static_cast<std::uint32_t>(plain[i + 1]->position) : places.count;
        out.push_back(make(kPlainId + std::to_string(i), static_cast<std::uint32_t>(plain[i]->position), end,
                           *plain[i]));
    }
    // Begin and end marks pair up in order; one without its partner is a chapter of its own.
    size_t b = 0;
    size_t e = 0;
    unsigned pairs = 0;
    unsigned singles = 0;
    while (b < begins.size() || e < ends.size()) {
        // With begins at 10 and 20 and an end at 30, the marks at 10 and 30 pair up and the one at
        // 20 is left alone. An end on the same frame as its begin still pairs. The end mark's name
        // is kept as the subtitle, from which MarkersFromChapters restores it.
        if (b < begins.size() && e < ends.size() && ends[e]->position >= begins[b]->position) {
            Chapter c =
                make(kCuePairId + std::to_string(pairs++), static_cast<std::uint32_t>(begins[b]->position),
                     static_cast<std::uint32_t>(ends[e]->position), *begins[b]);
            c.subtitle = ends[e]->Name();
            out.push_back(std::move(c));
            ++b;
            ++e;
        } else if (e < ends.size() && (b >= begins.size() || ends[e]->position < begins[b]->position)) {
            // This end mark lies before the next begin, or no begin is left, so it becomes a
            // chapter of no length at its own position.
            const auto at = static_cast<std::uint32_t>(ends[e]->position);
            out.push_back(make(kCueOutId + std::to_string(singles++), at, at, *ends[e]));
            ++e;
        } else {
            // Reached only when the end marks are used up: while both lists have entries, one of
            // the two branches above applies. The chapter runs to the end of the stream.
            out.push_back(make(kCueInId + std::to_string(singles++),
                               static_cast<std::uint32_t>(begins[b]->position), places.count, *begins[b]));
            ++b;
        }
    }
    // The plain and cue chapters were added as separate groups and are merged by time here. Being
    // stable, the sort leaves a plain chapter ahead of a cue chapter that starts at the same
    // millisecond.
    std::stable_sort(out.begin(), out.end(),
                     [](const Chapter& x, const Chapter& y) { return x.startMs < y.startMs; });
    return out;
}

MarkerList MarkersFromChapters(
    const std::vector<Chapter>& chapters,
    const std::function<std::optional<std::uint32_t>(std::uint32_t, std::uint32_t)>& frameAt) {
    MarkerList out;
    auto add = [&](std::optional<std::uint32_t> at, MarkerType type, const std::string& name) {
        // A place that frameAt can't resolve yields no marker, so a pair may come back with one
        // mark only. Numbers are taken from the list's size, so they run from 0 without gaps
        // across all types.
        if (at) {
            out.push_back(
                Record(static_cast<std::int32_t>(*at), type, static_cast<std::int32_t>(out.size()), name));
        }
    };
    for (const Chapter& c : chapters) {
        const auto start = frameAt(c.startMs, c.startByte);
        // "cue" is also the start of "cuein" and "cueout", so the longer prefixes have to be
        // tested first; otherwise a single mark would be read as a pair.
        if (StartsWith(c.id, kCueOutId)) {
            add(start, MarkerType::End, c.title);
        } else if (StartsWith(c.id, kCueInId)) {
            add(start, MarkerType::Begin, c.title);
        } else if (StartsWith(c.id, kCuePairId)) {
            add(start, MarkerType::Begin, c.title);
            add(frameAt(c.endMs, c.endByte), MarkerType::End, c.subtitle);
        } else {
            add(start, MarkerType::Plain, c.title);
        }
    }
    return out;
}

std::vector<Chapter> ReadChapters(std::span<const std::uint8_t> tag) {
    std::vector<Chapter> out;
    if (zbitstream::Id3v2TagSize(tag.data(), tag.size()) == 0) {
        return out;
    }
    TagBytes bytes(tag);
    TagLib::ID3v2::Tag* id3 = bytes.Tag(false);
    if (id3 == nullptr) {
        return out;
    }
    for (TagLib::ID3v2::Frame* frame : id3->frameList("CHAP")) {
        // A frame with the id CHAP need not have been parsed into a ChapterFrame, so the cast can
        // fail and such a frame is skipped.
        const auto* chap = dynamic_cast<TagLib::ID3v2::ChapterFrame*>(frame);
        if (chap == nullptr) {
            continue;
        }
        Chapter c;
        c.id = std::string(chap->elementID().data(), chap->elementID().size());
        // Cuts the id at its first zero byte, as the stored form may include a terminator. Without
        // one, find gives npos and the id stays whole.
        c.id = c.id.substr(0, c.id.find('\0'));
        c.startMs = chap->startTime();
        c.endMs = chap->endTime();
        c.startByte = chap->startOffset();
        c.endByte = chap->endOffset();
        if (const auto& titles = chap->embeddedFrameList("TIT2"); !titles.isEmpty()) {
            c.title = Utf8(titles.front()->toString());
        }
        if (const auto& subtitles = chap->embeddedFrameList("TIT3"); !subtitles.isEmpty()) {
            c.subtitle = Utf8(subtitles.front()->toString());
        }
        out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Chapter& x, const Chapter& y) { return x.startMs < y.startMs; });
    return out;
}

// Gives the text of the first frame with this id. An empty result can mean no tag, no such frame
// or a frame with empty text.
std::string TagText(std::span<const std::uint8_t> tag, const char* id) {
    if (zbitstream::Id3v2TagSize(tag.data(), tag.size()) == 0) {
        return {};
    }
    TagBytes bytes(tag);
    TagLib::ID3v2::Tag* id3 = bytes.Tag(false);
    if (id3 == nullptr) {
        return {};
    }
    const TagLib::ID3v2::FrameList& frames = id3->frameList(TagLib::ByteVector(id));
    return frames.isEmpty() ? std::string() : Utf8(frames.front()->toString());
}

// A table of contents without any chapter counts as well, which matches EditTag, where both kinds
// are removed.
bool HasChapterFrames(std::span<const std::uint8_t> tag) {
    if (zbitstream::Id3v2TagSize(tag.data(), tag.size()) == 0) {
        return false;
    }
    TagBytes bytes(tag);
    TagLib::ID3v2::Tag* id3 = bytes.Tag(false);
    return id3 != nullptr && (!id3->frameList("CHAP").isEmpty() || !id3->frameList("CTOC").isEmpty());
}

// No tag at all is editable, since EditTag then starts a new one.
bool CanEditTag(std::span<const std::uint8_t> tag) {
    if (tag.empty()) {
        return true;
    }
    const std::uint64_t size = zbitstream::Id3v2TagSize(tag.data(), tag.size());
    // The tag must lie wholly within the bytes given, and its major version, the byte after "ID3",
    // must be 3 or 4, the two that EditTag can write. The size is tested first, so that byte is
    // read only once a tag has been recognised.
    if (size == 0 || size > tag.size() || (tag[3] != 3 && tag[3] != 4)) {
        return false;
    }
    TagBytes bytes(tag.first(static_cast<size_t>(size)));
    return bytes.Tag(false) != nullptr;
}

std::optional<std::vector<std::uint8_t>> EditTag(std::span<const std::uint8_t> tag, const TagEdit& edit) {
    if (!CanEditTag(tag)) {
        return std::nullopt;
    }
    // An existing tag keeps its version and a new one is written as ID3v2.4. The same number picks
    // the text encodings and the final rendering, which have to agree.
    const int version = tag.empty() ? 4 : tag[3];
    TagBytes bytes(tag);
    TagLib::ID3v2::Tag* id3 = bytes.Tag(true);
    if (id3 == nullptr) {
        return std::nullopt;
    }
    // Old chapters go in every case, so an edit with an empty chapter list removes them from the
    // tag.
    id3->removeFrames("CHAP");
    id3->removeFrames("CTOC");
    for (const auto& [id, text] : edit.texts) {
        // addFrame adds beside existing frames of the same id, so the old ones are removed first.
        // An empty text therefore deletes the frame.
        id3->removeFrames(TagLib::ByteVector(id.c_str()));
        if (!text.empty()) {
            id3->addFrame(TextFrame(id.c_str(), text, version));
        }
    }
    if (!edit.chapters.empty()) {
        auto* toc = new TagLib::ID3v2::TableOfContentsFrame(TagLib::ByteVector(kTocId));
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        for (const Chapter& c : edit.chapters) {
            const TagLib::ByteVector id(c.id.c_str());
            auto* chap = new TagLib::ID3v2::ChapterFrame(id, c.startMs, c.endMs, c.startByte, c.endByte);
            if (!c.title.empty()) {
                chap->addEmbeddedFrame(TextFrame("TIT2", c.title, version));
            }
            if (!c.subtitle.empty()) {
                chap->addEmbeddedFrame(TextFrame("TIT3", c.subtitle, version));
            }
            id3->addFrame(chap);
            // The table lists chapters by element id, so it must be given the same id as the
            // chapter frame. Both frames pass into the ownership of id3 through addFrame.
            toc->addChildElement(id);
        }
        id3->addFrame(toc);
    }
    const TagLib::ByteVector rendered = id3->render(version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    return std::vector<std::uint8_t>(rendered.begin(), rendered.end());
}

}  // namespace zdocument
