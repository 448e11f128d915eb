#pragma once

// "View / Chart Window": the chart in a window of its own, which can be resized
// and maximised, the chart taking the room. Its size and place are remembered
// in a file of the user's state folder.

#include <QString>
#include <QWidget>

namespace veltra::chart {
class FieldChart;
}

namespace veltra::ui {

class WindowPlace;

class ChartWindow : public QWidget {
    Q_OBJECT

public:
    /// @p placeFile: where its size and place are kept; empty: nowhere.
    explicit ChartWindow(const QString& placeFile, QWidget* parent = nullptr);

    chart::FieldChart* chart() const { return m_chart; }
    /// Names the charted fields in the title.
    void setCaptions(const QString& captions);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    chart::FieldChart* m_chart;
    WindowPlace* m_place;
};

} // namespace veltra::ui
