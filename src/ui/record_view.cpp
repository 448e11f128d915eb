// The record view: value boxes, RTC label, counter and scroll bar, and the
// choice of the charted field.

#include "main_window.h"

#include "export/locale_text.h"
#include "export/text_forms.h"
#include "field_chart.h"
#include "field_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

namespace veltra::ui {

namespace {

// What a frameless line edit keeps of its width for its own margins.
constexpr int kTextBoxPadding = 6;
constexpr qreal kSmallestPoints = 6;
constexpr int kNarrowestStretch = 62; // percent of the normal width

// The largest font from @p font down in which the box's text fits, narrowed and
// made smaller in turn (not below 6 points): a narrower, smaller text is a
// visible sign, cut digits would be none.
void fitText(QLineEdit* box, QFont font)
{
    font.setBold(false); // set, not inherited from a bold panel
    const int room = box->width() - kTextBoxPadding;
    bool narrowNext = true;
    while (QFontMetrics(font).horizontalAdvance(box->text()) > room) {
        const bool canNarrow = font.stretch() - 5 >= kNarrowestStretch;
        const bool canShrink = font.pointSizeF() - 0.25 >= kSmallestPoints;
        if (canNarrow && (narrowNext || !canShrink))
            font.setStretch(font.stretch() - 5);
        else if (canShrink)
            font.setPointSizeF(font.pointSizeF() - 0.25);
        else
            break;
        narrowNext = !narrowNext;
    }
    if (box->font() != font)
        box->setFont(font);
}

void setValueBackground(QLineEdit* box, const QColor& colour)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}
} // namespace

void MainWindow::showRecord(std::size_t position)
{
    const std::optional<TelemetryRecord> record = m_store.findRecord(position);
    if (!record) {
        clearValueBoxes();
        m_rtcLabel->clear();
        return;
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const std::string text = fieldText(record->values[i], fieldDescriptor(i).displayClass, m_decimalSeparator);
        QLineEdit* box = m_rows[i].value;
        box->setText(QString::fromStdString(text));
        box->setCursorPosition(0);
        // A ten-digit clock or an md5 word is written smaller; the value in the
        // window's own size is a hover away.
        fitText(box, font());
        box->setToolTip(box->font() == font() ? QString() : box->text());
    }
    m_rtcLabel->setText(rtcText(record->values[0], QLocale::system()));
}

void MainWindow::clearValueBoxes()
{
    for (const FieldRow& row : m_rows)
        row.value->clear();
}

void MainWindow::onRecordScrolled(int position)
{
    updateCounter();
    if (position > 0)
        showRecord(static_cast<std::size_t>(position));
}

void MainWindow::updateCounter()
{
    m_counter->setText(QStringLiteral("#%1 / %2").arg(m_scroll->value()).arg(m_store.recordCount()));
    // "#100000 / 100000" outgrows the box laid out for it: it takes the free
    // space up to the scroll bar first, then a smaller font, so that the "#"
    // and every digit stay in view.
    const int needed = QFontMetrics(font()).horizontalAdvance(m_counter->text()) + kTextBoxPadding;
    const int widest = m_scroll->x() - m_counter->x() - 2;
    m_counter->resize(std::clamp(needed, px(kCounterWidth), widest), m_counter->height());
    fitText(m_counter, font());
}

void MainWindow::selectField(std::size_t index)
{
    const QString caption = m_rows[index].option->text();
    const QString unit = m_rows[index].unit->text();
    m_chartFrame->setTitle(unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + QLatin1Char(')'));
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (i == index)
            continue;
        setValueBackground(m_rows[i].value, QColor(kValueBoxColour));
        m_rows[i].option->setChecked(false);
    }
    setValueBackground(m_rows[index].value, QColor(kChartedValueBoxColour));
    m_chart->fill(&m_store, index);
}

} // namespace veltra::ui
