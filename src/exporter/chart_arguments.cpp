/*
 * Turns the texts of the chart options into a ChartRequest in two passes. While the command line
 * is parsed, the checks attached to the options run the parsers below and keep nothing but the
 * refusal text. takeChart() comes after that and calls parseChartFields() and parseChartSize()
 * again for their results, which it unwraps without testing them. The check of an option and its
 * later use must therefore go through the same parser.
 */
#include "chart_arguments.h"

#include "chart/chart_series.h"
#include "decoder/field_captions.h"
#include "decoder/field_table.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace veltra::exporter {

namespace {

// "Battery Temp,Bus VBatt Voltage": the fields, or the reason they are wrong.
std::variant<std::vector<std::size_t>, std::string> parseChartFields(const std::string& text)
{
    std::vector<std::size_t> fields;
    std::size_t start = 0;
    // "<=" lets an empty last caption be seen: "Battery Temp," has 13 characters, so the second
    // round starts at 13, finds nothing and refuses it. Without the comma the text's end, 12,
    // stands in for one, start becomes 13 and the loop ends.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string caption = text.substr(start, comma - start);
        if (foldedCaption(caption).empty())
            return "an empty caption: captions are parted by single commas, with none at either end";
        const std::optional<std::size_t> field = fieldByCaption(caption);
        if (!field)
            return unknownCaptionText(caption);
        // A caption given twice is kept once, at its first place, so the limit after the loop
        // counts distinct fields.
        if (std::find(fields.begin(), fields.end(), *field) == fields.end())
            fields.push_back(*field);
        start = comma + 1;
    }
    if (fields.size() > kMaxChartFields)
        return std::to_string(kMaxChartFields) + " fields at most";
    return fields;
}

// "1000x500", each side from 100 to 10000 pixels.
std::optional<std::pair<int, int>> parseChartSize(const std::string& text)
{
    int width = 0;
    int height = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts no leading blank or "+" and reports a number too large for int. For
    // "1000x500" it stops at the "x"; the comparison with end comes before the dereference, so
    // "1000" alone is refused without reading past the text.
    const auto [afterWidth, widthError] = std::from_chars(text.data(), end, width);
    if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x')
        return std::nullopt;
    // The height has to use up the rest of the text: "1000x500px" stops at "px" and is refused.
    const auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
    if (heightError != std::errc() || afterHeight != end)
        return std::nullopt;
    const auto fits = [](int side) { return side >= 100 && side <= 10000; };
    if (!fits(width) || !fits(height))
        return std::nullopt;
    return std::pair{width, height};
}

bool hasChartExtension(const std::string& path)
{
    // The size test refuses a bare ".png", which names no file. The comparison is case-sensitive,
    // so "a.PNG" is refused.
    for (const char* extension : {".png", ".svg", ".pdf"})
        if (path.size() > 4 && path.ends_with(extension))
            return true;
    return false;
}

} // namespace

void addChartOptions(cli::CommandLine& commandLine, ChartOptions& options)
{
    commandLine.option("--chart", options.captions, "CAPTIONS",
                       "draw up to 6 fields, their captions parted by commas",
                       [](const std::string& captions) {
                           const auto fields = parseChartFields(captions);
                           const auto* error = std::get_if<std::string>(&fields);
                           return error ? *error : std::string();
                       });
    std::vector<std::string> captions;
    for (const FieldDescriptor& field : kFieldTable)
        captions.emplace_back(field.caption);
    commandLine.complete("--chart", cli::Completion::wordList(std::move(captions), ','));
    commandLine.option("--chart-out", options.request.path, "PATH",
                       "the chart: PATH.png, PATH.svg or PATH.pdf", [](const std::string& file) {
                           return hasChartExtension(file) ? std::string() : "not a path ending in .png, .svg or .pdf";
                       });
    commandLine.choice("--chart-x", options.axis, "AXIS", "the horizontal axis: record (the default), time or rtc",
                       {"record", "time", "rtc"});
    commandLine.option("--chart-size", options.size, "WxH", "the chart's size in pixels (default 1000x500)",
                       [](const std::string& size) {
                           return parseChartSize(size) ? std::string() : "not WIDTHxHEIGHT, each 100 to 10000 pixels";
                       });
}

std::string takeChart(const ChartOptions& options, const GivenOptions& given, ExportArguments& arguments)
{
    const bool chartGiven = given("--chart");
    // True when exactly one of the two was given; a path left empty means that --chart-out was not
    // used.
    if (chartGiven != !options.request.path.empty())
        return "--chart and --chart-out go together";
    if (!chartGiven)
        return {};
    ChartRequest chart = options.request;
    // std::get would throw on a refusal text, so this relies on the check of --chart having
    // accepted the same captions.
    chart.fields = std::get<std::vector<std::size_t>>(parseChartFields(options.captions));
    if (given("--chart-x"))
        chart.axis = options.axis == "record" ? ChartAxis::RecordNumber
                   : options.axis == "time"   ? ChartAxis::ReceptionTime
                                              : ChartAxis::SatelliteTime;
    if (given("--chart-size"))
        std::tie(chart.width, chart.height) = *parseChartSize(options.size);
    arguments.chart = chart;
    // With a chart the CSV becomes optional: the default path alone no longer causes one to be
    // written.
    arguments.writeCsv = given("--csv");
    return {};
}

} // namespace veltra::exporter
