#pragma once

// The status line (Text4): a message, elided at its end with the whole text in
// its tooltip; and, for a live run, fixed places at its right for the state of
// the connection, the recording, the frames passed over and the last frame, so
// that no message can hide them; left of them, while frames are shared, how
// sharing goes.

#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

class QLabel;

namespace veltra::ui {

struct RunState;

class StatusLine : public QLineEdit {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent);

    /// Shows @p text; @p details, when given, is the tooltip instead of the text.
    void showMessage(const QString& text, const QString& details = {});
    /// Shows where the live run @p run stands; a file run hides the live places.
    void showRun(const RunState& run);
    /// Shows how sharing goes in a place of its own, left of the live places,
    /// @p trouble in red, @p details in its tooltip; empty @p text hides it.
    /// Beside a live pass it may show the counts alone.
    void showSharing(const QString& text, const QString& details, bool trouble);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();
    int messageRoom() const;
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
    QString m_lastFrameTime;
    std::optional<std::chrono::steady_clock::time_point> m_lastFrameArrival; ///< none once the pass ended
    QTimer m_ageTimer;
};

} // namespace veltra::ui
