// Arbitrary argument lists (NUL-separated) into the exporter's parser: a parse
// either names what is wrong or gives arguments the exporter can run with.

#include "require.h"

#include "app/export_command.h"

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra;
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    const auto parsed = parseExportArguments(arguments);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        require(!error->empty());
        return 0;
    }
    const auto& exportArguments = std::get<ExportArguments>(parsed);
    require(exportArguments.help || !exportArguments.files.empty());
    require(!exportArguments.csvPath.empty());
    require(!exportArguments.tlmRecord || *exportArguments.tlmRecord >= 1);
    return 0;
}
