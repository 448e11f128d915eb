/*
 * Builds the tabs, panels and field rows of one record and paints each value box from two pieces
 * of state: its limit level in m_levels and its chart tint in m_tints. buildRows fills m_rows
 * during construction, and the other methods use those controls without a null check. Charted
 * fields arrive through showChartedFields and levels through markLimits; both end in
 * paintValueBox, where a level out of limits wins over the tint. Clicks travel the other way:
 * eventFilter notes the modifiers, and the button's clicked handler turns them into fieldChosen or
 * fieldToggled.
 */
#include "record_panel.h"

#include "fit_text.h"
#include "panel_frame_style.h"
#include "widget_style.h"
#include "window_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>

namespace veltra::ui {

namespace {

// A string_view need not end in a null character, so the length goes along with the pointer.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Changes the palette's Base role alone, which shows only while the box has no style sheet setting
// a background.
void setValueBackground(QLineEdit* box, QRgb colour)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QColor(colour));
    box->setPalette(palette);
}

QString rgb(QRgb colour)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

} // namespace

RecordPanel::RecordPanel(QWidget* parent) : QTabWidget(parent)
{
    using namespace layout;
    setObjectName(QStringLiteral("SSTab1"));
    setGeometry(kTabs.pixels());
    std::array<QWidget*, kTabCaptions.size()> pages{};
    // The tab index is the position in kTabCaptions; kPanelTab, kFieldTab and markLimits all count
    // on that order.
    for (std::size_t tab = 0; tab < pages.size(); ++tab) {
        pages[tab] = new QWidget;
        pages[tab]->setObjectName(QStringLiteral("SSTab1_page%1").arg(tab));
        paintBackground(pages[tab], QColor(kWindowGrey));
        addTab(pages[tab], QLatin1String(kTabCaptions[tab]));
    }
    // Panel positions count from the tab control's top; pages begin below the tab strip.
    const int pageTop = tabBar()->sizeHint().height() + 1;

    const QFont panelFont = sizedFont(font(), font().pointSizeF(), true);
    auto* panelStyle = new PanelFrameStyle;
    // QWidget::setStyle does not take ownership, so the panel parents the one style that all the
    // group boxes share.
    panelStyle->setParent(this);
    std::array<QWidget*, PanelCount> panels{};
    for (std::size_t i = 0; i < kPanels.size(); ++i) {
        const PanelSpec& entry = kPanels[i];
        auto* panel = new QGroupBox(QLatin1String(entry.caption), pages[kPanelTab[i]]);
        panel->setObjectName(QLatin1String(entry.objectName));
        panel->setGeometry(entry.place.pixels().translated(0, -pageTop));
        panel->setFont(panelFont);
        panel->setStyle(panelStyle);
        if (entry.greyCaption)
            setColours(panel, QColor(kWindowGrey), QColor(kGreyText));
        panels[i] = panel;
    }
    buildRows(panels);

    m_rtcLabel = new QLabel(panels[Fcpu]);
    m_rtcLabel->setObjectName(QStringLiteral("Label1"));
    m_rtcLabel->setGeometry(kRtcLabel.pixels());
    m_rtcLabel->setFont(sizedFont(font(), 12, true));
    setColours(m_rtcLabel, QColor(kWindowGrey), QColor(kRtcBlue));
}

