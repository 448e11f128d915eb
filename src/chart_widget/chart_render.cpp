#include "chart_render.h"

#include "field_chart.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <memory>

namespace veltra {

bool renderChartFile(const RecordSnapshot& records, const ChartRequest& request, const LimitTable* limits,
                     std::string& file, std::ostream& err)
{
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance()) {
        // Nothing is shown: a cron job on a machine without a display draws the same chart.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "veltra-export";
        static char* argv[] = {name, nullptr};
        // Qt's notes on the session (no runtime folder, no display) mean nothing to a script.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "veltra-export: %s\n", qPrintable(message));
        });
        application = std::make_unique<QApplication>(argc, argv);
    }
    chart::FieldChart chart;
    chart.resize(request.width, request.height);
    chart.setAxis(request.axis);
    chart.setLimits(limits);
    chart.fill(&records, request.fields);
    if (chart.leftOut() > 0)
        err << chart.leftOut() << " records without a reception time left out of the chart\n";
    if (chart.pointCount() == 0) {
        // Empty axes dated 1970 must not replace a chart a dashboard shows.
        err << request.path << ": no record to draw; the chart is left as it was\n";
        return false;
    }
    QByteArray bytes;
    const std::string error = chart.drawChart(QFile::decodeName(request.path.c_str()), QSize(request.width, request.height), bytes);
    if (!error.empty()) {
        err << error << '\n';
        return false;
    }
    file.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

} // namespace veltra
