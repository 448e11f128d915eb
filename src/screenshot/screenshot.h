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
/// replaced by ".bmp"; "veltra_.bmp" while no log file was decoded.
QString screenshotName(const QString& imageDir, const QString& logFile);

/// The picture cropped to form.crop, reduced to at most 256 colours, the colour
/// form.transparent made transparent.
QImage reduceScreenshot(const QImage& window, const ScreenshotForm& form);

/**
 * Writes the reduced @p window as a PNG beside the BMP at @p bmpPath, same name
 * with ".png", and deletes the BMP, which held the same picture.
 * @return empty on success, else what went wrong; the BMP then stays.
 */
QString convertScreenshot(const QImage& window, const QString& bmpPath, const ScreenshotForm& form);

} // namespace veltra
