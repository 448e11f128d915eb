// Arbitrary text as conf.ini: the reader settles on the defaults or on a value
// that stands in the text, the same every time.

#include "require.h"

#include "config/config_file.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra::config;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigSettings defaults{"/opt/veltra/", true, "localhost:8001", "/opt/veltra/"};
    const ConfigSettings first = applyConfigText(text, defaults);
    const ConfigSettings second = applyConfigText(text, defaults);
    require(first.imageDir == second.imageDir && first.screenshotButtonVisible == second.screenshotButtonVisible);
    if (first.imageDir != defaults.imageDir && !first.imageDir.empty()) {
        require(first.imageDir.back() == '/');
        const std::string_view value = std::string_view(first.imageDir).substr(0, first.imageDir.size() - 1);
        require(text.find(value) != std::string_view::npos);
    }
    if (!first.screenshotButtonVisible)
        require(text.find('=') != std::string_view::npos);
    return 0;
}
