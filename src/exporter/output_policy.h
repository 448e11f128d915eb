#pragma once

// Where the exporter's outputs go and when: standard output for "-", else a
// file put in place only as the run ends, never one of the run's inputs or
// another of its outputs.

#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/parallel_csv_writer.h"
#include "export_command.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace veltra::exporter {

// One output of a run: standard output for "-", else a file that replaces the
// old one when the run ends, and only then. A file that cannot be opened still
// lets every record be decoded and summarised.
class OutputTarget {
public:
    OutputTarget(std::string path, std::string what, std::ostream& out);

    bool toStandardOutput() const { return m_path == "-"; }
    const std::string& path() const { return m_path; }
    /// Null when the file could not be opened; its error comes with finish().
    std::ostream* stream() { return toStandardOutput() ? &m_out : m_file->isOpen() ? &m_file->stream() : nullptr; }
    /// Hands what is written on to a reader of standard output.
    void flushStandardOutput()
    {
        if (toStandardOutput())
            m_out.flush();
    }
    /// Puts the file in place unless @p stop was requested; false after saying why not.
    bool finish(std::ostream& err, std::stop_token stop = {});

private:
    std::string m_path;
    std::string m_what;
    std::ostream& m_out;
    std::optional<AtomicFile> m_file; ///< never committed: the old file stays
};

// The CSV of a run: lines are written as their records arrive.
class CsvOutput {
public:
    /// The header goes out at once, or with @p headerLater at writeHeader().
    /// With @p parallel, the lines are formatted on the other cores and reach
    /// the stream in blocks: for files, not for a stream followed line by line.
    CsvOutput(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
              bool headerLater = false, bool parallel = false);

    /// Writes the header once, straight through to standard output.
    void writeHeader();

    bool toStandardOutput() const { return m_target && m_target->toStandardOutput(); }
    /// Null when the file could not be opened, or for a parallel CSV; an error comes with finish().
    CsvWriter* writer() { return m_writer ? &*m_writer : nullptr; }
    /// Null unless the CSV is formatted in parallel.
    ParallelCsvWriter* parallelWriter() { return m_parallel ? &*m_parallel : nullptr; }
    /// Forgets the lines: the old file stays as it was.
    void discard();
    /// Puts the last lines out and the file in place unless @p stop was
    /// requested; false after saying why not.
    bool finish(std::size_t records, std::ostream& err, std::stop_token stop = {});

private:
    std::optional<OutputTarget> m_target; ///< none for a chart alone
    bool m_quiet;
    std::optional<CsvWriter> m_writer;
    std::optional<ParallelCsvWriter> m_parallel;
    bool m_headerWritten = false;
    bool m_timeColumns = false;
};

// One file an output may write, or an input it must never touch.
struct NamedFile {
    const char* kind;
    std::string path;
};

// Every file the run may write.
std::vector<NamedFile> outputFiles(const ExportArguments& arguments);

// The outputs (CSV, TLM reports, recording, outbox) must not be any input nor each
// other, under any name: a raw log is worth more than anything made from it.
// Says why and returns false when one is.
bool outputsAreDistinct(const ExportArguments& arguments, std::ostream& err);

} // namespace veltra::exporter
