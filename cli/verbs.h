#pragma once
// The verbs of the zmp3 command-line front end. Each takes the arguments after its own name
// and returns the process exit code (the table is in cli/options.h).

#include <span>
#include <string_view>

namespace zmp3 {

using Args = std::span<const std::string_view>;

struct Verb {
    std::string_view name;
    std::string_view summary;
    int (*run)(Args args);
};

// Defined in main.cpp: every verb, in the order --help lists them.
std::span<const Verb> AllVerbs();

}  // namespace zmp3
