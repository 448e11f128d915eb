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

    /// @p picture at its size in points, whatever the display's scale.
    static QImage inPoints(QImage picture);
    /// Saves @p shot as a new BMP beside @p pngPath (screenshotBmpPath(), or
    /// "-2", "-3"... before ".bmp" when that name is taken) and starts its reduction to the
    /// PNG. Returns what the status line says of it until converted() or
    /// conversionFailed() tells how it ended.
    QString save(const QImage& shot, const QString& pngPath);
    /// Drops the shots not yet converted; one being converted is left to finish
    /// on its own after a moment. Their BMPs stay.
    void stop(StopDeadline deadline = std::nullopt);
    /// Asks a conversion to stop, without waiting: stop() follows.
    void requestStop() { m_conversion.requestStop(); }

signals:
    /// The PNG @p pngPath is written, and its BMP gone.
    void converted(const QString& pngPath);
    /// The PNG of a shot could not be written; @p error names the BMP when it remains.
    void conversionFailed(const QString& error);

private:
    struct Shot {
        QImage image;
        QString pngPath;
        QString bmpPath;
    };
    void convertNext();

    ScreenshotForm m_form;
    // Shots are reduced one at a time, each from its own picture and BMP: quick
    // clicks rewrite the one PNG while an earlier shot is still being reduced.
    std::deque<Shot> m_waiting;
    struct Conversion {
        QString pngPath;
        QString error; ///< empty when the PNG was written
    };
    BackgroundWork<Conversion> m_conversion{this};
};

} // namespace veltra::ui
