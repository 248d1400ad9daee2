/*
 * Expands a file name pattern into one path for each part and checks the finished paths for
 * collisions. The check compares resolved paths, not their spelling, so two ways of writing one
 * location count as the same file. It reports the first clash it meets, numbering parts from 1.
 */
#include "document/split_names.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

namespace zdocument {

namespace {

// A zero byte is replaced too, since it would end the path early in a system call.
std::string Safe(std::string value) {
    std::replace(value.begin(), value.end(), '/', '_');
    std::replace(value.begin(), value.end(), '\0', '_');
    return value;
}

// The same file whether or not it exists yet: links and "." and ".." resolved as far as they go.
std::filesystem::path Resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        resolved = std::filesystem::absolute(path, error).lexically_normal();
    }
    return resolved;
}

}  // namespace

std::string PartPath(const std::string& pattern, const PartName& part) {
    // The width comes from the count, so names sort in track order: of 120 parts the seventh is
    // 007, of 9 parts it is 07.
    const size_t width = std::max<size_t>(2, std::to_string(part.count).size());
    std::string number = std::to_string(part.number);
    number.insert(0, width > number.size() ? width - number.size() : 0, '0');
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that ends the pattern has no letter to act on and is copied as it is.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            case 'n':
                out += number;
                break;
            case 't':
                out += Safe(part.title.empty() ? "Track " + number : part.title);
                break;
            case 'a':
                out += Safe(part.artist);
                break;
            case 'b':
                out += Safe(part.album);
                break;
            case '%':
                out += '%';
                break;
            default:
                // An unknown letter keeps its '%': %x stays %x.
                out += '%';
                out += pattern[i];
        }
    }
    return out;
}

std::vector<std::string> PartPaths(const std::string& pattern, const std::vector<PartName>& parts) {
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (const PartName& part : parts) {
        out.push_back(PartPath(pattern, part));
    }
    return out;
}

std::string PartPathClash(const std::vector<std::string>& paths, const std::string& input) {
    const std::filesystem::path source = Resolved(input);
    std::map<std::filesystem::path, size_t> seen;
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::filesystem::path target = Resolved(paths[k]);
        std::error_code error;
        // Equivalence also catches a hard link to the input, whose resolved path differs. On an
        // error, as with a target that does not exist yet, it yields false.
        if (target == source || std::filesystem::equivalent(target, input, error)) {
            return "part " + std::to_string(k + 1) + " would overwrite the input " + input;
        }
        // A failed emplace leaves the earlier entry in place, so its value is the first part that
        // took this path.
        const auto [at, fresh] = seen.emplace(target, k);
        if (!fresh) {
            return "parts " + std::to_string(at->second + 1) + " and " + std::to_string(k + 1) +
                   " would both be written to " + paths[k];
        }
    }
    return {};
}

}  // namespace zdocument
