#pragma once

// What the concerns of the exporter's arguments share (the files, the live
// pass, the limits, the chart, the sharing): how an option of a path or a text
// is declared, and whether an option was given.

#include "cli/command_line.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace veltra::exporter {

/// An option whose value names a file: never the empty text.
void pathOption(cli::CommandLine& commandLine, const char* name, std::string& target, const char* valueName,
                const char* description);
/// An option whose value is a text: never the empty text.
void textOption(cli::CommandLine& commandLine, const char* name, std::string& target, const char* valueName,
                const char* description);

/// Whether an option was given: on the command line, or by its key in
/// --secrets FILE, which stands for the option.
class GivenOptions {
public:
    explicit GivenOptions(const cli::CommandLine& commandLine) : m_commandLine(commandLine) {}

    bool operator()(std::string_view option) const
    {
        return m_commandLine.given(std::string(option)) || m_fromSecrets.contains(option);
    }
    void markGivenBySecrets(std::string_view option) { m_fromSecrets.emplace(option); }

private:
    const cli::CommandLine& m_commandLine;
    std::set<std::string, std::less<>> m_fromSecrets;
};

} // namespace veltra::exporter
