/*
 * Draws a one-line message in a read-only line edit and lays child labels over its right end.
 * Whatever changes a label's text or width ends in layOutPlaces(), which stacks the labels from
 * the right edge and turns the space they take into a text margin. That margin sets the room for
 * the message, and so whether it is cut, what the tooltip says and whether a click asks for the
 * history. The text itself stays whole; only the painting shortens it.
 */
#include "status_line.h"

#include "ui/jobs/run_state.h"
#include "widget_style.h"
#include "window_layout.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>

#include <vector>

namespace veltra::ui {

namespace {

constexpr int kGap = 6; // pixels between two places

// The label is a child of the line, so it lies over the text and goes with it. It starts hidden,
// since layOutPlaces() decides which labels show.
QLabel* place(QWidget* parent, const char* name, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = parent->font();
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->hide();
    return label;
}

// A place is as wide as what it says: the message has the rest.
void say(QLabel* label, const QString& text)
{
    label->setText(text);
    // layOutPlaces() adds up these widths, so the text and the width must change together.
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(text) + kGap);
}

QString passedOverReasons(const LiveCounts& counts)
{
    // The values fill %1 to %5 in turn, so their order must match the words.
    return QStringLiteral("%1 too short, %2 malformed, %3 too long, %4 cut off, %5 of other KISS commands")
        .arg(counts.skippedShort)
        .arg(counts.malformed)
        .arg(counts.tooLong)
        .arg(counts.cutOff)
        .arg(counts.otherCommands);
}

} // namespace

StatusLine::StatusLine(QWidget* parent)
    : QLineEdit(parent), m_state(place(this, "LinkState", true)), m_recording(place(this, "Recording")),
      m_passedOver(place(this, "PassedOver")), m_lastFrame(place(this, "LastFrame")),
      m_sharing(place(this, "Sharing"))
{
    setReadOnly(true);
    setFrame(false);
    // A click can give the line focus, but the Tab key passes it by.
    setFocusPolicy(Qt::ClickFocus);
    m_ageTimer.setInterval(1000);
    connect(&m_ageTimer, &QTimer::timeout, this, &StatusLine::showLastFrame);
}

void StatusLine::showMessage(const QString& text, const QString& details)
{
    // Set before the text, because replaceText() builds the tooltip from it.
    m_details = details;
    setTone(Tone::Ordinary);
    setMessage(text, pathSpans(text));
}

void StatusLine::showMessage(const QString& text, Tone tone, const QStringList& paths)
{
    m_details.clear();
    setTone(tone);
    setMessage(text, pathSpans(text, paths));
}

void StatusLine::setMessage(const QString& text, const QList<TextSpan>& paths)
{
    replaceText(text, paths);
    // An empty text clears the line but leaves no entry in the history and sends no signal.
    if (text.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_history.push_back({now, text});
    if (m_history.size() > kKeptMessages)
        m_history.pop_front();
    emit messageShown(now, text);
}

void StatusLine::updateMessage(const QString& text)
{
    // The tone and the tooltip details stay as the last showMessage() left them.
    replaceText(text, pathSpans(text));
}

void StatusLine::replaceText(const QString& text, const QList<TextSpan>& paths)
{
    // The spans belong to this very text: shownText() uses both together, so they are replaced as
    // a pair.
    m_paths = paths;
    setText(text);
    // setText() leaves the cursor at the end, which would scroll a long text away from its start.
    setCursorPosition(0);
    updateToolTip();
    update();
}

void StatusLine::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    // The line's own colour is read just before it is first overwritten. As the tone starts as
    // Ordinary, a return to Ordinary finds it already stored.
    if (m_tone == Tone::Ordinary)
        m_ordinaryColour = palette().color(QPalette::Text);
    QPalette colours = palette();
    const QColor colour = tone == Tone::Trouble ? QColor(kTroubleColour) : m_ordinaryColour;
    colours.setColor(QPalette::Text, colour);
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
    m_tone = tone;
}

int StatusLine::messageRoom() const
{
    return width() - textMargins().right() - 4;
}

bool StatusLine::isElided() const
{
    return QFontMetrics(font()).horizontalAdvance(text()) > messageRoom();
}

QString StatusLine::shownText() const
{
    return elideMessage(text(), m_paths, QFontMetrics(font()), messageRoom());
}

