/*
 * Directs each output of a run to standard output, for the path "-", or to an AtomicFile that is
 * committed in finish(). CsvOutput lays one of two writers over such a target: records pass
 * through the writer into the target's stream, and finish() empties the writer before it finishes
 * the target. The checks at the end work on paths from the arguments alone: outputFiles() gathers
 * them and outputsAreDistinct() compares them with the inputs and with each other.
 */
#include "output_policy.h"

#include "export/tlm_report.h"

#include <string_view>
#include <utility>

namespace veltra::exporter {

OutputTarget::OutputTarget(std::string path, std::string what, std::ostream& out)
    : m_path(std::move(path)), m_what(std::move(what)), m_out(out)
{
    // m_file stays empty for "-"; stream() and finish() dereference it only after the same test.
    if (!toStandardOutput())
        m_file.emplace(m_path);
}

bool OutputTarget::finish(std::ostream& err, std::stop_token stop)
{
    if (toStandardOutput()) {
        m_out.flush();
        // A stream's error state lasts until it is cleared, so this also catches a write that
        // failed earlier in the run.
        if (m_out)
            return true;
        err << "cannot write the " << m_what << " to standard output\n";
        return false;
    }
    if (const std::string error = m_file->commit(stop); !error.empty()) {
        err << error << '\n';
        return false;
    }
    return true;
}

CsvOutput::CsvOutput(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                     bool headerLater, bool parallel)
    : m_quiet(arguments.quiet), m_timeColumns(arguments.timeColumns)
{
    if (!arguments.writeCsv)
        return; // a chart alone
    m_target.emplace(arguments.csvPath, "CSV", out);
    // Without a stream neither writer is made, so both accessors return null and finish() is left
    // to report the error.
    if (std::ostream* stream = m_target->stream()) {
        // A separator longer than kMaxFastCsvSeparator gets the serial writer even when parallel
        // was asked for, so callers must test which accessor is null.
        if (parallel && separator.size() <= kMaxFastCsvSeparator)
            m_parallel.emplace(*stream, separator, csvFormattingThreads());
        else
            m_writer.emplace(*stream, separator);
        if (!headerLater)
            writeHeader();
    }
}

void CsvOutput::writeHeader()
{
    // A live run calls this at each connection and once more after the link ends; the flag keeps a
    // reconnection from repeating the header among the records.
    if (m_headerWritten || (!m_writer && !m_parallel))
        return;
    m_headerWritten = true;
    if (m_parallel) {
        m_parallel->writeHeader(m_timeColumns);
        return;
    }
    m_writer->writeHeader(m_timeColumns);
    if (toStandardOutput()) {
        m_writer->flush();
        m_target->flushStandardOutput();
    }
}

void CsvOutput::discard()
{
    if (m_writer)
        m_writer->discard();
    if (m_parallel)
        m_parallel->discard();
}

bool CsvOutput::finish(std::size_t records, std::ostream& err, std::stop_token stop)
{
    if (!m_target)
        return true;
    // The writers must be emptied before the target is finished, or the file would go in place
    // without its last lines.
    if (m_writer)
        m_writer->flush();
    if (m_parallel)
        m_parallel->flush();
    if (!m_target->finish(err, stop))
        return false;
    if (!m_quiet && !toStandardOutput())
        err << "CSV written to " << m_target->path() << " (" << records << " records)\n";
    return true;
}

std::vector<NamedFile> outputFiles(const ExportArguments& arguments)
{
    std::vector<NamedFile> outputs;
    if (arguments.writeCsv && arguments.csvPath != "-")
        outputs.push_back({"CSV", arguments.csvPath});
    if (arguments.chart)
        outputs.push_back({"chart", arguments.chart->path});
    if (!arguments.recordPath.empty())
        outputs.push_back({"recording", arguments.recordPath});
    if (!arguments.alarmsPath.empty() && arguments.alarmsPath != "-")
        outputs.push_back({"alarms", arguments.alarmsPath});
    if (!arguments.episodesPath.empty() && arguments.episodesPath != "-")
        outputs.push_back({"alarm episodes", arguments.episodesPath});
    if (arguments.share && !arguments.share->dryRun && !arguments.share->outboxPath.empty())
        outputs.push_back({"outbox", arguments.share->outboxPath});
    // The report goes beside the last file read, which may be any of them.
    if (arguments.tlmRecord) {
        for (const std::string& file : arguments.files)
            outputs.push_back({"TLM report", tlmReportPath(file == "-" ? "stdin" : file)});
    }
    return outputs;
}

bool outputsAreDistinct(const ExportArguments& arguments, std::ostream& err)
{
    std::vector<NamedFile> outputs = outputFiles(arguments);
    std::vector<NamedFile> inputs;
    for (const std::string& file : arguments.files)
        if (file != "-")
            inputs.push_back({"input file", file});
    if (!arguments.limitsPath.empty())
        inputs.push_back({"limits file", arguments.limitsPath});

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& output = outputs[i];
        for (const std::vector<NamedFile>* others : {&inputs, &outputs}) {
            for (std::size_t j = 0; j < others->size(); ++j) {
                const NamedFile& other = (*others)[j];
                // Outputs of one kind are not compared, since two logs may lead to the same report
                // path and only one report is written. With a CSV and logs a and b, the CSV is
                // checked against both reports, but the reports not against each other.
                const bool sameOutput = others == &outputs && (j == i || std::string_view(other.kind) == output.kind);
                if (sameOutput || !sameFile(output.path, other.path))
                    continue;
                err << "the " << output.kind << " " << output.path << " is the " << other.kind << " " << other.path
                    << "; not overwriting it\n";
                return false;
            }
        }
    }
    return true;
}

} // namespace veltra::exporter
