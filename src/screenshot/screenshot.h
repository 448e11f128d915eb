#pragma once

// The screenshot's files: the BMP of the window and the small PNG made from it.

#include <QImage>
#include <QString>

namespace veltra {

/// What the PNG keeps of a window's picture, and which colour of it becomes transparent.
struct ScreenshotForm {
    QRect crop;
    QRgb transparent;
};

/// @p imageDir, "veltra_" and the file name of @p logFile with its extension
/// replaced by ".png"; "veltra_.png" while no log file was decoded.
QString screenshotName(const QString& imageDir, const QString& logFile);

/// Where the full picture waits for its reduction to the PNG @p pngPath: the
/// same name with ".bmp", or ".bmp" added when the PNG's name already ends so.
QString screenshotBmpPath(const QString& pngPath);

/// The picture cropped to form.crop, reduced to at most 256 colours, the colour
/// form.transparent made transparent.
QImage reduceScreenshot(const QImage& window, const ScreenshotForm& form);

/**
 * Writes the reduced @p window as the PNG @p pngPath and deletes the BMP at
 * @p bmpPath, which held the same picture.
 * @return empty on success, else what went wrong; the BMP then stays.
 */
QString convertScreenshot(const QImage& window, const QString& pngPath, const QString& bmpPath,
                          const ScreenshotForm& form);

} // namespace veltra