void StatusLine::updateToolTip()
{
    setToolTip(!m_details.isEmpty() ? m_details : isElided() ? text() : QString());
}

void StatusLine::mousePressEvent(QMouseEvent* event)
{
    // Only a click on the message itself counts, not one further right, where the labels stand.
    const bool onCutMessage = isElided() && event->position().x() < messageRoom();
    QLineEdit::mousePressEvent(event);
    if (onCutMessage)
        emit historyRequested();
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    layOutPlaces();
}

void StatusLine::showRun(const RunState& run)
{
    // layOutPlaces() reads this flag: without a live run it hides the four live labels, while
    // sharing may still show.
    m_live = run.isLive();
    if (!m_live) {
        layOutPlaces();
        return;
    }

    QString state = QStringLiteral("Connecting");
    QColor colour(layout::kGreyText);
    // The end of the run is tested first, so it outranks whatever link state was last reported.
    // With no link state yet, "Connecting" stands.
    if (run.ended()) {
        state = QStringLiteral("Disconnected");
    } else if (run.link() && run.link()->kind == LinkState::Kind::Connected) {
        state = QStringLiteral("Connected");
        colour = QColor(0, 110, 0);
    } else if (run.link() && run.link()->kind == LinkState::Kind::Retrying) {
        state = QStringLiteral("Retrying in %1 s").arg(run.link()->seconds);
        // Between passes a server that is away is what is expected.
        if (!run.betweenPasses())
            colour = QColor(kTroubleColour);
    }
    say(m_state, state);
    m_state->setToolTip(run.problem().isEmpty() ? run.server() : run.server() + QStringLiteral(": ") + run.problem());
    setColours(m_state, QColor(layout::kWindowGrey), colour);

    // A problem outranks the recording's name, so a failed recording never reads as one that
    // grows.
    if (!run.recordingProblem().isEmpty()) {
        say(m_recording, QStringLiteral("REC failed"));
        m_recording->setToolTip(run.recordingProblem());
        setColours(m_recording, QColor(layout::kWindowGrey), QColor(180, 0, 0));
    } else if (!run.recording().isEmpty()) {
        // Every recording is veltra_<start>.kss: the place shows that it grows,
        // the tooltip where it goes; grey once its pass is over and it is closed.
        say(m_recording, QStringLiteral("REC %1 frames").arg(run.recordedFrames()));
        m_recording->setToolTip(QFile::decodeName(run.recording()));
        setColours(m_recording, QColor(layout::kWindowGrey),
                   run.recordingOpen() ? QColor(180, 0, 0) : QColor(layout::kGreyText));
    } else if (run.recordsPasses() && !run.ended()) {
        say(m_recording, QStringLiteral("REC 0 frames"));
        m_recording->setToolTip(
            QStringLiteral("each pass is recorded to a file of its own from its first frame"));
        setColours(m_recording, QColor(layout::kWindowGrey), QColor(layout::kGreyText));
    } else {
        say(m_recording, QStringLiteral("not recorded"));
        m_recording->setToolTip(QString());
        setColours(m_recording, QColor(layout::kWindowGrey), QColor(layout::kGreyText));
    }

    // Kept for layOutPlaces(), which leaves this label out at zero.
    m_passedOverCount = run.counts().passedOver();
    say(m_passedOver, QStringLiteral("%1 passed over").arg(m_passedOverCount));
    m_passedOver->setToolTip(passedOverReasons(run.counts()));
    setColours(m_passedOver, QColor(layout::kWindowGrey), QColor(layout::kGreyText));

    m_lastFrameTime = run.lastFrameTime();
    // Once the pass is over, its last frame's age says nothing more.
    m_lastFrameArrival = run.ended() || run.betweenPasses() ? std::nullopt : run.lastFrameArrival();
    showLastFrame();
    setColours(m_lastFrame, QColor(layout::kWindowGrey), QColor(layout::kGreyText));

    // Needed even after showLastFrame(), which lays out only when its own width changed; the other
    // labels may have changed theirs.
    layOutPlaces();
}

