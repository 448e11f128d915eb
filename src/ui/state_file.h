#pragma once

// The small files of the user's state folder that the window keeps between
// runs: where its windows stood, which folders the exports went to. Losing
// one costs the user a click, so neither call reports why it failed.

#include <QString>

#include <optional>
#include <string>

namespace veltra::ui {

/// The text of the state file @p path; none when it is missing, damaged or
/// cannot be read.
std::optional<std::string> readStateFile(const QString& path);

/// Replaces the state file @p path with @p text atomically, its folder made
/// when missing. False when it could not: the file keeps what it held.
bool writeStateFile(const QString& path, const std::string& text);

} // namespace veltra::ui
