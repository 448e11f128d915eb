#pragma once

// The bash completion script of a program, written from its options' table.

#include "command_line.h"

#include <string>
#include <vector>

namespace veltra::cli {

/// An option, or the arguments that are no options, as the completion sees it.
struct CompletedOption {
    std::vector<std::string> names; ///< "--chart"; none for the arguments
    bool takesValue = false;
    Completion completion; ///< what the value, or the argument, may be
};

/// The script for @p program: a function that offers the options after "-",
/// the words, files or folders of an option's value after the option (also as
/// "--option=value"), and the arguments' elsewhere; and the "complete" line
/// that hands @p program to it.
std::string bashCompletionScript(const std::string& program, const std::vector<CompletedOption>& options);

} // namespace veltra::cli
