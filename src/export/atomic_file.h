#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace veltra {

/**
 * Writes @p path through a temporary file in the same folder that is renamed
 * over the target only once everything was written, so a failed write never
 * leaves half a file nor destroys the previous one.
 *
 * @return empty on success, else a message naming the file and the system's reason.
 */
std::string writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write);

} // namespace veltra