// Every field must occur in kRows: showTexts and paintValueBox go through all of m_rows, and a
// field left out would keep null pointers there. The default field's button is checked at the end,
// which needs its row built.
void RecordPanel::buildRows(const std::array<QWidget*, 5>& panels)
{
    using namespace layout;
    const QFont rowFont = sizedFont(font(), font().pointSizeF(), false);
    const QColor text = palette().color(QPalette::WindowText);
    for (const RowSpec& row : kRows) {
        QWidget* panel = panels[row.panel];
        for (std::size_t column = 0; column < row.fields.size(); ++column) {
            const int field = row.fields[column];
            // kNone leaves this column of the row empty.
            if (field == kNone)
                continue;
            const int left = kColumnLeft[column];
            const FieldDescriptor& descriptor = fieldDescriptor(static_cast<std::size_t>(field));
            FieldRow& controls = m_rows[static_cast<std::size_t>(field)];

            controls.option = new QRadioButton(fromUtf8(descriptor.caption), panel);
            controls.option->setObjectName(QStringLiteral("Option1_%1").arg(field));
            controls.option->setGeometry(
                TwipRect{left, row.top, static_cast<std::size_t>(field) == fieldIndex("RTC Unix Time") ? kFirstOptionWidth : kOptionWidth, kOptionHeight}.pixels());
            controls.option->setFont(rowFont);
            controls.option->setAutoExclusive(false); // one group across all panels, kept by highlightField
            setColours(controls.option, QColor(kWindowGrey), text);
            controls.option->installEventFilter(this);
            // clicked, unlike toggled, is not emitted by setChecked, so showChartedFields can set
            // the buttons without coming back here. The argument is the state after the click: a
            // plain click on a checked button arrives as false, is checked again and still emits
            // fieldChosen. Other buttons keep their checks until showChartedFields runs.
            connect(controls.option, &QRadioButton::clicked, this, [this, field](bool checked) {
                const bool adds = m_clickModifiers.testFlag(Qt::ControlModifier);
                // Used up by this click, so that a later one from the keyboard, which has no mouse
                // release, does not count as Ctrl+click.
                m_clickModifiers = {};
                if (adds) {
                    // The chart says what is charted, and the buttons follow it.
                    m_rows[static_cast<std::size_t>(field)].option->setChecked(!checked);
                    emit fieldToggled(static_cast<std::size_t>(field));
                    return;
                }
                if (!checked)
                    m_rows[static_cast<std::size_t>(field)].option->setChecked(true);
                emit fieldChosen(static_cast<std::size_t>(field));
            });

            controls.value = new QLineEdit(panel);
            controls.value->setObjectName(QStringLiteral("Text1_%1").arg(field));
            controls.value->setGeometry(TwipRect{left + kValueOffset, row.top, kValueWidth, kValueHeight}.pixels());
            controls.value->setFont(rowFont);
            controls.value->setReadOnly(true);
            controls.value->setTextMargins(0, 0, 0, 0);
            setColours(controls.value, QColor(kValueBoxColour), Qt::black);

            controls.unit = new QLabel(fromUtf8(descriptor.unit), panel);
            controls.unit->setObjectName(QStringLiteral("Label2_%1").arg(field));
            controls.unit->setGeometry(TwipRect{left + kUnitOffset, row.top, kUnitWidth, kUnitHeight}.pixels());
            controls.unit->setFont(rowFont);
            setColours(controls.unit, QColor(kWindowGrey), text);
        }
    }
    m_rows[kDefaultChartField].option->setChecked(true);
    m_tints[kDefaultChartField] = QColor(layout::kChartedValueBoxColour);
}

void RecordPanel::showTexts(const RecordTexts& texts)
{
    m_hasTexts = true;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        QLineEdit* box = m_rows[i].value;
        box->setText(QString::fromStdString(texts.values[i]));
        // setText leaves the cursor at the end, which would scroll a long text's first characters
        // out of view.
        box->setCursorPosition(0);
        // A ten-digit clock or an md5 word is written smaller; the value in the
        // window's own size is a hover away.
        fitText(box, font());
        // Also wipes the tooltip markLimits may have set for the record before.
        box->setToolTip(box->font() == font() ? QString() : box->text());
    }
    m_rtcLabel->setText(QString::fromStdString(texts.satelliteTime));
    m_texts = texts;
}

// Touches the texts alone: frames, tints and tab counts stay as markLimits and showChartedFields
// last set them.
void RecordPanel::clearTexts()
{
    for (const FieldRow& row : m_rows)
        row.value->clear();
    m_rtcLabel->clear();
    m_texts = {};
    m_hasTexts = false;
}

void RecordPanel::highlightField(std::size_t index)
{
    // The invalid colour stands for the usual highlight.
    showChartedFields({{index, QColor()}});
}

