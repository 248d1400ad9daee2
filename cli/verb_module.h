#pragma once
// The verbs that read the editor's settings, tags or loudness are built into a module of their
// own, which zmp3 loads only to run one of them: QtCore, TagLib and libebur128 (and what they pull
// in) then cost a scan or a frame listing nothing at its start. The module is found beside the
// program (in the build tree) or where it is installed, relative to the program.

#include <cstddef>
#include <string_view>

namespace zmp3 {

// The module's one entry point: runs verb `name` with the arguments after its name, under the
// settings every verb of the module sees, and gives its exit code; kExitUsage for a verb the
// module does not hold.
using RunModuleVerbFn = int (*)(std::string_view name, const std::string_view* args, std::size_t count);
inline constexpr char kRunModuleVerbSymbol[] = "zmp3_run_module_verb";

}  // namespace zmp3
