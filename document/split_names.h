#pragma once
// Names of the files a split writes, from a pattern: %n the track number, zero-padded to the
// digits the last one needs (at least 2), %t its title ("Track " and the number when none is
// known), %a the artist, %b the album, %% a '%'. A '/' in a value becomes '_', so that a title
// names no folder.

#include <cstdint>
#include <string>
#include <vector>

namespace zdocument {

struct PartName {
    std::uint32_t number = 1;  // from 1
    std::uint32_t count = 1;
    std::string title;
    std::string artist;
    std::string album;
};

std::string PartPath(const std::string& pattern, const PartName& part);
std::vector<std::string> PartPaths(const std::string& pattern, const std::vector<PartName>& parts);

// Why the parts cannot be written as named: one is the input, or two are the same file. Empty
// when they can.
std::string PartPathClash(const std::vector<std::string>& paths, const std::string& input);

}  // namespace zdocument
