#pragma once

// Runs the real veltra-export as a script would, and measures its peak memory.

#include "support/child_process.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <string>

namespace veltra {

struct ExporterRun {
    int status; ///< testing_support::kKilledBySignal when a signal ended it
    std::string out;
    std::string err;
    bool finished = true;
    long peakKilobytes = -1; ///< -1 where /usr/bin/time is missing, or under sanitizers
};

// AddressSanitizer keeps freed memory in quarantine: peak memory tells nothing there.
#ifdef VELTRA_SANITIZED
inline constexpr bool kPeakMemoryMeans = false;
#else
inline constexpr bool kPeakMemoryMeans = true;
#endif

/// Runs the exporter with @p arguments in @p workingFolder; standard error is
/// dropped when @p keepErrors is false (a flood of warnings would fill the test's memory).
inline ExporterRun runExporter(const QStringList& arguments, const QString& workingFolder,
                               const QString& locale = "C", bool keepErrors = true)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", locale);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    if (!keepErrors)
        process.setStandardErrorFile(QProcess::nullDevice());

    QTemporaryFile peak;
    const bool measured = kPeakMemoryMeans && QFile::exists(QStringLiteral("/usr/bin/time")) && peak.open();
    if (measured)
        process.start(QStringLiteral("/usr/bin/time"),
                      QStringList{"-f", "%M", "-o", peak.fileName(), QStringLiteral(VELTRA_EXPORT_PROGRAM)} + arguments);
    else
        process.start(QStringLiteral(VELTRA_EXPORT_PROGRAM), arguments);
    const bool finished = process.waitForFinished(120000);
    EXPECT_TRUE(finished) << "the exporter hangs";
    if (!finished)
        process.kill();
    ExporterRun run{testing_support::exitOf(process), process.readAllStandardOutput().toStdString(),
                    process.readAllStandardError().toStdString(), finished};
    if (measured)
        run.peakKilobytes = peak.readAll().trimmed().toLong();
    return run;
}

} // namespace veltra