void StatusLine::showLastFrame()
{
    if (m_lastFrameTime.isEmpty()) {
        m_lastFrame->clear();
        m_ageTimer.stop();
        return;
    }
    QString text = QStringLiteral("last frame ") + m_lastFrameTime;
    if (m_lastFrameArrival) {
        // The steady clock keeps the age right when the system time is set. Division rounds down:
        // 59 s reads "59 s ago", 119 s "1 min ago" and 7300 s "2 h ago".
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *m_lastFrameArrival)
                .count();
        text += seconds < 60     ? QStringLiteral(" (%1 s ago)").arg(seconds)
                : seconds < 3600 ? QStringLiteral(" (%1 min ago)").arg(seconds / 60)
                                 : QStringLiteral(" (%1 h ago)").arg(seconds / 3600);
        // Calling start() on a running timer would begin its second afresh.
        if (!m_ageTimer.isActive())
            m_ageTimer.start();
    } else {
        m_ageTimer.stop();
    }
    m_lastFrame->setText(text);
    // The place is as wide as its text: the age takes no room from the
    // message or from sharing before it is there.
    const int width = QFontMetrics(m_lastFrame->font()).horizontalAdvance(text) + kGap;
    // Laying out only on a change, as from "9 s" to "10 s", spares the other labels a move each
    // second.
    if (width != m_lastFrame->width()) {
        m_lastFrame->setFixedWidth(width);
        layOutPlaces();
    }
}

void StatusLine::showSharing(const QString& text, const QString& details, bool trouble)
{
    // The whole sentence is kept, so that a wider window can show again what a narrow one
    // shortened.
    m_sharingText = text;
    m_sharing->setToolTip(details.isEmpty() ? text : text + QLatin1Char('\n') + details);
    setColours(m_sharing, QColor(layout::kWindowGrey), trouble ? QColor(180, 0, 0) : QColor(layout::kGreyText));
    layOutPlaces();
}

void StatusLine::layOutPlaces()
{
    std::vector<QLabel*> shown;
    const bool sharing = !m_sharingText.isEmpty();
    for (QLabel* label : {m_state, m_recording, m_passedOver, m_lastFrame}) {
        // A pass with nothing passed over gives that place up to the message.
        const bool idle = (label == m_passedOver && m_passedOverCount == 0) ||
                          (label == m_lastFrame && m_lastFrameTime.isEmpty());
        if (m_live && !idle)
            shown.push_back(label);
        else
            label->hide();
    }
    int livePlaces = 0;
    for (const QLabel* label : shown)
        livePlaces += label->width();
    if (sharing) {
        // The whole sentence when there is room; in a live pass the counts
        // alone, and at the worst elided: the tooltip always has it all.
        static constexpr int kLeastMessageRoom = 90;
        // With 577 pixels and 300 of live labels, sharing gets 577 - 300 - 90 - 6 = 181 for its
        // text.
        const int room = std::max(width() - livePlaces - kLeastMessageRoom, 0) - kGap;
        const QFontMetrics metrics(m_sharing->font());
        QString text = m_sharingText;
        if (metrics.horizontalAdvance(text) > room) {
            // A unit goes only where a comma follows: "12 frames, 3 records, 1 refused" becomes
            // "12, 3, 1 refused".
            static const QRegularExpression kUnits(QStringLiteral(" (frames|records|published),"));
            text.replace(kUnits, QStringLiteral(","));
        }
        text = metrics.elidedText(text, Qt::ElideRight, room);
        m_sharing->setText(text);
        m_sharing->setFixedWidth(metrics.horizontalAdvance(text) + kGap);
        // First in the list means leftmost, as the list is placed from its end.
        shown.insert(shown.begin(), m_sharing);
    } else {
        m_sharing->hide();
    }
    // From the right edge leftwards; the message keeps what is left.
    int right = width();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        QLabel* label = *it;
        // Labels 80 and 120 wide in a line of 577 start at 377 and 457, and the margin below
        // becomes 200.
        right -= label->width();
        label->setGeometry(right, 0, label->width(), height());
        label->show();
    }
    setTextMargins(0, 0, width() - right, 0);
    // A new margin can cut the message or free it, which decides whether the tooltip repeats it.
    updateToolTip();
}

void StatusLine::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The start says what the message is about, a path's ends which file;
    // focused or not, for a text cut short under the places would read as
    // whole. The whole text is to be copied from "View / Messages".
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    // Starting at 2 with 4 pixels taken off the room leaves 2 free on either side.
    const QRect area(2, 0, messageRoom(), height());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace veltra::ui
