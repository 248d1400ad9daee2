/*
 * Opens an MP3 document, turns its markers into a cue sheet and writes that as text to a file or
 * standard output. The sheet is built completely in memory before the output is opened, so a
 * document that cannot be read or has no usable markers leaves an existing sheet untouched. Bad
 * operands end with the usage code, failures of the work with kExitFailed.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/edit_operations.h"
#include "cli/options.h"
#include "cli/verbs.h"
#include "document/cue_sheet.h"
#include "document/zorvel_mp3_doc.h"

namespace zmp3 {

namespace {

constexpr std::string_view kVerb = "cue";

constexpr const char* kUsage =
    "usage: zmp3 cue [OPTION]... IN\n"
    "Writes the markers of IN (its chapters or container marks) as a cue sheet: one track per\n"
    "marker, titled by its name, starting at the time its frame plays (begin and end marks are no\n"
    "tracks). PERFORMER and TITLE come from IN's tag. 'zmp3 edit --cue-import' reads one back.\n"
    "\n"
    "  -o, --output CUE    the sheet to write ('-' for standard output); IN with the extension .cue\n"
    "                      when not given\n";

constexpr OptionSpec kSpecs[] = {{"output", 'o', true}};

}  // namespace

int RunCue(Args args) {
    CommandLine line;
    if (const auto done = ParseCommandLine(kVerb, kUsage, kSpecs, args, line)) {
        return *done;
    }
    if (line.operands.size() != 1) {
        return UsageError(kVerb, line.operands.empty() ? "no input file IN"
                                                       : "unexpected operand '" + line.operands[1] + "'");
    }
    const std::string in = line.operands[0];
    // Without -o, songs/a.mp3 gives songs/a.cue.
    const std::string outName =
        line.Last("output").value_or(std::filesystem::path(in).replace_extension(".cue").string());
    // The names are compared as written. This also catches an IN that already ends in .cue when -o
    // is missing, as the default name is then IN itself.
    if (outName == in) {
        return UsageError(kVerb, "the cue sheet would overwrite IN");
    }
    // Installed before the document is opened, so that its messages go to stderr; the false
    // answers OK/Cancel questions with Cancel.
    CliUi ui(kVerb, false);
    zdocument::CZorvelMP3Doc doc;
    if (!OpenEditDocument(kVerb, doc, in)) {
        return kExitFailed;
    }
    // TALB and TPE1 are the ID3v2 frames for the album and the lead performer. The callback
    // supplies the time at which a marker's frame starts.
    const zdocument::CueSheet sheet = zdocument::CueSheetFromMarkers(
        doc.GetMarkers(), [&doc](std::uint32_t i) { return doc.GetTimeAt(i); },
        std::filesystem::path(in).filename().string(), doc.GetTagText("TALB"), doc.GetTagText("TPE1"));
    if (sheet.tracks.empty()) {
        ReportFile(kVerb, in, "has no markers to write as tracks");
        return kExitFailed;
    }
    const std::string text = zdocument::FormatCueSheet(sheet);
    if (outName == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    std::FILE* out = std::fopen(outName.c_str(), "wb");
    const bool ok = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose writes out what is still buffered, so it can fail although fwrite took every byte. It
    // runs after a failed fwrite too, so the file is closed either way.
    if (out != nullptr && std::fclose(out) != 0) {
        ReportFile(kVerb, outName, std::strerror(errno));
        return kExitFailed;
    }
    if (!ok) {
        ReportFile(kVerb, outName, std::strerror(errno));
        return kExitFailed;
    }
    std::printf("%s: %zu tracks\n", outName.c_str(), sheet.tracks.size());
    return kExitOk;
}

}  // namespace zmp3
