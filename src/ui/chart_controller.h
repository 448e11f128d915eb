#pragma once

// The charts of the window: the one under the record panel and the chart
// window's while it is open, kept alike (fields, axis, view, limits, the
// marked record); the charted fields named over the chart and tinted in the
// panel; "View / Chart Window"; and the saving of a chart and of its data.

#include "chart/chart_series.h"
#include "decoder/record_store.h"
#include "file_dialog.h"
#include "limits/field_limits.h"
#include "ui/jobs/background_work.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QGroupBox;
class QMenu;
class QWidget;

namespace veltra::chart {
class FieldChart;
}

namespace veltra::ui {

class ChartWindow;
class CsvWriteJob;
class RecordPanel;
class StatusLine;

class ChartController : public QObject {
    Q_OBJECT

public:
    /// Charts @p records in @p chart, within @p frame, judged by @p limits;
    /// the chart window and the save dialogs open over @p window.
    ChartController(const RecordSnapshot& records, const LimitTable& limits, chart::FieldChart& chart,
                    QGroupBox& frame, RecordPanel& panel, StatusLine& status, QWidget& window, QObject* parent);

    /// "Chart Window".
    void addMenuItems(QMenu* menu);
    /// Where the chart window keeps its size and place, ending in "/"; empty: nowhere.
    void setStateFolder(const QString& folder) { m_stateDir = folder; }
    /// Replaces the save dialog of "Save Chart..." and "Save Chart Data...", for tests.
    void setSaveDialog(std::unique_ptr<SaveFileDialog> dialog) { m_saveDialog = std::move(dialog); }

    /// Charts field @p index alone, names it over the chart and highlights its value box.
    void selectField(std::size_t index);
    /// Adds field @p index to the chart, or takes it out (Ctrl+click on its option button).
    void toggleChartField(std::size_t index);
    void showChartWindow();
    /// Whether "Save Chart Data..." is writing in the background.
    bool isSavingChartData() const;

    /// The records are gone: the charts keep their field, without a point.
    void onRecordsCleared();
    /// Records were added to the end of those charted.
    void onRecordsAppended();
    /// The limits changed: their lines follow.
    void onLimitsChanged();
    /// Marks record @p position in the charts; nothing: no mark.
    void markRecord(std::optional<std::size_t> position);
    /// Hides the chart window without closing it: closing would write its place.
    void hideWindow();

    /// Asks the writing of chart data to stop, without waiting: stop() follows.
    void requestStop();
    void stop(StopDeadline deadline);

signals:
    /// The user clicked record @p number in a chart.
    void recordClicked(std::size_t number);

private:
    /// The charts: the one of the main window, and the chart window's while it is open.
    std::vector<chart::FieldChart*> charts() const;
    void showChartedFields();
    void onChartAxisChosen(ChartAxis axis);
    void connectChart(chart::FieldChart* chart);
    void saveChart(bool data, chart::FieldChart* chart);

    const RecordSnapshot& m_records;
    const LimitTable& m_limits;
    chart::FieldChart& m_chart;
    QGroupBox& m_frame;
    RecordPanel& m_panel;
    StatusLine& m_status;
    QWidget& m_window;
    QPointer<ChartWindow> m_chartWindow; ///< open from View / Chart Window until closed
    CsvWriteJob* m_chartData = nullptr;
    QString m_chartDataPath; ///< where the last "Save Chart Data..." writes, for its messages
    QString m_stateDir;
    std::unique_ptr<SaveFileDialog> m_saveDialog;
};

} // namespace veltra::ui
