#pragma once
// The operations of zmp3 edit for other verbs that edit a document before using it (zmp3 play
// plays an edited stream without saving it). Defined beside zmp3 edit; messages go to stderr.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "document/zorvel_mp3_doc.h"
#include "platform/ui_services.h"

namespace zmp3 {

// The user-interface services while a verb runs: questions the verb does not answer itself are
// answered from --yes (and ConfirmReplace from --force), messages go to stderr on one line.
// Installed for its lifetime.
class CliUi final : public zplatform::UiServices {
  public:
    CliUi(std::string_view verb, bool yes);
    ~CliUi() override;
    CliUi(const CliUi&) = delete;
    CliUi& operator=(const CliUi&) = delete;
    zplatform::MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                         zplatform::MessageButtons buttons) override;
    // Answered from --force.
    zplatform::MessageAnswer ConfirmReplace(const std::string& text, const std::string& caption) override;

    bool force = false;
    // Messages given (not questions): the engine gives them only for failures. Counted on any
    // thread, the playback thread's included.
    std::atomic<int> told{0};

  private:
    std::string verb_;
    bool yes_;
    CliUi* previous_ = nullptr;
};

// The operations as options of the command-line parser, to be given in order.
std::span<const OptionSpec> EditOperationSpecs();
// Opens and scans `path` as zmp3 edit does; false after a message naming `verb`.
bool OpenEditDocument(std::string_view verb, zdocument::CZorvelMP3Doc& doc, const std::string& path);
// Applies one operation (e.g. "--erase", "100-199"); gives 0, or the exit code after a message
// naming `verb`.
int ApplyEditOperation(std::string_view verb, zdocument::CZorvelMP3Doc& doc, std::string_view op,
                       std::string_view value);
// Saves the edited `doc` (opened from `in`) to `out`, the questions answered from --yes (save
// without the markers) and --force (replace a write-protected or hard-linked file); gives the exit
// code, after a message naming `verb` for a save that did not save.
int SaveEdited(std::string_view verb, zdocument::CZorvelMP3Doc& doc, const std::string& in,
               const OutputTarget& out, bool yes, bool force);
// A range A-B of frame positions or times, both ends in the document; false otherwise.
bool ParseEditRange(const zdocument::CZorvelMP3Doc& doc, std::string_view text, std::uint32_t& first,
                    std::uint32_t& last);

}  // namespace zmp3
