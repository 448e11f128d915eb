#include "navigation_controller.h"

#include "decoder/go_to_target.h"
#include "fit_text.h"
#include "go_to_dialog.h"
#include "limit_marks.h"
#include "locale/locale_text.h"
#include "record_panel.h"
#include "window_keys.h"
#include "window_layout.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace veltra::ui {

NavigationController::NavigationController(const RecordSnapshot& records, const LimitTable& limits,
                                           RecordPanel& panel, QScrollBar& scroll, QLineEdit& counter,
                                           QWidget& window, QObject* parent)
    : QObject(parent), m_records(records), m_limits(limits), m_panel(panel), m_scroll(scroll),
      m_counter(counter), m_window(window)
{
    connect(&m_scroll, &QScrollBar::valueChanged, this, &NavigationController::onRecordScrolled);
    addRecordKeys();
}

// The record keys work wherever the window has the focus, as the scroll bar's
// own keys do on it; a value box gives up the keys it would move its cursor by.
void NavigationController::addRecordKeys()
{
    using Action = QAbstractSlider::SliderAction;
    for (const auto& [name, step] : {std::pair{"RecordNext", Action::SliderSingleStepAdd},
                                     std::pair{"RecordPrevious", Action::SliderSingleStepSub},
                                     std::pair{"RecordPageDown", Action::SliderPageStepAdd},
                                     std::pair{"RecordPageUp", Action::SliderPageStepSub},
                                     std::pair{"RecordFirst", Action::SliderToMinimum},
                                     std::pair{"RecordLast", Action::SliderToMaximum}}) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(windowKey(name));
        connect(action, &QAction::triggered, this, [this, step = step] {
            if (m_scroll.isEnabled())
                m_scroll.triggerAction(step);
        });
        m_window.addAction(action);
    }
    for (QLineEdit* box : m_panel.findChildren<QLineEdit*>())
        box->installEventFilter(this);
}

// Records win over a read-only box's cursor, unless the user is selecting text in it.
bool NavigationController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool recordKey = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                           key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    const auto* box = qobject_cast<QLineEdit*>(watched);
    if (!recordKey || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !box ||
        box->hasSelectedText())
        return false;
    event->ignore(); // not the box's: the shortcut takes the key
    return true;
}

void NavigationController::addMenuItems(QMenu* menu)
{
    QAction* goTo = menu->addAction(QStringLiteral("Go to..."), this, &NavigationController::showGoToDialog);
    goTo->setObjectName(QStringLiteral("ViewGoTo"));
    goTo->setShortcut(windowKey("ViewGoTo"));
}

void NavigationController::showGoToDialog()
{
    auto* dialog = new GoToDialog(
        QString::fromStdString(goToRange(m_records)),
        [this](const QString& typed) { return findGoToRecord(m_records, typed.toStdString()); }, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { goTo(dialog->record()); });
    dialog->open();
}

std::size_t NavigationController::position() const
{
    return static_cast<std::size_t>(m_scroll.value());
}

void NavigationController::showCurrentRecord()
{
    showRecord(position());
}

void NavigationController::goTo(std::size_t number)
{
    // A file's records may have come before the scroll bar was next placed for them.
    if (m_scroll.maximum() < scrollCount())
        placeScrollBar(scrollCount(), m_scroll.value());
    m_scroll.setValue(static_cast<int>(std::min<std::size_t>(number, INT_MAX)));
}

void NavigationController::showClickedRecord(std::size_t number)
{
    if (m_scroll.isEnabled())
        goTo(number);
}

int NavigationController::scrollCount() const
{
    return static_cast<int>(std::min<std::size_t>(m_records.recordCount(), INT_MAX));
}

// Open clears the scroll bar to 0: the first file's records start at record 1,
// and whoever moved while later files are decoded stays where they went.
void NavigationController::showDecodedRecords()
{
    const int count = scrollCount();
    const int place = m_scroll.value();
    placeScrollBar(count, place >= 1 && place <= count ? place : std::min(count, 1));
    showCurrentRecord();
}

// Whoever stands on the newest record follows the pass; whoever scrolled
// back stays where they are, until they return to the end.
void NavigationController::followNewRecords(bool first)
{
    const bool following = first || m_scroll.value() == m_scroll.maximum();
    const int count = scrollCount();
    m_scroll.setEnabled(true);
    placeScrollBar(count, following ? count : m_scroll.value());
    if (following)
        showRecord(static_cast<std::size_t>(count));
}

void NavigationController::enable()
{
    m_scroll.setEnabled(true);
}

void NavigationController::clear()
{
    m_panel.clearTexts();
    placeScrollBar(0, 0);
    m_scroll.setEnabled(false);
}

void NavigationController::blankRecord()
{
    m_panel.clearTexts();
}

void NavigationController::showRecord(std::size_t position)
{
    RecordMarks marks;
    if (const std::optional<TelemetryRecord> record = m_records.findRecord(position)) {
        m_panel.showTexts(recordTexts(record->values, QLocale::system()));
        marks = markRecord(*record, m_limits, QLocale::system());
    } else {
        m_panel.clearTexts();
    }
    m_panel.markLimits(marks.levels, marks.toolTips);
    emit recordShown(position >= 1 && position <= m_records.recordCount() ? std::optional(position)
                                                                          : std::nullopt);
}

void NavigationController::onRecordScrolled(int position)
{
    updateCounter();
    if (position > 0)
        showRecord(static_cast<std::size_t>(position));
}

// Moves the scroll bar without showing a record: the caller shows the one it wants.
void NavigationController::placeScrollBar(int count, int position)
{
    {
        const QSignalBlocker quiet(&m_scroll);
        m_scroll.setRange(count > 0 ? 1 : 0, count);
        m_scroll.setValue(position);
        // A click in the trough and Page Up/Down: a hundredth of the run, at least 10 records.
        m_scroll.setPageStep(std::max(10, count / 100));
    }
    updateCounter();
}

void NavigationController::updateCounter()
{
    m_counter.setText(QStringLiteral("#%1 / %2").arg(m_scroll.value()).arg(m_records.recordCount()));
    // "#100000 / 100000" outgrows the box laid out for it: it takes the free
    // space up to the scroll bar first, then a smaller font, so that the "#"
    // and every digit stay in view.
    const int needed = QFontMetrics(m_window.font()).horizontalAdvance(m_counter.text()) + kTextBoxPadding;
    const int widest = m_scroll.x() - m_counter.x() - 2;
    m_counter.resize(std::clamp(needed, px(layout::kCounter.width), widest), m_counter.height());
    fitText(&m_counter, m_window.font());
}

} // namespace veltra::ui
