#pragma once

// Where a secret got to: the names and bytes of every file under the folders
// a program writes (an SQLite file and its journal read as they lie on disk),
// and every text it printed or served.

#include "temp_folder.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veltra::testing_support {

/// "WHERE holds SECRET" for each of @p secrets found in a file's name or
/// bytes under @p folders, or in one of @p texts, named by their keys; empty
/// when none is anywhere.
inline std::vector<std::string> leakedSecrets(const std::vector<std::string>& secrets,
                                              const std::vector<std::filesystem::path>& folders,
                                              const std::map<std::string, std::string>& texts = {})
{
    std::vector<std::string> leaks;
    auto look = [&](const std::string& where, const std::string& text) {
        for (const std::string& secret : secrets)
            if (text.find(secret) != std::string::npos)
                leaks.push_back(where + " holds " + secret);
    };
    for (const auto& [name, text] : texts)
        look(name, text);
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
             !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
            const std::string path = entry->path().string();
            look("the name " + path, path);
            if (entry->is_regular_file())
                look(path, contentOf(path));
        }
    }
    return leaks;
}

} // namespace veltra::testing_support
