#pragma once

// The field rows of one record: three tabs of captioned panels, an option
// button, a value box and a unit label for each of the 111 fields, and the
// on-board clock as a date beside them.

#include "decoder/field_table.h"
#include "export/record_texts.h"

#include "limits/field_limits.h"

#include <QTabWidget>

#include <array>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace veltra::ui {

class RecordPanel : public QTabWidget {
    Q_OBJECT

public:
    /// Built in the font of @p parent.
    explicit RecordPanel(QWidget* parent);

    /// Fills the value boxes and the date.
    void showTexts(const RecordTexts& texts);
    /// Empties the value boxes and the date.
    void clearTexts();
    /// The texts on show; all empty when none are.
    const RecordTexts& texts() const { return m_texts; }
    /// Whether a record is on show.
    bool hasTexts() const { return m_hasTexts; }
    /// Checks the option button of field @p index, alone, and highlights its value box.
    void highlightField(std::size_t index);
    /// Checks the option buttons of the charted fields alone and tints their
    /// value boxes: one field in the usual highlight, several each in a pale
    /// shade of its colour in the chart.
    void showChartedFields(const std::vector<std::pair<std::size_t, QColor>>& fields);
    /// Colours and frames the value boxes of fields out of limits, with
    /// @p toolTips saying why, and counts them in the tab headers. Call it
    /// after showTexts(), whose tooltips it keeps for the fields in limits.
    void markLimits(const std::array<LimitLevel, kFieldCount>& levels, const std::array<QString, kFieldCount>& toolTips);
    /// Each tab's count of red and yellow fields: {red, yellow}.
    std::pair<int, int> limitCounts(int tab) const;

signals:
    /// The user chose field @p index with its option button.
    void fieldChosen(std::size_t index);
    /// The user Ctrl+clicked field @p index's option button: add it to the
    /// chart, or take it out.
    void fieldToggled(std::size_t index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The three controls of one field.
    struct FieldRow {
        QRadioButton* option = nullptr;
        QLineEdit* value = nullptr;
        QLabel* unit = nullptr;
    };

    void buildRows(const std::array<QWidget*, 5>& panels);

    void paintValueBox(std::size_t field);

    std::array<FieldRow, kFieldCount> m_rows;
    std::array<LimitLevel, kFieldCount> m_levels{};
    std::array<QColor, kFieldCount> m_tints{}; ///< of the charted fields' value boxes; invalid for the others
    Qt::KeyboardModifiers m_clickModifiers; ///< of the mouse button release that clicks an option button
    RecordTexts m_texts;
    bool m_hasTexts = false;
    QLabel* m_rtcLabel = nullptr;
};

} // namespace veltra::ui
