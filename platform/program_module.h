#pragma once
// Modules of the program's own (zmp3's heavy verbs, the editor's Qt part), loaded only when they
// are needed: beside the program in the build tree, else where they are installed relative to it.

#include <string>

namespace zplatform {

// The address of `symbol` in the module named `fileName`, found beside the running program or in
// the folder `fromProgram` (relative to the program's folder), opened with the dlopen `flags`.
// Null when it is in neither place or cannot be loaded; `failure` then tells why when a candidate
// was found (empty when there was none).
void* LoadProgramModule(const char* fileName, const char* fromProgram, const char* symbol, int flags,
                        std::string& failure);

}  // namespace zplatform
