#pragma once
// The editor is a module the program loads once it has started the scan of the file named first
// on its command line: loading Qt and the libraries under it takes longer than many a scan, and
// the two then overlap instead of following each other. The program itself links only the engine,
// which it shares with the module. The module is found beside the program (in the build tree) or
// where it is installed, relative to the program.

namespace zapp {

class EarlyScan;

// The module's one entry point: the editor's main() on the program's command line; `scan` (may be
// null) is the scan the program started of the file named first.
using RunEditorFn = int (*)(int& argc, char** argv, EarlyScan* scan);
inline constexpr char kRunEditorSymbol[] = "zorvel_mp3_run_editor";

}  // namespace zapp
