/*
 * Renders one StationMetrics as Prometheus text. metricsText() gathers the samples of each metric
 * and hands them to family(), which appends the metric's header lines and then a line per sample.
 * The format wants the lines of one metric together, so values by destination are first collected
 * into a list per metric and written after the loop.
 */
#include "station_metrics.h"

#include "sharing/exact_number.h"
#include "station_log.h"

#include <string_view>

namespace veltra::station {

namespace {

// The labels go out as they stand, so whoever fills them must have escaped the values already.
struct Sample {
    std::string labels; ///< "" or `name="value"`, escaped
    double value;
};

// A label's value, made printable (the format wants UTF-8 on one line), its
// backslashes and quotes escaped.
std::string labelValue(std::string_view text)
{
    std::string escaped;
    // The order matters: printableText() turns a line break into \x0A, and the loop then doubles
    // that backslash. Escaped the other way round, it would stay single, which is no escape the
    // format knows.
    for (const char c : printableText(text)) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string destinationLabel(std::string_view destination)
{
    return "destination=\"" + labelValue(destination) + '"';
}

void family(std::string& text, const char* name, const char* type, const char* help,
            const std::vector<Sample>& samples)
{
    // The header lines are written even when there are no samples, so a metric stays declared
    // while it has no destination to show.
    text += std::string("# HELP veltra_station_") + name + ' ' + help + "\n# TYPE veltra_station_" + name + ' ' + type +
            '\n';
    for (const Sample& sample : samples) {
        text += std::string("veltra_station_") + name;
        if (!sample.labels.empty())
            text += '{' + sample.labels + '}';
        text += ' ';
        share::appendExactNumber(text, sample.value);
        text += '\n';
    }
}

double number(std::uint64_t count)
{
    // A double holds counts exactly up to 2^53, which is 9007199254740992; beyond that they are
    // rounded.
    return static_cast<double>(count);
}

} // namespace

std::string metricsText(const StationMetrics& m)
{
    std::string text;
    const LiveCounts& live = m.live;
    family(text, "frames_received_total", "counter", "Frames received from the KISS server, whatever became of them.",
           {{"", number(live.frames())}});
    // Each reason is written even at 0, so its series exists before the first such frame.
    family(text, "frames_passed_over_total", "counter", "Frames received that held no record or time, by reason.",
           {{R"(reason="too_short")", number(live.skippedShort)},
            {R"(reason="malformed")", number(live.malformed)},
            {R"(reason="too_long")", number(live.tooLong)},
            {R"(reason="cut_off")", number(live.cutOff)},
            {R"(reason="other_command")", number(live.otherCommands)}});
    family(text, "records_decoded_total", "counter", "Telemetry records decoded.", {{"", number(live.records)}});
    family(text, "link_up", "gauge", "1 while connected to the KISS server, else 0.", {{"", m.connected ? 1.0 : 0.0}});
    std::vector<Sample> sinceLast;
    // Before the first frame the list stays empty and no sample is written; a 0 would read as a
    // frame received just now.
    if (m.secondsSinceLastFrame)
        sinceLast.push_back({"", *m.secondsSinceLastFrame});
    family(text, "seconds_since_last_frame", "gauge", "Seconds since the last frame that counted; absent before the first.",
           sinceLast);
    family(text, "passes_total", "counter", "Passes begun since the station started.", {{"", number(m.passes)}});
    family(text, "recording_ok", "gauge", "1 while the pass's recording takes every frame, else 0 (the log says why).",
           {{"", m.recordingOk ? 1.0 : 0.0}});
    std::vector<Sample> waiting;
    std::vector<Sample> refused;
    std::vector<Sample> writable;
    std::vector<Sample> inMemory;
    for (const OutboxMetrics& outbox : m.outbox) {
        // The four lists share this label, so one destination's samples can be matched across the
        // metrics.
        const std::string label = destinationLabel(outbox.destination);
        waiting.push_back({label, number(outbox.waiting)});
        refused.push_back({label, number(outbox.refused)});
        writable.push_back({label, outbox.writable ? 1.0 : 0.0});
        inMemory.push_back({label, number(outbox.inMemory)});
    }
    family(text, "outbox_waiting", "gauge", "Frames or records waiting in the outbox, by destination.", waiting);
    family(text, "outbox_refused", "gauge", "Frames or records in the outbox that their destination refused.", refused);
    family(text, "outbox_writable", "gauge",
           "1 while the outbox takes the destination's frames or records, else 0 (the log says why).",
           writable);
    family(text, "records_in_memory", "gauge", "Frames or records handed to the outbox, not in it yet.", inMemory);
    std::vector<Sample> up;
    std::vector<Sample> givenUp;
    // A loop of its own, because this list can also hold the MQTT broker, which has no entry among
    // the outboxes. The broker therefore shows up in these two metrics and not in the four above.
    for (const DestinationMetrics& destination : m.destinations) {
        const std::string label = destinationLabel(destination.destination);
        up.push_back({label, destination.up ? 1.0 : 0.0});
        givenUp.push_back({label, number(destination.givenUp)});
    }
    family(text, "destination_up", "gauge", "1 while the destination takes what is sent, else 0 (the log says why).",
           up);
    family(text, "records_not_queued_total", "counter",
           "Frames, records or MQTT messages given up past the memory bound: never sent.",
           givenUp);
    // Fixed labels need no escaping; the raw strings keep their quotes readable.
    family(text, "values_out_of_limits_total", "counter", "Field values judged out of limits, by level.",
           {{R"(level="red")", number(m.redValues)}, {R"(level="yellow")", number(m.yellowValues)}});
    return text;
}

} // namespace veltra::station
