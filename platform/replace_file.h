#pragma once
// Writing a file's new content beside it and putting it in place in one rename, so that the file
// is at every moment either wholly the old or wholly the new one, and nothing else on disk is
// touched: the new content goes into a file of a fresh name that this call creates itself (never an
// existing file, never through a link), a failure removes only that file, and SIGINT or SIGTERM
// while it exists removes it before the process ends.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file.h"

namespace zplatform {

// What a save is about to replace.
struct ReplaceTarget {
    std::filesystem::path path;  // the name given
    // The file that is replaced: `path` with its symbolic links followed, so that a link is left as
    // it is and the file it points to gets the new content.
    std::filesystem::path resolved;
    int error = 0;  // errno when the links cannot be followed (a loop, a folder that is missing)
    bool exists = false;
    bool isRegular = false;
    // The file has other names that a rename leaves with the old content.
    bool hardLinked = false;
    // The process may not write the file itself (its folder permits the rename all the same).
    bool writeProtected = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

ReplaceTarget InspectTarget(const std::filesystem::path& path);

class ReplacementFile {
  public:
    ReplacementFile() = default;
    // Removes the new file when neither Commit nor Abort has run.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file beside `target.resolved`, open for reading and writing, with the
    // permission bits (and, where the process may set them, the owner and group) of an existing
    // target. False, with Error() set and nothing left on disk, when it cannot be made.
    bool Create(const ReplaceTarget& target);
    File& Output() { return output_; }
    // Takes blocks for about `bytes` bytes of the new file at once. A hint: the file system then
    // need not reserve them block by block as the writes come, nor, when the file is renamed over
    // an existing one, start writing all of it to the disk inside the rename. Commit gives back
    // the blocks past what was written; the file's size is what was written either way.
    void Reserve(std::uint64_t bytes);
    // Flushes the new file, renames it over the target and flushes the folder, so that a replace
    // reported as done survives a power cut; without `flushToDisk` only renames. The output stays
    // open for reading. False, with the new file removed and the target as it was, when a step fails.
    bool Commit(bool flushToDisk = true);
    // Removes the new file.
    void Abort();
    int Error() const { return error_; }
    const std::filesystem::path& TempPath() const { return tempPath_; }

  private:
    File output_;
    std::filesystem::path tempPath_;
    std::filesystem::path target_;
    bool pending_ = false;
    bool reserved_ = false;
    int slot_ = -1;  // in the signal handler's list of files to remove
    int error_ = 0;
};

// The name the next new file gets in `folder`: short and fixed in length whatever the target's name.
std::string FreshTempName();

}  // namespace zplatform
