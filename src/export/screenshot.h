#pragma once

// The screenshot's files: the BMP of the window and the small PNG made from it.

#include <QImage>
#include <QString>

namespace veltra {

/// The background grey of the window, transparent in the PNG.
inline constexpr QRgb kScreenshotBackground = qRgb(240, 240, 240);
/// What the PNG keeps of the client area: the tabs and the chart, without the
/// line under the menu bar and the bottom row.
inline constexpr QRect kScreenshotCrop{1, 10, 814, 810};

/// @p imageDir, "veltra_" and the file name of @p logFile with its extension
/// replaced by ".bmp"; "veltra_.bmp" while no log file was decoded.
QString screenshotName(const QString& imageDir, const QString& logFile);

/// The picture cropped to kScreenshotCrop, reduced to at most 256 colours, the
/// background grey made transparent.
QImage reduceScreenshot(const QImage& window);

/**
 * Writes the reduced @p window as a PNG beside the BMP at @p bmpPath, same name
 * with ".png", and deletes the BMP, which held the same picture.
 * @return empty on success, else what went wrong; the BMP then stays.
 */
QString convertScreenshot(const QImage& window, const QString& bmpPath);

} // namespace veltra
