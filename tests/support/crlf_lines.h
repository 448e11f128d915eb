#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltra::testing_support {

/// The lines of a text whose every line, the last one too, ends with CR LF.
inline std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line, the last one too, ends with CR LF";
    return lines;
}

} // namespace veltra::testing_support
