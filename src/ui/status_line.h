#pragma once

// The status line (Text4): a message in all the room the places leave it,
// which when too long gives up the middle of its paths first and then its
// end, with the whole text in its tooltip; and, for a live run, fixed places
// at its right for the state of the connection, the recording, the frames
// passed over and the last frame, each as wide as what it says, so that no
// message can hide them; left of them, while frames are shared, how sharing
// goes.

#include "fit_text.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class QLabel;

namespace veltra::ui {

class RunState;

class StatusLine : public QLineEdit {
    Q_OBJECT

public:
    /// A message as it was shown, for "View / Messages".
    struct Message {
        QDateTime utc;
        QString text;
    };
    /// The most messages kept: the oldest go first.
    static constexpr std::size_t kKeptMessages = 10000;
    /// How a message reads: trouble (a server that cannot be reached, a
    /// connection lost) in amber, the rest in the line's own colour.
    enum class Tone { Ordinary, Trouble };
    static constexpr QRgb kTroubleColour = qRgb(150, 80, 0);

    explicit StatusLine(QWidget* parent);

    /// Every message shown since the start, oldest first.
    const std::deque<Message>& history() const { return m_history; }

    /// Shows @p text; @p details, when given, is the tooltip instead of the
    /// text. Its absolute paths are found in it (pathSpans()).
    void showMessage(const QString& text, const QString& details = {});
    /// Shows @p text in @p tone; @p paths are the paths in it, in their order.
    void showMessage(const QString& text, Tone tone, const QStringList& paths = {});
    /// Shows @p text in place of the message shown, in its tone, as a
    /// countdown does: the history keeps the line of the message it replaces.
    void updateMessage(const QString& text);
    Tone tone() const { return m_tone; }
    /// The message as it is drawn in the room it has.
    QString shownText() const;
    /// Shows where the live run @p run stands; a file run hides the live places.
    void showRun(const RunState& run);
    /// Shows how sharing goes in a place of its own, left of the live places,
    /// @p trouble in red, @p details in its tooltip; empty @p text hides it.
    /// Beside a live pass it may show the counts alone.
    void showSharing(const QString& text, const QString& details, bool trouble);

signals:
    /// A message was shown.
    void messageShown(const QDateTime& utc, const QString& text);
    /// A message cut short was clicked: the whole list is wanted.
    void historyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Shows @p text, its paths at @p spans, and adds it to the history.
    void setMessage(const QString& text, const QList<TextSpan>& spans);
    /// Shows @p text, its paths at @p spans, without a line in the history.
    void replaceText(const QString& text, const QList<TextSpan>& spans);
    void setTone(Tone tone);
    void updateToolTip();
    int messageRoom() const;
    bool isElided() const;
    /// Lays the places that show out from the right edge; the message keeps the rest.
    void layOutPlaces();
    /// "last frame 10:21:05 UTC (12 s ago)" beside a live pass, the age counted each second.
    void showLastFrame();

    QLabel* m_state;
    QLabel* m_recording;
    QLabel* m_passedOver;
    QLabel* m_lastFrame;
    QLabel* m_sharing;
    QString m_sharingText; ///< the place may show less of it
    bool m_live = false;
    std::uint64_t m_passedOverCount = 0;
    QString m_details;
    QList<TextSpan> m_paths; ///< of the message shown
    Tone m_tone = Tone::Ordinary;
    QColor m_ordinaryColour; ///< the line's own, kept while a message in another shows
    std::deque<Message> m_history;
    QString m_lastFrameTime;
    std::optional<std::chrono::steady_clock::time_point> m_lastFrameArrival; ///< none once the pass ended
    QTimer m_ageTimer;
};

} // namespace veltra::ui
