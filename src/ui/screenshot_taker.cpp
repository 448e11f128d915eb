#include "screenshot_taker.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

namespace veltra::ui {

ScreenshotTaker::ScreenshotTaker(const ScreenshotForm& form, QObject* parent)
    : QObject(parent), m_form(form), m_conversions(new QThreadPool(this))
{
    // Shots are reduced one at a time, each from its own picture: quick clicks
    // rewrite the one BMP while an earlier shot would still be reading it.
    m_conversions->setMaxThreadCount(1);
}

ScreenshotTaker::~ScreenshotTaker()
{
    m_conversions->waitForDone();
}

QString ScreenshotTaker::take(QWidget* widget, const QString& bmpPath)
{
    // On a scaled display the grab has more pixels than the widget has points;
    // the shot keeps the widget's own size, as the crop expects.
    QImage shot = widget->grab().toImage();
    if (shot.size() != widget->size()) {
        shot = shot.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shot.setDevicePixelRatio(1);
    }
    QImageWriter writer(bmpPath, "bmp");
    if (!writer.write(shot))
        return bmpPath + QStringLiteral(" could not be saved: ") + writer.errorString();

    // The reduction takes a moment; the window does not wait for it.
    const QPointer<ScreenshotTaker> taker(this);
    m_conversions->start([taker, shot, bmpPath, form = m_form] {
        const QString error = convertScreenshot(shot, bmpPath, form);
        if (error.isEmpty())
            return;
        // qApp outlives the taker; the pointer is only looked at back on the taker's thread.
        QMetaObject::invokeMethod(qApp, [taker, error] {
            if (taker)
                emit taker->conversionFailed(error);
        }, Qt::QueuedConnection);
    });
    return bmpPath + QStringLiteral(" saved");
}

} // namespace veltra::ui