void RecordPanel::showChartedFields(const std::vector<std::pair<std::size_t, QColor>>& fields)
{
    // A valid tint doubles as the mark of a charted field, so all are reset first; an empty list
    // therefore unchecks every button. Indexes must be below kFieldCount, and for a field listed
    // twice the last entry counts.
    m_tints.fill(QColor());
    for (const auto& [field, colour] : fields) {
        if (fields.size() == 1 || !colour.isValid()) {
            m_tints[field] = QColor(layout::kChartedValueBoxColour);
            continue;
        }
        // A quarter of the colour on white: the value stays easy to read.
        const auto pale = [](int part) { return 255 - (255 - part) / 4; };
        // Pure red (255, 0, 0) becomes (255, 192, 192): 255 stays, and 0 gives 255 - 255 / 4 = 255
        // - 63 = 192.
        m_tints[field] = QColor(pale(colour.red()), pale(colour.green()), pale(colour.blue()));
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        m_rows[i].option->setChecked(m_tints[i].isValid());
        paintValueBox(i);
    }
}

// Installed on the option buttons. A filter sees the release before the button does, so the
// modifiers are stored by the time the button emits clicked. The event is passed on, or the button
// would not react.
bool RecordPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        m_clickModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    return QTabWidget::eventFilter(watched, event);
}

// A level out of limits shows over the charted field's highlight: red with a
// thick solid frame, yellow with a dashed one, so that it reads without colour.
void RecordPanel::paintValueBox(std::size_t field)
{
    QLineEdit* box = m_rows[field].value;
    switch (m_levels[field]) {
    case LimitLevel::InLimits:
        // The style sheet of an earlier yellow or red level goes first, since its background would
        // cover the palette colour set next.
        box->setStyleSheet(QString());
        setValueBackground(box, m_tints[field].isValid() ? m_tints[field].rgb() : layout::kValueBoxColour);
        break;
    case LimitLevel::Yellow:
        // The tint is ignored here but stays in m_tints, so the highlight returns once the level
        // is back in limits.
        box->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: black; border: 2px dashed %2; }")
                               .arg(rgb(layout::kYellowLimitColour), rgb(layout::kYellowFrameColour)));
        break;
    case LimitLevel::Red:
        box->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: black; border: 3px solid %2; }")
                               .arg(rgb(layout::kRedLimitColour), rgb(layout::kRedFrameColour)));
        break;
    }
}

void RecordPanel::markLimits(const std::array<LimitLevel, kFieldCount>& levels,
                             const std::array<QString, kFieldCount>& toolTips)
{
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (levels[i] != m_levels[i]) {
            // Stored before painting, because paintValueBox reads the level from m_levels.
            m_levels[i] = levels[i];
            paintValueBox(i);
        }
        // In limits, the box keeps the tooltip its text gave it (the whole value of a shrunk one).
        if (!toolTips[i].isEmpty())
            m_rows[i].value->setToolTip(toolTips[i]);
    }
    // A problem on another tab is not missed.
    for (int tab = 0; tab < count(); ++tab) {
        const auto [red, yellow] = limitCounts(tab);
        QStringList parts;
        if (red > 0)
            parts << QStringLiteral("%1 red").arg(red);
        if (yellow > 0)
            parts << QStringLiteral("%1 yellow").arg(yellow);
        // Starts from the fixed caption, not the present tab text, so counts of earlier records do
        // not pile up. Two red and one yellow add " (2 red, 1 yellow)"; with neither, the bare
        // caption returns.
        const QString caption = QLatin1String(layout::kTabCaptions[static_cast<std::size_t>(tab)]);
        setTabText(tab, parts.isEmpty() ? caption : caption + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
}

// Counts from m_levels, so the result is that of the last markLimits. A tab without fields gives
// {0, 0}.
std::pair<int, int> RecordPanel::limitCounts(int tab) const
{
    int red = 0;
    int yellow = 0;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // The counts reach the right header only while kFieldTab agrees with kPanelTab, by which
        // the constructor placed the panels.
        if (static_cast<int>(panels::kFieldTab[i]) != tab)
            continue;
        red += m_levels[i] == LimitLevel::Red ? 1 : 0;
        yellow += m_levels[i] == LimitLevel::Yellow ? 1 : 0;
    }
    return {red, yellow};
}

} // namespace veltra::ui
