#pragma once

// "View / Chart Window": the chart in a window of its own, which can be resized
// and maximised, while the main window keeps its fixed layout. Its size and
// place are remembered in a file of the user's state folder.

#include <QString>
#include <QTimer>
#include <QWidget>

namespace veltra::chart {
class FieldChart;
}

namespace veltra::ui {

class ChartWindow : public QWidget {
    Q_OBJECT

public:
    /// @p placeFile: where its size and place are kept; empty: nowhere.
    explicit ChartWindow(const QString& placeFile, QWidget* parent = nullptr);

    chart::FieldChart* chart() const { return m_chart; }
    /// Names the charted fields in the title.
    void setCaptions(const QString& captions);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void rememberPlace();

    chart::FieldChart* m_chart;
    QString m_placeFile;
    QTimer m_rememberLater; ///< a move or a resize is written once it settles
};

} // namespace veltra::ui
