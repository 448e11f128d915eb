#pragma once

// "S": a picture of the window as a BMP, reduced to a small PNG in the
// background, one shot at a time.

#include "background_work.h"
#include "screenshot/screenshot.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <deque>

namespace veltra::ui {

class ScreenshotTaker : public QObject {
    Q_OBJECT

public:
    ScreenshotTaker(const ScreenshotForm& form, QObject* parent);

    /// Saves @p picture as the BMP @p bmpPath, at its size in points whatever
    /// the display's scale, and starts its reduction to a PNG. Returns what the
    /// status line says of it.
    QString take(QImage picture, const QString& bmpPath);
    /// Drops the shots not yet converted; one being converted is left to finish
    /// on its own after a moment. Their BMPs stay.
    void stop(StopDeadline deadline = std::nullopt);
    /// Asks a conversion to stop, without waiting: stop() follows.
    void requestStop() { m_conversion.requestStop(); }

  signals:
    /// The PNG of a shot could not be written.
    void conversionFailed(const QString& error);

private:
    struct Shot {
        QImage image;
        QString bmpPath;
    };
    void convertNext();

    ScreenshotForm m_form;
    // Shots are reduced one at a time, each from its own picture: quick clicks
    // rewrite the one BMP and PNG while an earlier shot is still being reduced.
    std::deque<Shot> m_waiting;
    BackgroundWork<QString> m_conversion{this}; ///< its result: the error, or empty
};

} // namespace veltra::ui
