#pragma once

// "S": a widget as a BMP, reduced to a small PNG in the background, one shot
// at a time.

#include "export/screenshot.h"

#include <QObject>
#include <QString>

class QThreadPool;
class QWidget;

namespace veltra::ui {

class ScreenshotTaker : public QObject {
    Q_OBJECT

public:
    ScreenshotTaker(const ScreenshotForm& form, QObject* parent);
    ~ScreenshotTaker() override;

    /// Saves @p widget as the BMP @p bmpPath, at the widget's own size whatever
    /// the display's scale, and starts its reduction to a PNG. Returns what the
    /// status line says of it.
    QString take(QWidget* widget, const QString& bmpPath);

signals:
    /// The PNG of a shot could not be written.
    void conversionFailed(const QString& error);

private:
    ScreenshotForm m_form;
    QThreadPool* m_conversions;
};

} // namespace veltra::ui
